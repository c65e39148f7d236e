// Which device avrusb takes among those with the board's IDs, on the wire: a
// device reporting the USBasp programmer's strings is never opened nor sent
// anything by a command, run or serve, in every arrangement; the string
// options pick a board; several candidates end with status 8 and nothing
// sent; a session stays with its board and waits for it by name.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "LiveSession.h"
#include "RunAvrusb.h"
#include "SimBoard.h"
#include "StrictJson.h"
#include "UsbTestSupport.h"

namespace {

using avrusbtest::has;
using avrusbtest::LiveSession;
using avrusbtest::Outcome;
using avrusbtest::runAvrusb;
using simboard::Device;
using simboard::DeviceSpec;
using simboard::Testbed;
using Args = std::vector<std::string>;

constexpr std::chrono::milliseconds kWait{10000};

DeviceSpec named(const char16_t* manufacturer, const char16_t* product)
{
    DeviceSpec spec;
    spec.manufacturer = manufacturer;
    spec.productName = product;
    return spec;
}

DeviceSpec usbasp()
{
    return named(simboard::kUsbaspManufacturer, simboard::kUsbaspProduct);
}

// The requests that reached the device.
std::vector<std::string> requestsTo(const Testbed& testbed, const Device& device)
{
    std::vector<std::string> lines;
    for (const simboard::Request& request : testbed.requests()) {
        if (request.node == device.node())
            lines.push_back(request.describe());
    }
    return lines;
}

// serve's answer to one line, as JSON.
jsontest::Value answer(LiveSession& session, const std::string& line)
{
    session.send(line + "\n");
    std::optional<std::string> out = session.nextLine(kWait);
    return out ? jsontest::parse(*out) : jsontest::Value();
}

struct Arrangement {
    const char* name;
    bool before; // the USBasp before the board
    bool board;  // a board beside it
};

void PrintTo(const Arrangement& a, std::ostream* os)
{
    *os << a.name;
}

class AvrusbOtherProduct : public testing::TestWithParam<Arrangement> {};

// A command, a script and a session: nothing of any kind reaches the USBasp,
// and without a board each says what it found.
TEST_P(AvrusbOtherProduct, IsNeverOpenedNorSentAnything)
{
    const Arrangement& a = GetParam();
    Testbed testbed;
    Device* other = a.before ? &testbed.addBoard(usbasp()) : nullptr;
    Device* board = a.board ? &testbed.addBoard() : nullptr;
    other = other != nullptr ? other : &testbed.addBoard(usbasp());

    avrusbtest::TextFile script("servo 50\n");
    avrusbtest::RunOptions fromScript;
    fromScript.input = script.path();
    for (const Args& args : {Args{"servo", "50"}, Args{"--wait", "0", "run", "-"}}) {
        Outcome run = runAvrusb(args, testbed.childEnvironment(), fromScript);
        if (board != nullptr) {
            EXPECT_EQ(run.status, 0) << run.err;
            EXPECT_EQ(run.err, "") << "no warning";
        } else {
            EXPECT_EQ(run.status, 3);
            EXPECT_TRUE(has(run.err, "USB programmer USBasp (\"www.fischl.de\", \"USBasp\")"))
                << run.err;
            EXPECT_TRUE(has(run.err, "left alone")) << run.err;
        }
    }
    LiveSession session({"serve"}, testbed.childEnvironment());
    EXPECT_EQ(answer(session, "stop").at("status"), board != nullptr ? 0 : 3);
    session.closeInput();
    EXPECT_EQ(session.waitExit(kWait), 0) << session.errors();

    EXPECT_TRUE(requestsTo(testbed, *other).empty());
    EXPECT_EQ(other->programOpens(), 0);
    if (board != nullptr) {
        EXPECT_EQ(requestsTo(testbed, *board).size(), 3u * 4);
    }
}

INSTANTIATE_TEST_SUITE_P(Arrangements, AvrusbOtherProduct,
                         testing::Values(Arrangement{"Alone", true, false},
                                         Arrangement{"BeforeTheBoard", true, true},
                                         Arrangement{"AfterTheBoard", false, true}),
                         usbtest::caseName<Arrangement>);

TEST(AvrusbOtherProducts, NamedByDeviceOrByItsStringsIsStillLeftAlone)
{
    Testbed testbed;
    Device& other = testbed.addBoard(usbasp());
    DeviceSpec numbered;
    numbered.serialNumber = u"0042";
    testbed.addBoard(numbered);
    for (const Args& args :
         {Args{"--device", other.sysName(), "stop"},
          Args{"--manufacturer", "www.fischl.de", "--product", "USBasp", "stop"}}) {
        Outcome run = runAvrusb(args, testbed.childEnvironment());
        EXPECT_EQ(run.status, 3) << args[0];
        EXPECT_TRUE(has(run.err, "USB programmer USBasp") || has(run.err, "no board with"))
            << run.err;
    }
    EXPECT_TRUE(requestsTo(testbed, other).empty());
    EXPECT_EQ(other.programOpens(), 0);

    // list shows it, and warns that the dialogs would take it.
    Outcome list = runAvrusb({"list"}, testbed.childEnvironment());
    EXPECT_EQ(list.status, 0) << list.err;
    EXPECT_TRUE(has(list.out, "\"www.fischl.de\", \"USBasp\": another product (USB programmer "
                              "USBasp), not used  <- taken by the dialogs"))
        << list.out;
    EXPECT_TRUE(has(list.err, "warning: the dialog programs would take the USB programmer USBasp"))
        << list.err;
    EXPECT_TRUE(has(list.out, "\"simboard\", \"AVR USB\", serial \"0042\"  <- taken by avrusb"))
        << list.out;
    Outcome json = runAvrusb({"--json", "list"}, testbed.childEnvironment());
    const jsontest::Value devices = jsontest::parse(json.out).at("devices");
    EXPECT_EQ(devices.at(0).at("otherProduct"), "USB programmer USBasp");
    EXPECT_EQ(devices.at(0).at("access"), "not-used");
    EXPECT_EQ(devices.at(1).at("serial"), "0042");
    EXPECT_TRUE(requestsTo(testbed, other).empty()) << "list only opens it";
}

// Three boards: A/X, B/X, A/Y. Each string option, or both, picks one
// where it tells them apart; where it does not, status 8 names each with
// what picks it, and nothing is opened or sent.
TEST(AvrusbStringOptions, PickTheBoardOrNameTheCandidates)
{
    Testbed testbed;
    Device& ax = testbed.addBoard(named(u"A", u"X"));
    Device& bx = testbed.addBoard(named(u"B", u"X"));
    Device& ay = testbed.addBoard(named(u"A", u"Y"));
    struct Pick {
        Args options;
        Device* taken;
    };
    for (const Pick& pick : {Pick{{"--manufacturer", "B"}, &bx}, Pick{{"--product", "Y"}, &ay},
                             Pick{{"--manufacturer", "A", "--product", "X"}, &ax},
                             Pick{{"--device", ay.sysName(), "--manufacturer", "A"}, &ay}}) {
        testbed.clearRequests();
        Args args = pick.options;
        args.insert(args.end(), {"servo", "1"});
        Outcome run = runAvrusb(args, testbed.childEnvironment());
        EXPECT_EQ(run.status, 0) << run.err;
        ASSERT_FALSE(testbed.requests().empty());
        for (const simboard::Request& r : testbed.requests())
            EXPECT_EQ(r.node, pick.taken->node()) << args[0];
    }

    testbed.clearRequests();
    Outcome several = runAvrusb({"servo", "1"}, testbed.childEnvironment());
    EXPECT_EQ(several.status, 8);
    for (const std::string& part :
         {std::string("3 devices could be the board, so nothing was sent"),
          "port " + ax.sysName() + " (\"A\", \"X\"): --device " + ax.sysName() +
              " or --manufacturer A --product X",
          "port " + bx.sysName() + " (\"B\", \"X\"): --device " + bx.sysName() +
              " or --manufacturer B",
          "port " + ay.sysName() + " (\"A\", \"Y\"): --device " + ay.sysName() + " or --product Y"})
        EXPECT_TRUE(has(several.err, part)) << "no \"" << part << "\" in " << several.err;
    Outcome json =
        runAvrusb({"--json", "--product", "X", "servo", "1"}, testbed.childEnvironment());
    EXPECT_EQ(json.status, 8);
    EXPECT_EQ(jsontest::parse(json.out).at("error").at("cause"), "several-boards");
    EXPECT_TRUE(testbed.requests().empty());
    EXPECT_EQ(ax.programOpens() + bx.programOpens() + ay.programOpens(), 4) << "the picks' alone";

    Outcome none = runAvrusb({"--product", "Z", "stop"}, testbed.childEnvironment());
    EXPECT_EQ(none.status, 3);
    EXPECT_TRUE(has(none.err, "no board with product \"Z\" is plugged in")) << none.err;
}

// A board whose strings the kernel could not read is no other product: it
// is taken as ever, and the string options never match it.
TEST(AvrusbStringOptions, ABoardWithoutKernelStringsStaysACandidate)
{
    Testbed testbed;
    DeviceSpec unread;
    unread.stringsInSysfs = false;
    testbed.addBoard(unread);
    EXPECT_EQ(runAvrusb({"stop"}, testbed.childEnvironment()).status, 0);
    Outcome named = runAvrusb({"--manufacturer", "simboard", "stop"}, testbed.childEnvironment());
    EXPECT_EQ(named.status, 3) << named.err;
}

// serve remembers its board's port and strings: once the board is pulled,
// a device with other strings is never opened (not a USBasp, not another
// board), each answer names what it waits for, and the board plugged in at
// another port is taken back as it arrives.
TEST(AvrusbServeFollowsItsBoard, TakesBackOnlyItsBoard)
{
    Testbed testbed;
    Device& board = testbed.addBoard(named(u"Warsztat", u"Sterownik"));
    LiveSession session({"serve"}, testbed.childEnvironment());
    EXPECT_EQ(answer(session, "servo 10").at("status"), 0);
    board.unplug();
    EXPECT_EQ(answer(session, "servo 20").at("status"), 6);

    Device& other = testbed.addBoard(usbasp());
    Device& stranger = testbed.addBoard();
    const jsontest::Value waiting = answer(session, "stop");
    EXPECT_EQ(waiting.at("status"), 3);
    const std::string message = waiting.at("error").at("message").get<std::string>();
    for (const std::string& part :
         {"port " + board.sysName() + " (\"Warsztat\", \"Sterownik\")",
          "waiting for it at port " + board.sysName() + ", or with those strings at another port",
          "not taken: port " + stranger.sysName() + " (\"simboard\", \"AVR USB\")"})
        EXPECT_TRUE(has(message, part)) << "no \"" << part << "\" in " << message;

    // Counted before the board comes: serve may open it before
    // addBoard() has returned.
    const std::size_t before = testbed.requests().size();
    Device& back = testbed.addBoard(named(u"Warsztat", u"Sterownik"));
    ASSERT_TRUE(testbed.waitForRequests(before + 2, kWait)) << "opened as it arrived";
    EXPECT_EQ(answer(session, "servo 30").at("status"), 0);
    session.closeInput();
    EXPECT_EQ(session.waitExit(kWait), 0) << session.errors();
    EXPECT_EQ(
        requestsTo(testbed, back),
        (std::vector<std::string>{"set configuration 1", "claim interface 0",
                                  "request 9 (servo value) value 1950", "release interface 0"}));
    EXPECT_TRUE(requestsTo(testbed, other).empty());
    EXPECT_TRUE(requestsTo(testbed, stranger).empty());
    EXPECT_EQ(other.programOpens() + stranger.programOpens(), 0);
}

// An idle session without a board hears a USBasp arrive and leaves it alone.
TEST(AvrusbServeFollowsItsBoard, AUsbaspPluggedInWhileItWaitsIsLeftAlone)
{
    Testbed testbed;
    LiveSession session({"serve"}, testbed.childEnvironment());
    EXPECT_EQ(answer(session, "stop").at("status"), 3);
    Device& other = testbed.addBoard(usbasp());
    // The board after it: once it is opened on its arrival, the USBasp's
    // arrival, heard first, has been handled.
    Device& board = testbed.addBoard();
    ASSERT_TRUE(testbed.waitForRequests(2, kWait));
    EXPECT_EQ(answer(session, "stop").at("status"), 0);
    session.closeInput();
    EXPECT_EQ(session.waitExit(kWait), 0) << session.errors();
    EXPECT_TRUE(requestsTo(testbed, other).empty());
    EXPECT_EQ(other.programOpens(), 0);
    EXPECT_EQ(requestsTo(testbed, board).size(), 4u);
}

} // namespace
