// The tests' JSON reader: what it must refuse, so that avrusb's output is
// checked against JSON itself, and a repeated name, which JSON's grammar
// allows and avrusb must never print.
#include <gtest/gtest.h>

#include "StrictJson.h"

namespace {

TEST(StrictJson, RefusesWhatIsNotJsonAndRepeatedNames)
{
    const char* const refused[] = {
        "{\"a\":1,\"a\":2}",                 // a repeated name
        "{\"o\":{\"b\":1,\"c\":2,\"b\":3}}", // ... in a nested object
        "\"\\u+041\"",                       // not four hex digits
        "\"\xff\"",                          // not UTF-8
        "\"\xc0\xaf\"",                      // an overlong form
        "{\"a\":1} x",                       // text after the value
        "{\"a\":01}",                        // a leading zero
        "",
    };
    for (const char* text : refused)
        EXPECT_ANY_THROW(jsontest::parse(text)) << text;
}

TEST(StrictJson, ReadsTheSameNameInDifferentObjectsAndEscapedPairs)
{
    const jsontest::Value value =
        jsontest::parse("[{\"a\":1},{\"a\":2,\"o\":{\"a\":3}},\"\\ud83d\\ude00\"]");
    EXPECT_EQ(value.at(1).at("o").at("a").get<int>(), 3);
    EXPECT_EQ(value.at(2).get<std::string>(), "\xf0\x9f\x98\x80") << "one code point, four bytes";
}

} // namespace
