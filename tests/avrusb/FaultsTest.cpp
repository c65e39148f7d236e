// avrusb when something is wrong: no board, a refused or busy board, two
// boards, a board that hangs, stalls or is pulled mid-command, bad numbers,
// and the echo test's outcomes. Each cause has its exit status and one line
// on standard error that says what to do.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <string>
#include <vector>

#include "DocumentedFields.h"
#include "RunAvrusb.h"
#include "SimBoard.h"
#include "StrictJson.h"
#include "USBfun.h"
#include "UsbTestSupport.h"

namespace {

using avrusbtest::described;
using avrusbtest::has;
using avrusbtest::Outcome;
using avrusbtest::runAvrusb;
using simboard::Device;
using simboard::DeviceSpec;
using simboard::Request;
using simboard::Testbed;
using simboard::VendorBehaviour;
using Args = std::vector<std::string>;

constexpr std::chrono::milliseconds kWait{5000};

// One line on standard error, "avrusb: ..." with every part.
void expectErrorLine(const Outcome& run, const std::vector<std::string>& parts)
{
    // The size() - 1 below would wrap round on an empty string, so an empty message ends this
    // helper here. The ASSERT returns from the helper only, and the calling test goes on.
    ASSERT_FALSE(run.err.empty());
    EXPECT_EQ(run.err.rfind("avrusb: ", 0), 0u) << run.err;
    // The first newline has to be the last character, which rules out both a second line and a
    // missing final newline.
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "one line: " << run.err;
    for (const std::string& part : parts)
        EXPECT_TRUE(has(run.err, part)) << "no \"" << part << "\" in " << run.err;
}

// A device with another USB ID is on the bus, so the runs have to tell the board apart by its ID
// and not merely find the bus empty. With --json the failure is also a document on standard
// output, with a null device and no requests.
TEST(AvrusbFaults, NoBoard)
{
    Testbed testbed;
    testbed.addOther(0x046D, 0xC077);
    for (const Args& args : {Args{"stop"}, Args{"list"}, Args{"echo"}}) {
        Outcome run = runAvrusb(args, testbed.childEnvironment());
        EXPECT_EQ(run.status, 3) << args[0];
        expectErrorLine(run, {"no board", "16c0:05dc", "plug it in"});
        EXPECT_EQ(run.out, "");
    }
    Outcome json = runAvrusb({"--json", "servo", "5"}, testbed.childEnvironment());
    EXPECT_EQ(json.status, 3);
    avrusbtest::expectDocumentedFields(json.out, "servo");
    jsontest::Value value = jsontest::parse(json.out);
    EXPECT_EQ(value.at("error").at("cause").get<std::string>(), "no-board");
    EXPECT_TRUE(value.at("device").is_null());
    EXPECT_TRUE(value.at("requests").empty());
    EXPECT_TRUE(testbed.requests().empty());
}

TEST(AvrusbFaults, RefusedBoardNamesItsNodeAndTheFix)
{
    Testbed testbed;
    DeviceSpec spec;
    spec.openable = false;
    Device& board = testbed.addBoard(spec);
    for (const Args& args : {Args{"stop"}, Args{"list"}, Args{"--device", "1-1", "stop"}}) {
        Outcome run = runAvrusb(args, testbed.childEnvironment());
        EXPECT_EQ(run.status, 4) << args[0];
        expectErrorLine(run, {board.devicePath(), "refused", "avrusb package",
                              "70-ostrevan-avr-usb.rules", "unplug the board"});
        EXPECT_FALSE(has(run.err, "666") || has(run.err, "chmod"));
    }
    EXPECT_TRUE(testbed.requests().empty());
    EXPECT_EQ(board.programOpens(), 0);
}

// Interface 0 claimed by another program (this test, as a running dialog
// program would): busy until it is released.
TEST(AvrusbFaults, BusyBoardWhileAnotherProgramHoldsIt)
{
    Testbed testbed;
    Device& board = testbed.addBoard();
    usb_dev_handle* holder = usbtest::openBoard();
    // Made before the assertions, so that a failed one, which returns from the test, still runs
    // its destructor. Being declared after testbed, it is destroyed first.
    usbtest::HandleCloser closer(holder);
    ASSERT_NE(holder, nullptr);
    ASSERT_EQ(usb_claim_interface(holder, 0), 0);

    Outcome run = runAvrusb({"stop"}, testbed.childEnvironment());
    EXPECT_EQ(run.status, 5);
    expectErrorLine(run, {"port " + board.sysName(), "busy", "close that program"});
    EXPECT_TRUE(testbed.vendorRequests().empty()) << "nothing is sent to a busy board";

    // With its only board busy, list still prints the entry but exits with 5.
    // ListShowsABoardGoneBeforeItsOpen has one usable board beside the lost one and expects 0.
    Outcome list = runAvrusb({"list", "--json"}, testbed.childEnvironment());
    EXPECT_EQ(list.status, 5);
    jsontest::Value listed = jsontest::parse(list.out);
    EXPECT_EQ(listed.at("devices").at(0).at("access").get<std::string>(), "busy");
    EXPECT_EQ(listed.at("devices").at(0).at("errno").get<std::string>(), "EBUSY");

    // Only the claim is given up and the handle stays open, so the next run shows that the claim
    // alone made the board busy.
    ASSERT_EQ(usb_release_interface(holder, 0), 0);
    Outcome free = runAvrusb({"stop"}, testbed.childEnvironment());
    EXPECT_EQ(free.status, 0) << free.err;
    // The request log was not cleared, so a count of one also shows that the two earlier runs sent
    // no vendor request.
    EXPECT_EQ(testbed.vendorRequests().size(), 1u);
}

TEST(AvrusbFaults, TwoBoardsWithoutAndWithDevice)
{
    Testbed testbed;
    Device& first = testbed.addBoard();
    Device& second = testbed.addBoard();

    // Either could be the board: nothing opened or sent, and each named
    // with the option that picks it.
    Outcome plain = runAvrusb({"servo", "37"}, testbed.childEnvironment());
    EXPECT_EQ(plain.status, 8);
    expectErrorLine(plain, {"2 devices could be the board, so nothing was sent",
                            "port " + first.sysName() + " (\"simboard\", \"AVR USB\"): --device " +
                                first.sysName(),
                            "--device " + second.sysName()});
    EXPECT_TRUE(testbed.requests().empty());
    EXPECT_EQ(first.programOpens() + second.programOpens(), 0);

    const std::string busDev = "1:" + std::to_string(std::stoi(second.node().substr(4)));
    for (const std::string& choice : {second.sysName(), busDev, std::string("001:003")}) {
        SCOPED_TRACE(choice);
        testbed.clearRequests();
        Outcome chosen = runAvrusb({"--device", choice, "servo", "37"}, testbed.childEnvironment());
        EXPECT_EQ(chosen.status, 0) << chosen.err;
        EXPECT_EQ(chosen.err, "") << "no warning with --device";
        std::vector<Request> sent = testbed.requests();
        ASSERT_FALSE(sent.empty());
        for (const Request& r : sent)
            EXPECT_EQ(r.node, second.node());
    }

    struct Wrong {
        const char* device;
        const char* says;
    };
    for (const Wrong& w :
         {Wrong{"1-7", "no board at --device 1-7"}, Wrong{"2:2", "no board at --device 2:2"},
          Wrong{"1:1", "is not the board: its USB ID is 1d6b:0002"}}) {
        testbed.clearRequests();
        Outcome run = runAvrusb({"--device", w.device, "stop"}, testbed.childEnvironment());
        EXPECT_EQ(run.status, 3) << w.device;
        expectErrorLine(run, {w.says, "avrusb list"});
        EXPECT_TRUE(testbed.requests().empty());
    }
}

// One row of the transfer table: how the board misbehaves, the command to run, and what must be
// reported. args must begin with the command's name, because the test passes args[0] on as the
// command whose JSON fields are checked.
struct TransferFault {
    const char* name;
    VendorBehaviour behaviour;
    Args args;
    std::vector<std::string> says;
    std::size_t requests; // vendor requests that reach the board (or its node, once pulled)
};

VendorBehaviour behaving(VendorBehaviour::Kind kind, int unplugAfter = 0)
{
    VendorBehaviour behaviour;
    behaviour.kind = kind;
    behaviour.unplugAfter = unplugAfter;
    return behaviour;
}

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// TransferFault; without it a failing case would be shown as raw bytes.
void PrintTo(const TransferFault& c, std::ostream* os)
{
    *os << c.name;
}

class AvrusbTransferFaults : public testing::TestWithParam<TransferFault> {};

TEST_P(AvrusbTransferFaults, FailWithStatus6AndTheReason)
{
    const TransferFault& c = GetParam();
    Testbed testbed;
    testbed.addBoard().setVendorBehaviour(c.behaviour);
    Args args = c.args;
    args.push_back("--json");
    Outcome run = runAvrusb(args, testbed.childEnvironment());
    EXPECT_EQ(run.status, 6);
    expectErrorLine(run, c.says);
    avrusbtest::expectDocumentedFields(run.out, c.args[0]);
    jsontest::Value value = jsontest::parse(run.out);
    EXPECT_EQ(value.at("error").at("cause").get<std::string>(), "transfer-failed");
    // The program's own account of its requests and the testbed's log must both give this number.
    // After a failure the remaining requests are still sent, so a hanging turn gives 2 and not 1.
    EXPECT_EQ(value.at("requests").size(), c.requests) << "every request still goes out";
    EXPECT_EQ(testbed.vendorRequests().size(), c.requests);
    if (c.behaviour.kind == VendorBehaviour::Kind::Hang) {
        for (const Request& r : testbed.vendorRequests()) {
            // Given up by the host (discarded), long before the default
            // time-out of 5000 ms.
            EXPECT_TRUE(r.discarded);
            EXPECT_LT(r.discardedAfterMs, 5000u) << "--timeout was not used";
        }
    }
}

// In the Hangs row both requests of turn go unanswered, but the error names the first, request 5.
// In UnpluggedMidCommand the first request is answered and the board then goes, so the error names
// the second, request 6, and the count is again 2.
INSTANTIATE_TEST_SUITE_P(
    Boards, AvrusbTransferFaults,
    testing::Values(TransferFault{"Hangs",
                                  behaving(VendorBehaviour::Kind::Hang),
                                  {"turn", "right", "--rpm", "7", "--timeout", "150"},
                                  {"request 5 (direction) value 0 (right)",
                                   "timed out after 150 ms", "does not answer"},
                                  2},
                    TransferFault{"Stalls",
                                  behaving(VendorBehaviour::Kind::Fail),
                                  {"servo", "37"},
                                  {"request 9 (servo value) value 2055", "stalled"},
                                  1},
                    TransferFault{
                        "UnpluggedMidCommand",
                        behaving(VendorBehaviour::Kind::Reply, 1),
                        {"turn", "left", "--rpm", "7"},
                        {"request 6 (step period) value 1785", "device gone", "plug it in again"},
                        2}),
    usbtest::caseName<TransferFault>);

// A board that is pulled after the list was taken and before it was opened.
TEST(AvrusbFaults, ListShowsABoardGoneBeforeItsOpen)
{
    Testbed testbed;
    Device& first = testbed.addBoard();
    Device& second = testbed.addBoard();
    // The exchange lets just the first matching request pull the second board; later requests to
    // the first board do not unplug it again.
    std::atomic<bool> pulled{false};
    // The program has found both boards by the time it sends a request to the first one. Pulling
    // the second at that moment leaves it in the list, but gone when its turn to be opened comes.
    testbed.setListener([&](const Request& r) {
        if (r.node == first.node() && !pulled.exchange(true))
            second.unplug();
    });
    Outcome run = runAvrusb({"list", "--json"}, testbed.childEnvironment());
    // The listener holds references to locals, and pulled is destroyed before testbed, so the
    // listener is taken off first.
    testbed.setListener(nullptr);
    EXPECT_EQ(run.status, 0) << run.err;
    jsontest::Value value = jsontest::parse(run.out);
    ASSERT_EQ(value.at("devices").size(), 2u);
    EXPECT_EQ(value.at("devices").at(0).at("access").get<std::string>(), "ok");
    EXPECT_EQ(value.at("devices").at(1).at("access").get<std::string>(), "gone");
    EXPECT_EQ(value.at("devices").at(1).at("errno").get<std::string>(), "ENODEV");
}

// A refused argument opens nothing and sends nothing, not even a scan.
TEST(AvrusbFaults, BadNumbersAreRefusedBeforeAnythingIsOpened)
{
    Testbed testbed;
    Device& board = testbed.addBoard();
    // Each row pairs a command line with a part of its message. Among them are both sides of the
    // range 0 to 100 (-1 and 101), a command name taken as the value of --timeout (stop), and
    // --json after --, which then counts as a plain argument and no longer asks for JSON.
    const std::pair<Args, const char*> cases[] = {
        {{"servo", "12ab"}, "the servo position is a whole number from 0 to 100, not \"12ab\""},
        {{"servo", ""}, "not \"\""},
        {{"servo", "-1"}, "not \"-1\""},
        {{"servo", "101"}, "not \"101\""},
        {{"turn", "right", "--rpm", "7", "--steps", "-1"},
         "--steps is a whole number from 0 to 100"},
        {{"outputs", "--pattern", "16"}, "--pattern is a whole number from 0 to 15"},
        {{"send", "6", "70000"}, "the value is a whole number from 0 to 65535"},
        {{"--timeout", "0", "stop"}, "--timeout is a whole number from 1 to 600000"},
        {{"--device", "1:999", "stop"}, "the device number of --device"},
        {{"stop", "now"}, "stop takes no arguments"},
        {{"--timeout", "stop"}, "--timeout is a whole number from 1 to 600000, not \"stop\""},
        {{"--help=1"}, "--help takes no value"},
        {{"servo", "1\n2"}, "not \"1\\n2\""}, // one line, the newline shown
        {{"stop", "--", "--json"}, "stop takes no arguments, not also \"--json\""},
    };
    for (const auto& [args, says] : cases) {
        Outcome run = runAvrusb(args, testbed.childEnvironment());
        EXPECT_EQ(run.status, 2) << args[0];
        expectErrorLine(run, {says, "try 'avrusb --help'"});
        EXPECT_EQ(run.out, "");
    }
    EXPECT_TRUE(testbed.requests().empty());
    EXPECT_EQ(board.programOpens(), 0);
    // Stronger than the two checks above: the arguments were judged before the program looked for
    // boards at all.
    EXPECT_EQ(testbed.scans(), 0);
}

// All values back; a short reply counted where the stale buffer happens to
// hold the value; and the first mismatch, reported.
TEST(AvrusbEcho, ThreeOutcomes)
{
    {
        Testbed testbed;
        testbed.addBoard();
        Outcome run = runAvrusb({"echo", "--count", "20"}, testbed.childEnvironment());
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out,
                  "echo: 20 of 20 values came back; 0 short replies, 0 failed transfers\n");
    }
    {
        // The second reply has one byte; its high byte is the first value's.
        unsigned seed = usbtest::findSeed([](int a, int b) { return (a >> 8) == (b >> 8); });
        // Zero means that no seed was found. With values such as 0x1234 and 0x1256, a one-byte
        // second reply brings 0x56 while 0x12 is left over from the first, so the result compares
        // equal and only the reply's length gives it away.
        ASSERT_NE(seed, 0u);
        Testbed testbed;
        Device& board = testbed.addBoard();
        std::atomic<int> arrived{0};
        VendorBehaviour oneByte;
        oneByte.echoLength = 1;
        testbed.setListener([&](const Request& r) {
            if (r.isVendor() && ++arrived == 2)
                board.setVendorBehaviour(oneByte);
        });
        Outcome run = runAvrusb({"echo", "--count", "2", "--seed", std::to_string(seed), "--json"},
                                testbed.childEnvironment());
        testbed.setListener(nullptr);
        // A short reply whose value matches is counted but is no failure, so the status stays 0.
        EXPECT_EQ(run.status, 0) << run.err;
        jsontest::Value value = jsontest::parse(run.out);
        EXPECT_EQ(value.at("shortReplies").get<long long>(), 1);
        EXPECT_EQ(value.at("failedTransfers").get<long long>(), 0);
        EXPECT_EQ(value.at("seed").get<long long>(), seed);
    }
    {
        // Swapped bytes: the first value has equal bytes and passes, the
        // second does not.
        unsigned seed = usbtest::findSeed(
            [](int a, int b) { return !usbtest::bytesDiffer(a) && usbtest::bytesDiffer(b); });
        ASSERT_NE(seed, 0u);
        const int second = usbtest::echoValues(seed, 2)[1];
        // Exchanges the two bytes: 0x1234 gives 0x3400 | 0x12, that is 0x3412. The seed was chosen
        // so that the bytes differ, so swapped cannot equal second.
        const int swapped = ((second & 0xFF) << 8) | (second >> 8);
        Testbed testbed;
        VendorBehaviour behaviour;
        behaviour.swapEcho = true;
        testbed.addBoard().setVendorBehaviour(behaviour);
        Outcome run = runAvrusb({"echo", "--count", "10", "--seed", std::to_string(seed), "--json"},
                                testbed.childEnvironment());
        EXPECT_EQ(run.status, 7);
        char sent[8], got[8];
        std::snprintf(sent, sizeof sent, "0x%04x", second);
        std::snprintf(got, sizeof got, "0x%04x", swapped);
        expectErrorLine(run, {"echo mismatch at value 2 of 10", std::string("sent ") + sent,
                              std::string("got ") + got + " back in 2 bytes"});
        avrusbtest::expectDocumentedFields(run.out, "echo");
        // Kept as a value of its own, since the parsed document is a temporary that ends with this
        // statement.
        jsontest::Value mismatch = jsontest::parse(run.out).at("mismatch");
        EXPECT_EQ(mismatch.at("iteration").get<long long>(), 2);
        EXPECT_EQ(mismatch.at("sent").get<long long>(), second);
        // Both bytes came back, so this is a wrong value and not a short reply.
        EXPECT_EQ(mismatch.at("received").get<long long>(), 2);
        EXPECT_EQ(mismatch.at("echoed").get<long long>(), swapped);
        EXPECT_EQ(testbed.vendorRequests().size(), 2u) << "the test stops at the mismatch";
    }
}

} // namespace
