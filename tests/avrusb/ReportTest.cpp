// What avrusb prints and returns: the text and JSON of each command, the
// failures with what to do, and speed against the dialog's arithmetic. No
// board: the reports are made up here as the board side would fill them.
#include <gtest/gtest.h>

#include <cerrno>
#include <set>
#include <string>
#include <vector>

#include "Cli.h"
#include "CommandTable.h"
#include "DocumentedFields.h"
#include "Failures.h"
#include "Output.h"
#include "Report.h"
#include "StrictJson.h"
#include "TableFiles.h"
#include "TurnCases.h"

namespace {

using avrusb::Access;
using avrusb::Failure;
using avrusb::ListedDevice;
using avrusb::Place;
using avrusb::Report;
using avrusb::Status;
using avrusb::Transfer;
using avrusbtest::documented;
using avrusbtest::expectDocumentedFields;
using Args = std::vector<std::string>;

// Indexed with the mode number of a turn case, so the order has to follow those numbers: mode 2
// becomes --mode wave.
const char* const kModes[] = {"full", "half", "wave"};

// The bus is fixed at 1 and the node has the device number padded to three digits, so the default
// is /dev/bus/usb/001/002 at port 1-1. Tests that look for a node or port in a message rely on
// this form.
Place place(int device = 2, const std::string& port = "1-1")
{
    char node[32];
    std::snprintf(node, sizeof node, "/dev/bus/usb/001/%03d", device);
    return {1, device, port, node};
}

// Whether `json` holds the field with exactly this text as its value.
bool printedAs(const std::string& json, const std::string& name, const std::string& value)
{
    // Searches the raw text, since a parsed number no longer shows which digits were printed. The
    // character after the value has to be a comma or a closing brace, so 9.15 is not taken for
    // 9.15541. Only the first occurrence counts, and a text that stops right after the value gives
    // false instead of a read past its end.
    const std::string field = "\"" + name + "\":" + value;
    const std::size_t at = json.find(field);
    return at != std::string::npos && at + field.size() < json.size() &&
           (json[at + field.size()] == ',' || json[at + field.size()] == '}');
}

Report reportOf(const Args& args)
{
    // Only the command line is parsed here; each test adds the board, transfers or failure its
    // case needs.
    Report report;
    report.invocation = avrusb::parseCommandLine(args);
    return report;
}

// As the board side fills in a command that went through: every request
// answered with one byte 0.
Report sentReport(const Args& args)
{
    Report report = reportOf(args);
    report.board = place();
    // The requests are derived from the parsed command, in the order requestsOf gives them: for
    // turn the direction comes first and the step period second.
    for (const actions::VendorRequest& request : avrusb::requestsOf(report.invocation))
        report.transfers.push_back({request, 1, {0}});
    return report;
}

// Takes each turn case through speed and then through turn, so that the text, the JSON and the
// request value are all held against the same expected period and speed.
TEST(AvrusbReport, SpeedAnswersAsTheDialogForEachOfItsCases)
{
    for (const motortest::TurnCase& c : motortest::kTurnCases) {
        const Args args = {"--rpm",  std::to_string(c.rpm), "--steps", std::to_string(c.steps),
                           "--mode", kModes[c.mode]};
        SCOPED_TRACE(testing::Message()
                     << "rpm " << c.rpm << ", steps " << c.steps << ", mode " << c.mode);
        Args speed = {"speed"};
        speed.insert(speed.end(), args.begin(), args.end());
        Report report = reportOf(speed);
        const std::string text = avrusb::textOutput(report);
        // rfind with position 0 matches only at the very beginning, so this checks how the text
        // starts without fixing what follows the period.
        EXPECT_EQ(text.rfind("step period " + std::to_string(c.period), 0), 0u) << text;
        EXPECT_NE(text.find(std::string(", achievable speed ") + c.speed + " rpm\n"),
                  std::string::npos)
            << text;
        const std::string printed = avrusb::jsonOutput(report);
        jsontest::Value json = jsontest::parse(printed);
        EXPECT_EQ(json.at("stepPeriod").get<long long>(), c.period);
        EXPECT_TRUE(printedAs(printed, "achievableSpeed", c.speed)) << "the dialog's digits";
        // Limited means the period was cut to 65535, the largest 16-bit value. Where the speed or
        // the steps are 0 there is no longer period to cut, so such a case is not expected to be
        // limited.
        EXPECT_EQ(json.at("limited").get<bool>(), c.period == 65535 && c.rpm * c.steps != 0);

        // turn sends that period and shows the same speed.
        Args turn = {"turn", "right"};
        turn.insert(turn.end(), args.begin(), args.end());
        Report turned = sentReport(turn);
        // The second transfer is read by index below, so the test has to stop here if the count is
        // wrong.
        ASSERT_EQ(turned.transfers.size(), 2u);
        EXPECT_EQ(turned.transfers[1].request.value, c.period);
        EXPECT_EQ(avrusb::textOutput(turned), text);
    }
}

TEST(AvrusbReport, TextOfEachCommand)
{
    const std::pair<Args, const char*> cases[] = {
        {{"mode", "wave"}, ""},
        {{"stop"}, ""},
        {{"servo", "37"}, "servo value 2055\n"},
        {{"outputs", "A+", "B-"}, "pattern 9 (1001): A+ B-\n"},
        {{"outputs", "--pattern", "6"}, "pattern 6 (0110): A- B+\n"},
        {{"outputs"}, "pattern 0 (0000): all off\n"},
        {{"turn", "left", "--rpm", "0"},
         "step period 0 (the motor stands), achievable speed 0 rpm\n"},
        {{"turn", "left", "--rpm", "1", "--steps", "1"},
         "step period 65535 (limited from 600000), achievable speed 9.15541 rpm\n"},
        {{"send", "6", "1785"}, "reply byte 0\n"},
    };
    for (const auto& [args, text] : cases)
        EXPECT_EQ(avrusb::textOutput(sentReport(args)), text) << args[0];

    Report send = reportOf({"send", "0", "4660"});
    send.board = place();
    send.transfers.push_back({{0, 4660}, 2, {0x34, 0x12}});
    EXPECT_EQ(avrusb::textOutput(send), "reply of 2 bytes: 34 12\n");
    send.transfers[0] = {{0, 4660}, 0, {}};
    EXPECT_EQ(avrusb::textOutput(send), "reply of 0 bytes\n");

    Report echo = reportOf({"echo", "--count", "10"});
    echo.board = place();
    echo.echo = avrusb::EchoOutcome{10, {10, 2, 1}};
    EXPECT_EQ(avrusb::textOutput(echo),
              "echo: 10 of 10 values came back; 2 short replies, 1 failed transfers\n");
}

// Every command's object, through and failed, has the documented fields, in
// the table's order.
TEST(AvrusbReport, JsonOfEveryCommandHasTheDocumentedFields)
{
    for (const avrusb::CommandSpec& spec : avrusb::commandTable()) {
        if (spec.fields.empty())
            continue; // run and serve: their lines' objects
        const Args args = avrusbtest::wordsOf(spec.example);
        SCOPED_TRACE(spec.example);
        Report through = sentReport(args);
        if (spec.command == avrusb::Command::Echo)
            through.echo = avrusb::EchoOutcome{3, {3}};
        if (spec.command == avrusb::Command::List) {
            ListedDevice free;
            free.place = place();
            free.manufacturer.text = "simboard";
            free.product.text = "AVR USB";
            free.chosen = true;
            ListedDevice refused;
            refused.place = place(3, "1-2");
            refused.access = Access::Refused;
            refused.error = -EACCES;
            through.listed = {free, refused};
        }
        expectDocumentedFields(avrusb::jsonOutput(through), spec.name);
        EXPECT_TRUE(jsontest::parse(avrusb::jsonOutput(through)).at("ok").get<bool>());
        std::vector<std::string> fields = {"command", "ok", "status", "error"};
        fields.insert(fields.end(), spec.fields.begin(), spec.fields.end());
        EXPECT_EQ(avrusbtest::keysInOrder(avrusb::jsonOutput(through)), fields);

        Report failed = reportOf(args);
        failed.failure = avrusb::noBoard();
        expectDocumentedFields(avrusb::jsonOutput(failed), spec.name);
        jsontest::Value value = jsontest::parse(avrusb::jsonOutput(failed));
        EXPECT_FALSE(value.at("ok").get<bool>());
        EXPECT_EQ(value.at("status").get<long long>(), 3);
        EXPECT_EQ(value.at("error").at("cause").get<std::string>(), "no-board");
        EXPECT_EQ(avrusbtest::keysInOrder(avrusb::jsonOutput(failed)), fields);
    }

    Report timedOut = reportOf({"--timeout", "200", "turn", "left", "--rpm", "7"});
    timedOut.board = place();
    timedOut.transfers = {{{5, 1}, 1, {0}}, {{6, 1785}, -ETIMEDOUT, {}}};
    timedOut.failure = avrusb::firstTransferFailure(timedOut);
    expectDocumentedFields(avrusb::jsonOutput(timedOut), "turn");
    jsontest::Value requests = jsontest::parse(avrusb::jsonOutput(timedOut)).at("requests");
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests.at(0).at("received").get<long long>(), 1);
    EXPECT_TRUE(requests.at(1).at("received").is_null());
    EXPECT_EQ(requests.at(1).at("failure").get<std::string>(), "timed out after 200 ms");
    EXPECT_EQ(requests.at(1).at("errno").get<std::string>(), "ETIMEDOUT");

    Report mismatch = reportOf({"echo", "--count", "5", "--seed", "3"});
    mismatch.board = place();
    mismatch.echo = avrusb::EchoOutcome{5, {2, 1, 1, true, 0x1234, -EPIPE, 0x3412}};
    expectDocumentedFields(avrusb::jsonOutput(mismatch), "echo");
}

TEST(AvrusbReport, DeviceStringsAreUtf8InJsonAndEscapedForTheTerminal)
{
    Report report = reportOf({"list"});
    ListedDevice board;
    board.place = place();
    board.manufacturer.text = std::string("Zak?ad \xd3\x01\"\\x0a");
    board.product.error = -ETIMEDOUT;
    board.chosen = true;
    board.dialogs = true;
    report.listed = {board};
    jsontest::Value device = jsontest::parse(avrusb::jsonOutput(report)).at("devices").at(0);
    EXPECT_EQ(device.at("manufacturer").get<std::string>(), "Zak?ad \xc3\x93\x01\"\\x0a");
    EXPECT_TRUE(device.at("manufacturerFailure").is_null());
    EXPECT_TRUE(device.at("product").is_null());
    EXPECT_EQ(device.at("productFailure"), "timed out after 1000 ms")
        << "the reason beside the null";
    EXPECT_TRUE(device.at("chosen").get<bool>());
    EXPECT_EQ(jsontest::parse(avrusb::jsonOutput(report)).at("chosen").get<std::string>(), "1-1");

    // The quote and the backslash escaped: the device's own "\x0a" does not
    // read like the escaped control character before it.
    const std::string text = avrusb::textOutput(report);
    EXPECT_NE(
        text.find("\"Zak?ad \xc3\x93\\x01\\\"\\\\x0a\", (unreadable: timed out after 1000 ms)"),
        std::string::npos)
        << text;
    EXPECT_NE(text.find("take the board at port 1-1 (bus 1, device 2)"), std::string::npos);
}

// Checks the verdict of list on made-up devices. The chosen device decides, even when it is busy
// and another one is free. With none chosen, the last device in the list decides, as the two cases
// that begin with a refusal and end without a usable board show.
TEST(AvrusbReport, ListTellsWhatACommandWouldMeet)
{
    auto device = [](Access access, int error, bool chosen, int number) {
        ListedDevice d;
        // The port follows from the device number: device 2 is at port 1-1, device 3 at port 1-2.
        // The expected messages depend on it.
        d.place = place(number, "1-" + std::to_string(number - 1));
        d.access = access;
        d.error = error;
        d.chosen = chosen;
        return d;
    };
    struct Case {
        const char* what;
        std::vector<ListedDevice> listed;
        Status status;
        const char* message;
    };
    const Case cases[] = {
        {"no device", {}, Status::NoBoard, "no board"},
        {"one free", {device(Access::Ok, 0, true, 2)}, Status::Ok, ""},
        {"refused, then free",
         {device(Access::Refused, -EACCES, false, 2), device(Access::Ok, 0, true, 3)},
         Status::Ok,
         ""},
        {"the taken one busy",
         {device(Access::Busy, -EBUSY, true, 2), device(Access::Ok, 0, false, 3)},
         Status::Busy,
         "port 1-1 (bus 1, device 2) is busy"},
        {"all refused",
         {device(Access::Refused, -EACCES, false, 2), device(Access::Refused, -EACCES, false, 3)},
         Status::AccessRefused,
         "/dev/bus/usb/001/003 is refused"},
        {"refused, then gone",
         {device(Access::Refused, -EACCES, false, 2), device(Access::Gone, -ENODEV, false, 3)},
         Status::NoBoard,
         "went away"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::optional<Failure> failure = avrusb::listVerdict(c.listed);
        // No failure at all counts as Ok, so cases that succeed go through the same comparison.
        EXPECT_EQ(failure ? failure->status : Status::Ok, c.status);
        if (failure) {
            EXPECT_NE(failure->message.find(c.message), std::string::npos) << failure->message;
        }
    }
}

avrusb::NodeAccess access(const char* group, bool groupMayUse, bool inGroup, bool listed)
{
    // Marks the facts about the node as established. Cases that leave this argument out test the
    // general advice, which has to say USER where the name would be. inGroup false with
    // listedInGroup true is the case of a user added to the group after logging in.
    avrusb::NodeAccess node;
    node.known = true;
    node.group = group;
    node.groupMayUse = groupMayUse;
    node.inGroup = inGroup;
    node.listedInGroup = listed;
    node.user = "ala";
    return node;
}

TEST(AvrusbReport, EachFailureHasItsStatusAndSaysWhatToDo)
{
    EXPECT_FALSE(avrusb::echoFailure(place(), {10, 10}, 150)) << "every value came back";
    avrusb::DeviceChoice choice;
    choice.text = "1-3";
    struct Case {
        Failure failure;
        Status status;
        std::vector<const char*> says;
    };
    const Case cases[] = {
        {avrusb::noBoard(), Status::NoBoard, {"no board", "16c0:05dc", "plug it in"}},
        {avrusb::noBoardAt(choice), Status::NoBoard, {"--device 1-3", "avrusb list"}},
        {avrusb::notTheBoard(choice, 0x1d6b, 2), Status::NoBoard, {"1d6b:0002", "not the board"}},
        // Refused by the node's permissions: what helps depends on who may use it.
        {avrusb::cannotOpen(place(), EACCES, access("root", false, false, false)),
         Status::AccessRefused,
         {"/dev/bus/usb/001/002", "udev rule", "avrusb package", "unplug"}},
        {avrusb::cannotOpen(place(), EACCES, access("plugdev", true, false, false)),
         Status::AccessRefused,
         {"/dev/bus/usb/001/002", "for the group plugdev", "sudo adduser ala plugdev",
          "log in again", "desktop session"}},
        {avrusb::cannotOpen(place(), EACCES, access("plugdev", true, false, true)),
         Status::AccessRefused,
         {"ala was added to the group plugdev after this login", "log in again"}},
        {avrusb::cannotOpen(place(), EACCES),
         Status::AccessRefused,
         {"/dev/bus/usb/001/002", "desktop session", "sudo adduser USER plugdev", "avrusb package",
          "udev rule"}},
        {avrusb::cannotOpen(place(), EPERM),
         Status::AccessRefused,
         {"/dev/bus/usb/001/002", "EPERM", "container's device rules"}},
        {avrusb::cannotOpen(place(), EROFS), Status::AccessRefused, {"EROFS", "read-only"}},
        {avrusb::cannotOpen(place(), EBUSY),
         Status::Busy,
         {"busy", "close that program", "--device"}},
        {avrusb::cannotOpen(place(), ENODEV), Status::NoBoard, {"went away", "plug it in"}},
        {avrusb::cannotOpen(place(), ENXIO), Status::NoBoard, {"went away", "plug it in"}},
        {avrusb::cannotOpen(place(), EIO), Status::Failure, {"cannot open", "Input/output error"}},
        {avrusb::cannotOpen(place(), EMFILE),
         Status::Failure,
         {"cannot open", "Too many open files (EMFILE)", "ulimit -n"}},
        {avrusb::cannotOpen(place(), EINTR), Status::Failure, {"(EINTR)", "try again"}},
        {avrusb::libraryFailed("Other error"),
         Status::Failure,
         {"libusb-1.0 failed: Other error", "nothing was sent", "ulimit -n"}},
        {avrusb::transferFailed(place(), {{6, 1785}, -ETIMEDOUT, {}}, 200),
         Status::TransferFailed,
         {"request 6 (step period) value 1785", "port 1-1", "timed out after 200 ms"}},
        {avrusb::transferFailed(place(), {{9, 2055}, -EPIPE, {}}, 5000),
         Status::TransferFailed,
         {"request 9 (servo value) value 2055", "stalled", "refused the request"}},
        {avrusb::transferFailed(place(), {{5, 1}, -ENODEV, {}}, 5000),
         Status::TransferFailed,
         {"device gone", "unplugged"}},
        {avrusb::echoMismatch(place(), {10, 3, 0, 0, true, 0x4823, 2, 0x2348}, 5000),
         Status::EchoMismatch,
         {"value 3 of 10", "sent 0x4823", "got 0x2348 back in 2 bytes"}},
        // A failed transfer in the echo test is a failed transfer.
        {*avrusb::echoFailure(place(), {10, 1, 1, 1, true, 0x4823, -ETIMEDOUT, 0}, 150),
         Status::TransferFailed,
         {"echo test, value 1 of 10", "request 0 (echo) value 18467", "timed out after 150 ms"}},
        {*avrusb::echoFailure(place(), {10, 10, 2, 2, false}, 150),
         Status::TransferFailed,
         {"2 of 10 transfers", "port 1-1", "failed"}},
        {*avrusb::echoFailure(place(), {10, 3, 0, 0, true, 0x4823, 2, 0x2348}, 5000),
         Status::EchoMismatch,
         {"value 3 of 10"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failure.message);
        EXPECT_EQ(c.failure.status, c.status);
        for (const char* part : c.says)
            EXPECT_NE(c.failure.message.find(part), std::string::npos) << part;
        const std::string line = avrusb::errorLine(c.failure);
        EXPECT_EQ(line.rfind("avrusb: ", 0), 0u);
        EXPECT_EQ(line.find('\n'), line.size() - 1) << "one line";
        EXPECT_EQ(line.find("666"), std::string::npos) << "never a world-writable mode";
    }
}

// Every errno by the C library's own name, not only those a table lists.
TEST(AvrusbReport, ErrnoNamesAreTheCLibrarys)
{
    // A number that the C library has no name for is printed as E and the number, as 4000 shows.
    const std::pair<int, const char*> names[] = {
        {EPERM, "EPERM"},   {ETIMEDOUT, "ETIMEDOUT"}, {EPIPE, "EPIPE"},
        {ENODEV, "ENODEV"}, {EMFILE, "EMFILE"},       {EROFS, "EROFS"},
        {ENXIO, "ENXIO"},   {EHOSTDOWN, "EHOSTDOWN"}, {4000, "E4000"},
    };
    // Negated because errnoName takes errors in the form transfers carry them.
    for (const auto& [error, name] : names)
        EXPECT_EQ(avrusb::errnoName(-error), name);
}

TEST(AvrusbReport, ExitStatusesAreThoseDocumented)
{
    const std::pair<Status, int> statuses[] = {{Status::Ok, 0},
                                               {Status::Failure, 1},
                                               {Status::Usage, 2},
                                               {Status::NoBoard, 3},
                                               {Status::AccessRefused, 4},
                                               {Status::Busy, 5},
                                               {Status::TransferFailed, 6},
                                               {Status::EchoMismatch, 7}};
    // The report's failure alone sets the exit status here, so Ok is tested by leaving the failure
    // out. The numbers are written out so that a reordered Status enumeration fails the test.
    for (const auto& [status, number] : statuses) {
        Report report = reportOf({"stop"});
        if (status != Status::Ok)
            report.failure = Failure{status, "x"};
        EXPECT_EQ(static_cast<int>(avrusb::exitStatus(report)), number);
    }
    // An empty table of documented fields would fail here.
    EXPECT_EQ(documented().count("every command"), 1u) << "the manual page was read";
}

} // namespace
