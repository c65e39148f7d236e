// Every failure with its real cause, against the simulated board: a library
// that cannot start or cannot look, an echo whose transfer failed, a node
// whose open fails for reasons other than its permissions, a board without a
// configuration or without strings, list's string reads and their
// time-out, output that cannot be written, and a board pulled while a
// request hangs.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "DocumentedFields.h"
#include "LiveSession.h"
#include "RunAvrusb.h"
#include "SimBoard.h"
#include "StrictJson.h"
#include "UsbTestSupport.h"

namespace {

using avrusbtest::described;
using avrusbtest::has;
using avrusbtest::Outcome;
using avrusbtest::runAvrusb;
using avrusbtest::RunOptions;
using simboard::Device;
using simboard::DeviceSpec;
using simboard::Testbed;
using simboard::VendorBehaviour;
using Args = std::vector<std::string>;
using Lines = std::vector<std::string>;

constexpr std::chrono::milliseconds kWait{10000};

struct CauseCase {
    const char* name;
    DeviceSpec board;
    VendorBehaviour behaviour;
    Args args; // --json is added
    int openFiles;
    int status;
    const char* cause; // error.cause, null for none
    std::vector<std::string> says;
};

void PrintTo(const CauseCase& c, std::ostream* os)
{
    *os << c.name;
}

DeviceSpec failingOpen(int error)
{
    DeviceSpec spec;
    spec.openError = error;
    return spec;
}

DeviceSpec unconfigured()
{
    DeviceSpec spec;
    spec.configured = false;
    return spec;
}

VendorBehaviour behaving(VendorBehaviour::Kind kind, int unplugAfter = 0)
{
    VendorBehaviour behaviour;
    behaviour.kind = kind;
    behaviour.unplugAfter = unplugAfter;
    return behaviour;
}

const VendorBehaviour kAnswers;

class AvrusbCauses : public testing::TestWithParam<CauseCase> {};

TEST_P(AvrusbCauses, EachFailureNamesItsRealCause)
{
    const CauseCase& c = GetParam();
    Testbed testbed;
    Device& board = testbed.addBoard(c.board);
    board.setVendorBehaviour(c.behaviour);
    Args args = c.args;
    args.push_back("--json");
    RunOptions options;
    options.openFiles = c.openFiles;
    Outcome run = runAvrusb(args, testbed.childEnvironment(), options);

    EXPECT_EQ(run.status, c.status) << run.err;
    avrusbtest::expectDocumentedFields(run.out, c.args[0]);
    const jsontest::Value value = jsontest::parse(run.out);
    if (c.cause == nullptr) {
        EXPECT_TRUE(value.at("error").is_null());
        EXPECT_EQ(run.err, "");
        return;
    }
    EXPECT_EQ(value.at("error").at("cause"), c.cause);
    EXPECT_EQ(run.err, "avrusb: " + value.at("error").at("message").get<std::string>() + "\n");
    for (const std::string& part : c.says)
        EXPECT_TRUE(has(run.err, part)) << "no \"" << part << "\" in " << run.err;
    // A failure at the board names its node; one before any board names none.
    const jsontest::Value& node = value.at("error").at("node");
    if (c.status >= 4) {
        EXPECT_EQ(node, "/dev/bus/usb/001/002");
    } else if (std::string(c.name).rfind("Library", 0) == 0) {
        EXPECT_TRUE(node.is_null()) << node;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Boards, AvrusbCauses,
    testing::Values(
        // libusb-1.0 cannot start (too few descriptors for its event and
        // udev sockets): not "no board".
        CauseCase{"LibraryCannotStart",
                  {},
                  kAnswers,
                  {"stop"},
                  6,
                  1,
                  "failure",
                  {"libusb-1.0 failed", "EMFILE: Too many open files", "ulimit -n"}},
        // It starts, but cannot read the devices: neither.
        CauseCase{"LibraryCannotLook",
                  {},
                  kAnswers,
                  {"stop"},
                  10,
                  1,
                  "failure",
                  {"libusb-1.0 failed", "ulimit -n"}},
        CauseCase{"ListWithoutTheLibrary",
                  {},
                  kAnswers,
                  {"list"},
                  6,
                  1,
                  "failure",
                  {"libusb-1.0 failed"}},
        // The echo test's failed transfer is a failed transfer (6), as for
        // every other command, not an echo mismatch (7).
        CauseCase{"EchoOnAHangingBoard",
                  {},
                  behaving(VendorBehaviour::Kind::Hang),
                  {"echo", "--timeout", "100"},
                  0,
                  6,
                  "transfer-failed",
                  {"echo test, value 1 of 100", "request 0 (echo)", "timed out after 100 ms"}},
        CauseCase{"EchoOnAStallingBoard",
                  {},
                  behaving(VendorBehaviour::Kind::Fail),
                  {"echo"},
                  0,
                  6,
                  "transfer-failed",
                  {"echo test, value 1 of 100", "stalled"}},
        CauseCase{"EchoOnABoardPulledMidTest",
                  {},
                  behaving(VendorBehaviour::Kind::Reply, 2),
                  {"echo", "--count", "5"},
                  0,
                  6,
                  "transfer-failed",
                  {"echo test, value 3 of 5", "device gone"}},
        // Opens that fail with the kernel's other answers.
        CauseCase{"OpenNotPermitted",
                  failingOpen(EPERM),
                  kAnswers,
                  {"stop"},
                  0,
                  4,
                  "access-refused",
                  {"/dev/bus/usb/001/002", "EPERM", "container's device rules"}},
        CauseCase{"OpenOnAReadOnlyFileSystem",
                  failingOpen(EROFS),
                  kAnswers,
                  {"stop"},
                  0,
                  4,
                  "access-refused",
                  {"/dev/bus/usb/001/002", "EROFS", "read-only"}},
        CauseCase{
            "OpenBusy", failingOpen(EBUSY), kAnswers, {"stop"}, 0, 5, "busy", {"port 1-1", "busy"}},
        CauseCase{"OpenWithoutDescriptors",
                  failingOpen(EMFILE),
                  kAnswers,
                  {"stop"},
                  0,
                  1,
                  "failure",
                  {"cannot open the board at port 1-1", "Too many open files (EMFILE)"}},
        CauseCase{"OpenOfAGoneDevice",
                  failingOpen(ENXIO),
                  kAnswers,
                  {"stop"},
                  0,
                  3,
                  "no-board",
                  {"port 1-1", "went away"}},
        CauseCase{"OpenInterrupted",
                  failingOpen(EINTR),
                  kAnswers,
                  {"stop"},
                  0,
                  1,
                  "failure",
                  {"(EINTR)", "try again"}},
        CauseCase{"ListNotPermitted",
                  failingOpen(EPERM),
                  kAnswers,
                  {"list"},
                  0,
                  4,
                  "access-refused",
                  {"EPERM"}},
        // A board without a configuration is configured, as the dialogs do,
        // and works.
        CauseCase{"UnconfiguredBoard", unconfigured(), kAnswers, {"stop"}, 0, 0, nullptr, {}},
        CauseCase{
            "ListOfAnUnconfiguredBoard", unconfigured(), kAnswers, {"list"}, 0, 0, nullptr, {}}),
    usbtest::caseName<CauseCase>);

TEST(AvrusbCausesOnTheWire, AnUnconfiguredBoardIsConfiguredBeforeTheClaim)
{
    Testbed testbed;
    testbed.addBoard(unconfigured());
    Outcome run = runAvrusb({"stop"}, testbed.childEnvironment());
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(described(testbed.requests()),
              (Lines{"set configuration 1", "claim interface 0", "request 6 (step period) value 0",
                     "release interface 0"}));
}

TEST(AvrusbCausesOnTheWire, ListShowsTheErrnoOfAFailedOpen)
{
    Testbed testbed;
    testbed.addBoard(failingOpen(EPERM));
    testbed.addBoard(failingOpen(EMFILE));
    Outcome run = runAvrusb({"list", "--json"}, testbed.childEnvironment());
    const jsontest::Value devices = jsontest::parse(run.out).at("devices");
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices.at(0).at("access"), "refused");
    EXPECT_EQ(devices.at(0).at("errno"), "EPERM");
    EXPECT_EQ(devices.at(1).at("access"), "failed");
    EXPECT_EQ(devices.at(1).at("errno"), "EMFILE");
    EXPECT_EQ(run.status, 1) << "the last device examined decides";
}

// Output that cannot be written is a failure, as for GNU tools: said on
// standard error, status 1.
TEST(AvrusbOutput, OutputThatCannotBeWrittenIsAFailure)
{
    Testbed testbed;
    testbed.addBoard();
    RunOptions full;
    full.output = "/dev/full";
    for (const Args& args : {Args{"--json", "list"}, Args{"servo", "5"}, Args{"--help"},
                             Args{"--version"}, Args{"--json", "speed", "--rpm", "7"}}) {
        Outcome run = runAvrusb(args, testbed.childEnvironment(), full);
        EXPECT_EQ(run.status, 1) << args[0];
        EXPECT_EQ(run.err, "avrusb: cannot write to standard output: No space left on device\n")
            << args[0];
    }
    // A session whose answers cannot be written ends, with the board released.
    avrusbtest::TextFile lines("servo 5\nservo 6\n");
    full.input = lines.path();
    Outcome session = runAvrusb({"serve"}, testbed.childEnvironment(), full);
    EXPECT_EQ(session.status, 1);
    EXPECT_EQ(session.err, "avrusb: cannot write to standard output: No space left on device\n");
    const Lines wire = described(testbed.requests());
    ASSERT_FALSE(wire.empty());
    EXPECT_EQ(wire.back(), "release interface 0");
}

// A string index of 0 means the device has no such string: nothing is read
// (string descriptor 0 is the list of languages), nothing is shown.
TEST(AvrusbList, ABoardWithoutStringsIsListedWithoutThem)
{
    Testbed testbed;
    DeviceSpec none;
    none.iManufacturer = 0;
    none.iProduct = 0;
    testbed.addBoard(none);
    DeviceSpec productOnly;
    productOnly.iManufacturer = 0;
    productOnly.productName = u"say \"\\x0a\"";
    testbed.addBoard(productOnly);

    Outcome run = runAvrusb({"list", "--json"}, testbed.childEnvironment());
    EXPECT_EQ(run.status, 0) << run.err;
    const jsontest::Value devices = jsontest::parse(run.out).at("devices");
    ASSERT_EQ(devices.size(), 2u);
    for (const char* field : {"manufacturer", "manufacturerFailure", "product", "productFailure"})
        EXPECT_TRUE(devices.at(0).at(field).is_null()) << field;
    EXPECT_EQ(devices.at(1).at("product"), "say \"\\x0a\"");
    for (const std::string& request : described(testbed.requests()))
        EXPECT_FALSE(has(request, "string descriptor 0")) << request;
    EXPECT_EQ(testbed.requests().size(), 3u + 4) << "only the second board's product string";

    Outcome text = runAvrusb({"list"}, testbed.childEnvironment());
    EXPECT_TRUE(has(text.out, "/dev/bus/usb/001/002  ok  <- taken by the dialogs\n")) << text.out;
    EXPECT_TRUE(has(text.out, "/dev/bus/usb/001/003  ok              , \"say \\\"\\\\x0a\\\"\"\n"))
        << text.out;
}

// --timeout applies to the string reads of list too, and the JSON says why
// a string is missing.
TEST(AvrusbList, StringReadsTakeTheTimeoutGiven)
{
    Testbed testbed;
    simboard::StringFault silent;
    silent.kind = simboard::StringFault::Kind::Timeout;
    for (int i = 0; i < 3; ++i)
        testbed.addBoard().setStringFault(1, silent);
    Outcome run = runAvrusb({"--timeout", "20", "list", "--json"}, testbed.childEnvironment());
    EXPECT_EQ(run.status, 0) << run.err;
    const jsontest::Value devices = jsontest::parse(run.out).at("devices");
    ASSERT_EQ(devices.size(), 3u);
    for (const jsontest::Value& device : devices) {
        EXPECT_TRUE(device.at("manufacturer").is_null());
        EXPECT_EQ(device.at("manufacturerFailure"), "timed out after 20 ms");
        EXPECT_EQ(device.at("product"), "AVR USB");
    }
    int silentReads = 0;
    for (const simboard::Request& r : testbed.requests()) {
        if (r.discarded) {
            ++silentReads;
            EXPECT_LT(r.discardedAfterMs, 1000u) << "given up at --timeout, not at 1000 ms";
        }
    }
    EXPECT_EQ(silentReads, 3);

    Outcome text = runAvrusb({"--timeout", "20", "list"}, testbed.childEnvironment());
    EXPECT_TRUE(has(text.out, "(unreadable: timed out after 20 ms), \"AVR USB\"")) << text.out;
}

// A --timeout longer than a string read's 1000 ms does not lengthen it.
TEST(AvrusbList, StringReadsWaitNoLongerThan1000Ms)
{
    Testbed testbed;
    simboard::StringFault silent;
    silent.kind = simboard::StringFault::Kind::Timeout;
    testbed.addBoard().setStringFault(1, silent);
    Outcome run = runAvrusb({"--timeout", "30000", "list", "--json"}, testbed.childEnvironment());
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(jsontest::parse(run.out).at("devices").at(0).at("manufacturerFailure"),
              "timed out after 1000 ms");
    int silentReads = 0;
    for (const simboard::Request& r : testbed.requests()) {
        if (r.discarded) {
            ++silentReads;
            EXPECT_LT(r.discardedAfterMs, 30000u) << "given up at 1000 ms, not at --timeout";
        }
    }
    EXPECT_EQ(silentReads, 1);
}

// A board pulled while a request hangs: the request ends at once with the
// board gone, long before its time-out.
TEST(AvrusbFaultsWhileWaiting, APullEndsAHangingRequest)
{
    Testbed testbed;
    Device& board = testbed.addBoard();
    board.setVendorBehaviour(behaving(VendorBehaviour::Kind::Hang));
    avrusbtest::LiveSession command({"--timeout", "600000", "stop"}, testbed.childEnvironment());
    ASSERT_TRUE(testbed.waitForVendorRequests(1, kWait));
    board.unplug();
    EXPECT_EQ(command.waitExit(kWait), 6);
    EXPECT_TRUE(has(command.errors(), "device gone")) << command.errors();
    EXPECT_TRUE(has(command.errors(), "plug it in again")) << command.errors();
}

} // namespace
