// The products known to share the board's IDs: found by both strings exactly
// and whole, nothing else.
#include <gtest/gtest.h>

#include <string>

#include "KnownProducts.h"

namespace {

TEST(KnownProducts, FoundByBothStringsExactly)
{
    const knownproducts::KnownProduct* usbasp = knownproducts::find("www.fischl.de", "USBasp");
    ASSERT_NE(usbasp, nullptr);
    EXPECT_EQ(std::string(usbasp->name), "USB programmer USBasp");
    const std::pair<const char*, const char*> others[] = {
        {"www.fischl.de", "usbasp"},
        {"www.fischl.de", "USBasp "},
        {"www.fischl.de", "USB"},
        {"www.fischl.de ", "USBasp"},
        {"", "USBasp"},
        {"www.fischl.de", ""},
        {"simboard", "AVR USB"},
        {"USBasp", "www.fischl.de"},
    };
    for (const auto& [manufacturer, product] : others)
        EXPECT_EQ(knownproducts::find(manufacturer, product), nullptr)
            << manufacturer << "/" << product;
}

} // namespace
