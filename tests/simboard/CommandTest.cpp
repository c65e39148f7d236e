// The simboard command: it runs a program against a simulated board and
// prints each request the board receives.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "Process.h"

namespace {

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// One run of the command: `options` go before the "--", `status` is the expected exit status, and
// the two lists hold parts of the output that must or must not appear. An empty list checks
// nothing.
struct CommandCase {
    const char* name;
    std::vector<std::string> options;
    int status;
    std::vector<std::string> shown; // lines in the output
    std::vector<std::string> notShown;
};

// Shown by its name in test names and messages.
void PrintTo(const CommandCase& c, std::ostream* os)
{
    *os << c.name;
}

// GoogleTest puts this into the test's full name, so each case name must be unique and hold only
// letters, digits and underscores.
std::string caseName(const testing::TestParamInfo<CommandCase>& info)
{
    return info.param.name;
}

class SimboardCommand : public testing::TestWithParam<CommandCase> {};

TEST_P(SimboardCommand, RunsTheProgramAndPrintsEachRequest)
{
    const CommandCase& c = GetParam();
    std::vector<std::string> argv{SIMBOARD_COMMAND};
    argv.insert(argv.end(), c.options.begin(), c.options.end());
    // The "--" separates the command's own options from the program to run and that program's
    // arguments.
    argv.insert(argv.end(), {"--", PROBE_LUMIVOR, "attach"});

    harness::Finished r = harness::runToEnd(argv, {});

    EXPECT_EQ(r.status, c.status) << r.output;
    for (const std::string& line : c.shown)
        EXPECT_TRUE(contains(r.output, line)) << "missing \"" << line << "\" in\n" << r.output;
    for (const std::string& line : c.notShown)
        EXPECT_FALSE(contains(r.output, line)) << "unexpected \"" << line << "\" in\n" << r.output;
}

// Shared by the cases in which the probe's request reaches the board, also when the board then
// gives no usable reply.
const char* const kStepPeriod = "request 6 (step period) value 1785";

// The texts matter as much as the status: a refused board and a bad option both end with 2, but
// only the first shows "discovery: 2". Reply bytes are hexadecimal, so "2a" comes back as 42,
// while the single digit "2" is rejected before the probe prints any reply. An empty reply and a
// failing request both show as -1 and still exit with 0. The limit is tested just past its edge,
// with 21 boards where 20 are allowed.
INSTANTIATE_TEST_SUITE_P(
    Options, SimboardCommand,
    testing::Values(
        CommandCase{"Board", {}, 0, {kStepPeriod, "reply: 0"}, {}},
        CommandCase{"NoBoard", {"--no-board"}, 1, {"discovery: 1"}, {"request"}},
        CommandCase{"OneByteReply", {"--reply", "2a"}, 0, {kStepPeriod, "reply: 42"}, {}},
        CommandCase{"NoReplyByte", {"--reply", ""}, 0, {kStepPeriod, "reply: -1"}, {}},
        CommandCase{"Failing", {"--fail"}, 0, {kStepPeriod, "reply: -1"}, {}},
        CommandCase{"OtherDevicesFirst",
                    {"--others", "2"},
                    0,
                    {"001/004: " + std::string(kStepPeriod)},
                    {}},
        CommandCase{"RefusedBoard", {"--refuse"}, 2, {"discovery: 2"}, {"request"}},
        CommandCase{"BrokenDescriptorsAround", {"--malformed", "10"}, 0, {"reply: 0"}, {}},
        CommandCase{"UnknownOption", {"--bogus"}, 2, {"unknown option"}, {"reply:"}},
        CommandCase{"TooManyBoards",
                    {"--boards", "21"},
                    2,
                    {"--boards needs a number from 0 to 20, not \"21\""},
                    {"reply:"}},
        CommandCase{"HelpNamesTheLimits",
                    {"--help"},
                    0,
                    {"--boards N         N boards, 0 to 20", "--others N", "0 to 20"},
                    {"reply:"}},
        CommandCase{"BadReply", {"--reply", "2"}, 2, {}, {"reply:"}}),
    caseName);

// 7 differs from the 0, 1 and 2 expected in the cases above, so it can only come from the shell
// that the command started.
TEST(SimboardCommandExit, PassesOnTheProgramsExitStatus)
{
    harness::Finished r = harness::runToEnd({SIMBOARD_COMMAND, "--", "sh", "-c", "exit 7"}, {});
    EXPECT_EQ(r.status, 7) << r.output;
}

} // namespace
