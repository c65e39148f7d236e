// The real avrusb against the simulated board: each command's requests
// exactly as they reach the board, what it prints, and its JSON against the
// manual page's fields.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "DocumentedFields.h"
#include "RunAvrusb.h"
#include "SimBoard.h"
#include "StrictJson.h"
#include "UsbTestSupport.h"

namespace {

using avrusbtest::described;
using avrusbtest::Outcome;
using avrusbtest::runAvrusb;
using simboard::Device;
using simboard::Testbed;
using Args = std::vector<std::string>;
using Lines = std::vector<std::string>;

// Upper limit for waiting until the board has seen avrusb close it.
constexpr std::chrono::milliseconds kWait{5000};

// The text that described() gives for an echo request, so that expected values can be compared
// with the recorded ones as strings.
std::string echoRequest(int value)
{
    return "request 0 (echo) value " + std::to_string(value);
}

// The board is configured as the dialogs configure it, and holds interface 0
// only for the time of the command.
Lines claimed(Lines vendor)
{
    vendor.insert(vendor.begin(), {"set configuration 1", "claim interface 0"});
    vendor.push_back("release interface 0");
    return vendor;
}

// One command line with everything it should cause. `wire` includes the configuration, claim and
// release around the vendor requests, and is empty for a command that does not touch the board.
struct WireCase {
    Args args;
    Lines wire; // every request the board received, in order
    // The complete standard output, not a part of it; an empty string means that the command
    // prints nothing.
    std::string out;
};

// Builds the table at run time, because the values for echo have to be computed first. The printed
// speed is worked back from the rounded period: 600000 / (1785 * 48) = 7.0028 rpm, and in wave
// mode 300000 / (892 * 48) = 7.00673. A capped period can give a speed far from the one asked for:
// 600000 / 65535 = 9.15541 instead of 1.
std::vector<WireCase> wireCases()
{
    // The C standard makes rand() without srand() behave as if seeded with 1, so the values of an
    // unseeded echo can be predicted.
    std::vector<int> unseeded = usbtest::echoValues(1, 3); // rand() without srand()
    std::vector<int> seeded = usbtest::echoValues(7, 2);
    // The row for list does not use claimed(), since list reads the string descriptors before it
    // configures and claims the board.
    return {
        {{"mode", "full"}, claimed({"request 4 (stepping mode) value 0"}), ""},
        {{"mode", "wave"}, claimed({"request 4 (stepping mode) value 2"}), ""},
        {{"turn", "right", "--rpm", "7"},
         claimed({"request 5 (direction) value 0 (right)", "request 6 (step period) value 1785"}),
         "step period 1785, achievable speed 7.0028 rpm\n"},
        {{"turn", "left", "--rpm", "7", "--mode", "wave"},
         claimed({"request 5 (direction) value 1 (left)", "request 6 (step period) value 892"}),
         "step period 892, achievable speed 7.00673 rpm\n"},
        {{"turn", "left", "--rpm", "1", "--steps", "1"},
         claimed({"request 5 (direction) value 1 (left)", "request 6 (step period) value 65535"}),
         "step period 65535 (limited from 600000), achievable speed 9.15541 rpm\n"},
        {{"turn", "right", "--rpm", "0", "--steps", "0"},
         claimed({"request 5 (direction) value 0 (right)", "request 6 (step period) value 0"}),
         "step period 0 (the motor stands), achievable speed 0 rpm\n"},
        {{"stop"}, claimed({"request 6 (step period) value 0"}), ""},
        {{"servo", "37"}, claimed({"request 9 (servo value) value 2055"}), "servo value 2055\n"},
        {{"servo", "100"}, claimed({"request 9 (servo value) value 3000"}), "servo value 3000\n"},
        {{"outputs", "A+", "B-"},
         claimed({"request 1 (output pattern) value 9 (A+ B-)"}),
         "pattern 9 (1001): A+ B-\n"},
        {{"outputs", "--pattern", "6"},
         claimed({"request 1 (output pattern) value 6 (A- B+)"}),
         "pattern 6 (0110): A- B+\n"},
        {{"outputs"},
         claimed({"request 1 (output pattern) value 0 (all off)"}),
         "pattern 0 (0000): all off\n"},
        {{"send", "6", "1785"}, claimed({"request 6 (step period) value 1785"}), "reply byte 0\n"},
        {{"send", "200", "65535"}, claimed({"request 200 value 65535"}), "reply byte 0\n"},
        {{"echo", "--count", "3"},
         claimed({echoRequest(unseeded[0]), echoRequest(unseeded[1]), echoRequest(unseeded[2])}),
         "echo: 3 of 3 values came back; 0 short replies, 0 failed transfers\n"},
        {{"echo", "--count", "2", "--seed", "7"},
         claimed({echoRequest(seeded[0]), echoRequest(seeded[1])}),
         "echo: 2 of 2 values came back; 0 short replies, 0 failed transfers\n"},
        {{"list"},
         {"get string descriptor 1 language 0x0409", "get string descriptor 2 language 0x0409",
          "set configuration 1", "claim interface 0", "release interface 0"},
         "BUS:DEV  PORT      NODE                  ACCESS          MANUFACTURER, PRODUCT\n"
         "001:002  1-1       /dev/bus/usb/001/002  ok              \"simboard\", \"AVR USB\"  "
         "<- taken\n"
         "The dialog programs, and avrusb without --device, take the board at port 1-1 (bus 1, "
         "device 2).\n"},
        {{"speed", "--rpm", "7"}, {}, "step period 1785, achievable speed 7.0028 rpm\n"},
    };
}

// Runs all rows against one simulated board, so its count of opens keeps growing from row to row
// while the request log is emptied before each.
TEST(AvrusbOnTheWire, EachCommandSendsExactlyItsRequests)
{
    Testbed testbed;
    Device& board = testbed.addBoard();
    int opens = 0;
    for (const WireCase& c : wireCases()) {
        SCOPED_TRACE(c.args[0] + " " + (c.args.size() > 1 ? c.args[1] : ""));
        // Without this the log would still hold the requests of the earlier rows, and the exact
        // comparison below would fail from the second row on.
        testbed.clearRequests();
        Outcome run = runAvrusb(c.args, testbed.childEnvironment());
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(described(testbed.requests()), c.wire);
        // Checks the parts of the setup packet that the expected texts do not show. 0xC0 is a
        // vendor request to the device with data coming back to the host, so even commands that
        // only set something read a reply.
        for (const simboard::Request& r : testbed.vendorRequests()) {
            EXPECT_EQ(r.bmRequestType, 0xC0);
            EXPECT_EQ(r.wIndex, 0);
            EXPECT_EQ(r.wLength, 12);
        }
        // A row with an empty `wire` must leave the count unchanged, which shows that speed works
        // without opening the board.
        opens += c.wire.empty() ? 0 : 1;
        EXPECT_EQ(board.programOpens(), opens) << "one open per command, none for speed";
        // Lets the board finish with this command before the next row clears the log. It is an
        // ASSERT because a missing close would make the later rows wait in vain as well.
        ASSERT_TRUE(board.waitForProgramCloses(opens, kWait));
    }
}

// Each command's object, on a board that answers every request with one
// byte 42.
TEST(AvrusbOnTheWire, JsonOfEachCommandAsDocumented)
{
    Testbed testbed;
    Device& board = testbed.addBoard();
    simboard::VendorBehaviour answer;
    // A fixed byte that differs from 0, the reply byte in the text output test, so that the value
    // in the JSON must really come from the board.
    answer.reply = {42};
    board.setVendorBehaviour(answer);
    const Args commands[] = {{"mode", "half"},
                             {"turn", "left", "--rpm", "10"},
                             {"stop"},
                             {"servo", "0"},
                             {"outputs", "A-"},
                             {"send", "6", "600"},
                             {"echo", "--count", "4"},
                             {"list"},
                             {"speed", "--rpm", "1", "--steps", "9"}};
    // Counts the closes expected so far, over all commands, as the board's own count is not reset
    // between them.
    int closes = 0;
    for (const Args& args : commands) {
        Args json = args;
        json.push_back("--json");
        Outcome run = runAvrusb(json, testbed.childEnvironment());
        EXPECT_EQ(run.status, 0) << run.err;
        // args[0] serves both as the command and as the name of its entry in the manual page.
        avrusbtest::expectDocumentedFields(run.out, args[0]);
        // The first newline must also be the last character, so the object is on a single line
        // that is properly ended.
        ASSERT_EQ(run.out.find('\n'), run.out.size() - 1) << "one line";
        jsontest::Value value = jsontest::parse(run.out);
        EXPECT_EQ(value.at("command").get<std::string>(), args[0]);
        EXPECT_TRUE(value.at("ok").get<bool>());
        // These two have no single device to report: list gives an array of devices, and speed
        // does not reach a board.
        if (args[0] != "list" && args[0] != "speed") {
            EXPECT_EQ(value.at("device").at("port").get<std::string>(), board.sysName());
            EXPECT_EQ(value.at("device").at("node").get<std::string>(), board.devicePath());
            EXPECT_EQ(value.at("device").at("bus").get<long long>(), 1);
            EXPECT_EQ(value.at("device").at("device").get<long long>(), 2);
        }
        // list opens the board too and so counts here, although it was left out of the device
        // checks above.
        if (args[0] != "speed") {
            ASSERT_TRUE(board.waitForProgramCloses(++closes, kWait));
        }
        // The same byte must appear twice, as the command's own result and in the reply of its
        // first request.
        if (args[0] == "send") {
            EXPECT_EQ(value.at("replyByte").get<long long>(), 42);
            EXPECT_EQ(value.at("requests").at(0).at("reply").at(0).get<long long>(), 42);
        }
        // 10 rpm at 48 steps divides evenly, 600000 / 480 = 1250, so the speed is exactly 10. It
        // is looked up in the raw text because parsing would hide a form such as 10.0; the brace
        // also ties it to the end of an object.
        if (args[0] == "turn") {
            EXPECT_EQ(value.at("stepPeriod").get<long long>(), 1250);
            EXPECT_NE(run.out.find("\"achievableSpeed\":10}"), std::string::npos) << "as printed";
            ASSERT_EQ(value.at("requests").size(), 2u);
            // The direction goes first, and 1 is left.
            EXPECT_EQ(value.at("requests").at(0).at("value").get<long long>(), 1);
        }
        // 600000 / (1 * 9) is 66666, just above the 16-bit limit, so the period is cut to 65535
        // and marked as limited.
        if (args[0] == "speed") {
            EXPECT_EQ(value.at("stepPeriod").get<long long>(), 65535);
            EXPECT_TRUE(value.at("limited").get<bool>());
        }
        if (args[0] == "echo") {
            EXPECT_EQ(value.at("iterations").get<long long>(), 4);
            // The key is present even when there is nothing to report, with null as its value.
            EXPECT_TRUE(value.at("mismatch").is_null());
        }
        if (args[0] == "list") {
            EXPECT_EQ(value.at("chosen").get<std::string>(), board.sysName());
            EXPECT_EQ(value.at("devices").at(0).at("manufacturer").get<std::string>(), "simboard");
            EXPECT_EQ(value.at("devices").at(0).at("access").get<std::string>(), "ok");
        }
    }
}

// --verbose: each request on the wire and what came back, on standard error;
// standard output as without it.
TEST(AvrusbVerbose, ShowsEachRequestAndItsReply)
{
    Testbed testbed;
    Device& board = testbed.addBoard();
    simboard::VendorBehaviour answer;
    // Two bytes, one with a leading zero, show that replies are printed in order as two-digit hex.
    answer.reply = {0x2a, 0x01};
    board.setVendorBehaviour(answer);
    Outcome run =
        runAvrusb({"--verbose", "turn", "left", "--rpm", "7"}, testbed.childEnvironment());
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "step period 1785, achievable speed 7.0028 rpm\n");
    // Compares the whole of standard error: each ">" line is followed by its "<" line, also for
    // the configuration, claim and release, which have no reply bytes and end in "done".
    EXPECT_EQ(run.err, "avrusb: > set configuration 1\n"
                       "avrusb: < done\n"
                       "avrusb: > claim interface 0\n"
                       "avrusb: < done\n"
                       "avrusb: > request 5 (direction) value 1 (left)\n"
                       "avrusb: < 2 bytes: 2a 01\n"
                       "avrusb: > request 6 (step period) value 1785\n"
                       "avrusb: < 2 bytes: 2a 01\n"
                       "avrusb: > release interface 0\n"
                       "avrusb: < done\n");

    // Makes string descriptor 2 fail while descriptor 1 still works, so one run shows both
    // outcomes. The failed string does not make list fail.
    simboard::StringFault stall;
    stall.kind = simboard::StringFault::Kind::Fail;
    board.setStringFault(2, stall);
    Outcome list = runAvrusb({"list", "--verbose", "--json"}, testbed.childEnvironment());
    EXPECT_EQ(list.status, 0);
    EXPECT_EQ(list.out.find('\n'), list.out.size() - 1) << "one JSON object, as without it";
    // A string descriptor starts with its length and type: 0x12 is 18 bytes, 2 for the header and
    // 16 for the eight UTF-16 characters of "simboard", 03 marks a string, and 73 00 is the "s",
    // low byte first.
    EXPECT_NE(list.err.find("avrusb: > get string descriptor 1 language 0x0409\n"
                            "avrusb: < 18 bytes: 12 03 73 00"),
              std::string::npos)
        << list.err;
    EXPECT_NE(list.err.find("avrusb: > get string descriptor 2 language 0x0409\n"
                            "avrusb: < failed: stalled (EPIPE)\n"),
              std::string::npos)
        << list.err;
}

// Every device with the board's IDs, each with its access and strings, and
// the one taken; devices of other IDs are not opened.
TEST(AvrusbList, ShowsEachBoardWithItsAccessAndTheOneTaken)
{
    Testbed testbed;
    Device& other = testbed.addOther(0x046D, 0xC077);
    simboard::DeviceSpec refusing;
    refusing.openable = false;
    Device& refused = testbed.addBoard(refusing);
    simboard::DeviceSpec named;
    named.manufacturer = u"Warsztat \u0141\u00f3d\u017a";
    named.productName = u"Programator";
    Device& taken = testbed.addBoard(named);
    simboard::DeviceSpec onBus2;
    onBus2.bus = 2;
    Device& second = testbed.addBoard(onBus2);

    Outcome run = runAvrusb({"list", "--json"}, testbed.childEnvironment());
    EXPECT_EQ(run.status, 0) << run.err;
    avrusbtest::expectDocumentedFields(run.out, "list");
    jsontest::Value value = jsontest::parse(run.out);
    const auto& devices = value.at("devices");
    ASSERT_EQ(devices.size(), 3u);
    EXPECT_EQ(devices[0].at("node").get<std::string>(), refused.devicePath());
    EXPECT_EQ(devices[0].at("access").get<std::string>(), "refused");
    EXPECT_EQ(devices[0].at("errno").get<std::string>(), "EACCES");
    EXPECT_TRUE(devices[0].at("manufacturer").is_null());
    EXPECT_FALSE(devices[0].at("chosen").get<bool>());
    EXPECT_EQ(devices[1].at("port").get<std::string>(), taken.sysName());
    EXPECT_EQ(devices[1].at("manufacturer").get<std::string>(), "Warsztat ?\xc3\xb3"
                                                                "d?")
        << "the 8-bit rule";
    EXPECT_EQ(devices[1].at("product").get<std::string>(), "Programator");
    // Three could be the board: a command takes none of them, the dialogs
    // the first that opens.
    EXPECT_FALSE(devices[1].at("chosen").get<bool>());
    EXPECT_TRUE(devices[1].at("dialogs").get<bool>());
    EXPECT_EQ(devices[2].at("bus").get<long long>(), 2);
    EXPECT_EQ(devices[2].at("port").get<std::string>(), second.sysName());
    EXPECT_FALSE(devices[2].at("chosen").get<bool>());
    EXPECT_FALSE(devices[2].at("dialogs").get<bool>());
    EXPECT_TRUE(value.at("chosen").is_null());
    EXPECT_EQ(value.at("dialogs").get<std::string>(), taken.sysName());
    EXPECT_EQ(other.programOpens(), 0);

    Outcome text = runAvrusb({"list"}, testbed.childEnvironment());
    EXPECT_EQ(text.status, 0);
    EXPECT_NE(text.out.find(refused.devicePath() + "  access refused  (not read)\n"),
              std::string::npos)
        << text.out;
    EXPECT_NE(text.out.find("\"Warsztat ?\xc3\xb3"
                            "d?\", \"Programator\"  <- taken by the dialogs\n"),
              std::string::npos)
        << text.out;
    EXPECT_NE(text.out.find("avrusb without --device takes none of them: 3 devices could be"),
              std::string::npos)
        << text.out;

    // The manufacturer as list shows it picks that board, for a command too.
    const std::string shown = "Warsztat ?\xc3\xb3"
                              "d?";
    Outcome picked =
        runAvrusb({"--manufacturer", shown, "list", "--json"}, testbed.childEnvironment());
    EXPECT_EQ(jsontest::parse(picked.out).at("chosen"), taken.sysName()) << picked.out;
    testbed.clearRequests();
    Outcome servo = runAvrusb({"--manufacturer", shown, "servo", "5"}, testbed.childEnvironment());
    EXPECT_EQ(servo.status, 0) << servo.err;
    for (const simboard::Request& r : testbed.requests())
        EXPECT_EQ(r.node, taken.node());
}

} // namespace
