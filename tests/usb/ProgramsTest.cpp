// The device link as each program builds it, run as a child process
// against a testbed.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "Process.h"
#include "SimBoard.h"
#include "UsbTestSupport.h"

namespace {

using namespace usbtest;
using simboard::Device;
using simboard::Request;
using simboard::Testbed;
using simboard::VendorBehaviour;

struct Variant {
    const char* name;
    const char* probe;
    bool countsEmptyReplies; // Lumivor's copy counts replies of 0 or 1 byte too
};

const Variant kOstrevan{"Ostrevan", PROBE_OSTREVAN, false};
const Variant kLumivor{"Lumivor", PROBE_LUMIVOR, true};

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// ---- the echo test of each program's copy

// Shown by its name in test names and messages.
void PrintTo(const Variant& c, std::ostream* os)
{
    *os << c.name;
}

class ProgramEcho : public testing::TestWithParam<Variant> {};

TEST_P(ProgramEcho, FaithfulBoardPasses)
{
    Testbed testbed;
    testbed.addBoard();
    harness::Finished r =
        harness::runToEnd({GetParam().probe, "echo", "25"}, testbed.childEnvironment());
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(contains(r.output, "echo test: 0\n")) << r.output;
    EXPECT_EQ(testbed.vendorRequests().size(), 25u);
}

// The first reply is a proper echo; the second leaves the reply buffer as it
// was (seeded so that it already holds the second value) and is counted or
// not by the program's rule.
TEST_P(ProgramEcho, CountsShortRepliesByItsRule)
{
    const Variant& variant = GetParam();
    unsigned seed = findSeed([](int first, int second) { return first == second; });
    ASSERT_NE(seed, 0u);
    struct Case {
        const char* name;
        VendorBehaviour second;
        int counted;
    };
    VendorBehaviour empty;
    empty.echoLength = 0;
    VendorBehaviour failing;
    failing.kind = VendorBehaviour::Kind::Fail;
    const Case cases[] = {
        {"no byte", empty, variant.countsEmptyReplies ? 1 : 0},
        {"failed transfer", failing, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Testbed testbed;
        Device& board = testbed.addBoard();
        std::atomic<int> arrived{0};
        testbed.setListener([&](const Request& r) {
            if (r.isVendor() && ++arrived == 2)
                board.setVendorBehaviour(c.second);
        });
        harness::Finished r = harness::runToEnd({variant.probe, "echo", "2", std::to_string(seed)},
                                                testbed.childEnvironment());
        EXPECT_EQ(r.status, 0) << r.output;
        EXPECT_TRUE(contains(r.output, "echo test: " + std::to_string(c.counted) + "\n"))
            << r.output;
    }
}

TEST_P(ProgramEcho, SwappedBytesEndTheProcessAtTheFirstValueWhoseBytesDiffer)
{
    // A seed whose first value has two equal bytes, so that a swapped echo
    // passes at least once before it fails.
    unsigned seed = findSeed([](int first, int) { return !bytesDiffer(first); });
    ASSERT_NE(seed, 0u);
    std::vector<int> values = echoValues(seed, 100);
    std::size_t firstDiffering = 0;
    while (firstDiffering < values.size() && !bytesDiffer(values[firstDiffering]))
        ++firstDiffering;
    ASSERT_LT(firstDiffering, values.size());

    Testbed testbed;
    Device& board = testbed.addBoard();
    board.setVendorBehaviour(VendorBehaviour::swappedEcho());
    harness::Finished r = harness::runToEnd({GetParam().probe, "echo", "100", std::to_string(seed)},
                                            testbed.childEnvironment());

    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_FALSE(contains(r.output, "echo test:")) << "the echo test returned: " << r.output;
    std::vector<Request> sent = testbed.vendorRequests();
    ASSERT_EQ(sent.size(), firstDiffering + 1);
    EXPECT_EQ(sent.back().wValue, values[firstDiffering]);
}

INSTANTIATE_TEST_SUITE_P(Programs, ProgramEcho, testing::Values(kOstrevan, kLumivor),
                         caseName<Variant>);

} // namespace
