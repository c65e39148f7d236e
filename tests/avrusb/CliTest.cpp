// avrusb's command line: what each accepted command line sends, and every
// refused one with its message. Nothing here needs a board.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Cli.h"
#include "CommandTable.h"
#include "Protocol.h"
#include "TableFiles.h"

namespace actions {

// Shown as "{request, value}" in failure messages.
void PrintTo(const VendorRequest& r, std::ostream* os)
{
    *os << "{" << r.request << ", " << r.value << "}";
}

} // namespace actions

namespace {

using actions::VendorRequest;
using avrusb::Command;
using avrusb::DeviceChoice;
using avrusb::Invocation;
using avrusb::parseCommandLine;
using avrusb::UsageError;
using Args = std::vector<std::string>;

// Renders a command line for SCOPED_TRACE, so that a failure names the table row it came from.
// Each argument is put in single quotes, which keeps empty arguments and those with spaces
// visible: {"--rpm", ""} becomes '--rpm' ''.
std::string joined(const Args& args)
{
    std::string text;
    // An empty `text` marks the first argument. This holds even when that argument is itself
    // empty, because its two quotes are already in `text` when the second one is added.
    for (const std::string& arg : args)
        text += (text.empty() ? "" : " ") + ("'" + arg + "'");
    return text;
}

// One accepted command line. A turn's period is 600000 / (rpm * steps), rounded down: 7 rpm at the
// default 48 steps gives 600000 / 336 = 1785. Wave mode halves it (892) while half mode leaves it
// alone, the result is capped at 65535 (1 rpm, 1 step), and a zero rpm or step count gives 0. A
// servo position p becomes 1500 + 15 * p, so 37 gives 2055. Output names add up as bits, A+ 8, B+
// 4, A- 2 and B- 1, so B- with A+ is 9 in either order.
struct Accepted {
    // The words after the program name. The rows cover options before and after the command,
    // "--name value" and "--name=value", and "--", after which a word such as "--help" is a plain
    // argument.
    Args args;
    // Help and Version win over a command on the same line, and --help also over an unknown option
    // that follows it: "stop --help --bogus" is Help, not a refusal.
    Command command;
    // The {request, value} pairs in sending order; for a turn the direction (5) comes before the
    // period (6). The list is empty for commands with no request known from the command line
    // alone: echo does talk to the board, but its values are not listed here, while speed only
    // calculates.
    std::vector<VendorRequest> sent;
};

// clang-format off
const Accepted kAccepted[] = {
    {{"mode", "full"}, Command::Mode, {{4, 0}}},
    {{"mode", "half"}, Command::Mode, {{4, 1}}},
    {{"mode", "wave"}, Command::Mode, {{4, 2}}},
    {{"turn", "right", "--rpm", "7"}, Command::Turn, {{5, 0}, {6, 1785}}},
    {{"turn", "left", "--rpm=7", "--steps", "48"}, Command::Turn, {{5, 1}, {6, 1785}}},
    {{"--mode", "wave", "turn", "left", "--rpm", "7"}, Command::Turn, {{5, 1}, {6, 892}}},
    {{"turn", "right", "--rpm", "7", "--mode", "half"}, Command::Turn, {{5, 0}, {6, 1785}}},
    {{"turn", "right", "--rpm", "0", "--steps", "0"}, Command::Turn, {{5, 0}, {6, 0}}},
    {{"turn", "left", "--rpm", "7", "--steps", "0"}, Command::Turn, {{5, 1}, {6, 0}}},
    {{"turn", "right", "--rpm", "1", "--steps", "1"}, Command::Turn, {{5, 0}, {6, 65535}}},
    {{"turn", "right", "--rpm", "100", "--steps", "100", "--mode", "wave"}, Command::Turn, {{5, 0}, {6, 30}}},
    {{"stop"}, Command::Stop, {{6, 0}}},
    {{"servo", "0"}, Command::Servo, {{9, 1500}}},
    {{"servo", "37"}, Command::Servo, {{9, 2055}}},
    {{"servo", "100"}, Command::Servo, {{9, 3000}}},
    {{"outputs"}, Command::Outputs, {{1, 0}}},
    {{"outputs", "A+"}, Command::Outputs, {{1, 8}}},
    {{"outputs", "B+"}, Command::Outputs, {{1, 4}}},
    {{"outputs", "A-"}, Command::Outputs, {{1, 2}}},
    {{"outputs", "b-"}, Command::Outputs, {{1, 1}}},
    {{"outputs", "B-", "A+"}, Command::Outputs, {{1, 9}}},
    {{"outputs", "A+", "A-", "B+", "B-"}, Command::Outputs, {{1, 15}}},
    {{"outputs", "--pattern", "6"}, Command::Outputs, {{1, 6}}},
    {{"outputs", "--pattern=0"}, Command::Outputs, {{1, 0}}},
    {{"send", "6", "1785"}, Command::Send, {{6, 1785}}},
    {{"send", "0", "0"}, Command::Send, {{0, 0}}},
    {{"send", "255", "65535"}, Command::Send, {{255, 65535}}},
    {{"list"}, Command::List, {}},
    {{"echo", "--count", "3"}, Command::Echo, {}},
    {{"speed", "--rpm", "7"}, Command::Speed, {}},
    {{"--json", "--device", "1-1", "--timeout", "200", "stop"}, Command::Stop, {{6, 0}}},
    {{"stop", "--help", "--bogus"}, Command::Help, {}},
    {{"-h"}, Command::Help, {}},
    {{"--version", "stop"}, Command::Version, {}},
    {{"wait", "250"}, Command::Wait, {}},
    {{"run", "-"}, Command::Run, {}},
    {{"--wait", "5", "--json", "serve"}, Command::Serve, {}},
    {{"stop", "--"}, Command::Stop, {{6, 0}}},
    {{"--", "servo", "37"}, Command::Servo, {{9, 2055}}},
    {{"send", "--", "6", "1785"}, Command::Send, {{6, 1785}}},
    {{"run", "--", "--help"}, Command::Run, {}},
};
// clang-format on

TEST(AvrusbCommandLine, EachCommandSendsWhatTheDialogWould)
{
    // Nothing here catches UsageError, so a row that is wrongly refused ends the whole test and
    // the rows after it are not tried.
    for (const Accepted& c : kAccepted) {
        SCOPED_TRACE(joined(c.args));
        Invocation invocation = parseCommandLine(c.args);
        EXPECT_EQ(invocation.command, c.command);
        // Vectors compare element by element, so a missing, additional or reordered request fails
        // as well as a wrong value.
        EXPECT_EQ(avrusb::requestsOf(invocation), c.sent);
    }
}

TEST(AvrusbCommandLine, OptionsAndTheirDefaults)
{
    Invocation plain = parseCommandLine({"turn", "right", "--rpm", "7"});
    EXPECT_FALSE(plain.json);
    EXPECT_EQ(plain.timeoutMs, 5000);
    EXPECT_EQ(plain.steps, 48);
    EXPECT_EQ(plain.mode, protocol::kModeFull);
    EXPECT_EQ(plain.device.kind, DeviceChoice::Kind::First);

    Invocation echo = parseCommandLine({"echo"});
    EXPECT_EQ(echo.echoCount, 100);
    EXPECT_FALSE(echo.seeded);
    Invocation seeded = parseCommandLine({"echo", "--seed", "4294967295", "--count=1000000"});
    EXPECT_TRUE(seeded.seeded);
    EXPECT_EQ(seeded.seed, 4294967295u);
    EXPECT_EQ(seeded.echoCount, 1000000);

    EXPECT_EQ(plain.waitSeconds, 0);
    EXPECT_FALSE(plain.verbose);

    Invocation all = parseCommandLine(
        {"stop", "--json", "--timeout=600000", "--device=001:005", "--wait", "86400", "--verbose"});
    EXPECT_TRUE(all.json);
    EXPECT_TRUE(all.verbose);
    EXPECT_EQ(all.waitSeconds, 86400);
    EXPECT_EQ(all.timeoutMs, 600000);
    EXPECT_EQ(all.device.kind, DeviceChoice::Kind::BusDevice);
    EXPECT_EQ(all.device.bus, 1);
    EXPECT_EQ(all.device.device, 5);
    EXPECT_EQ(all.device.text, "001:005");

    EXPECT_FALSE(parseCommandLine({"serve"}).stopAtEnd);
    EXPECT_TRUE(parseCommandLine({"--stop-at-end", "serve"}).stopAtEnd);
    EXPECT_TRUE(parseCommandLine({"run", "-", "--stop-at-end"}).stopAtEnd);
}

// Unlike `text` in the bus and device form, `port` is rebuilt from the parsed numbers, so
// different spellings of one path give the same string.
TEST(AvrusbCommandLine, DeviceByPortPathIsWrittenFromItsNumbers)
{
    // "1-02.03" comes out as "1-2.3". The third case has the largest bus number together with
    // seven ports, the most a path may have; eight are refused.
    const std::pair<const char*, const char*> cases[] = {{"1-2.3", "1-2.3"},
                                                         {"1-02.03", "1-2.3"},
                                                         {"255-1.2.3.4.5.6.7", "255-1.2.3.4.5.6.7"},
                                                         {"3-1", "3-1"}};
    for (const auto& [given, port] : cases) {
        Invocation invocation = parseCommandLine({"stop", "--device", given});
        EXPECT_EQ(invocation.device.kind, DeviceChoice::Kind::Port) << given;
        EXPECT_EQ(invocation.device.port, port) << given;
    }
}

// One refused command line. An option that needs a value takes the next word, even one that looks
// like a command or a negative number: "--timeout stop" complains about the number "stop", and
// "--wait -1" about its range. Only "--" is not taken, so "--timeout -- stop" lacks a value.
struct Refused {
    // Some rows hold control characters, quotes or backslashes, which the message must show
    // escaped: a real newline in the argument appears as the two characters \n.
    Args args;
    // It is searched for as a substring, so a row may leave out the start of a long message, but
    // an empty text would match any message.
    const char* message; // a part of what() that names the fault
};

// clang-format off
const Refused kRefused[] = {
    {{}, "no command given"},
    {{"fly"}, "unknown command \"fly\""},
    {{"--json"}, "no command given"},
    {{"stop", "--fast"}, "unknown option \"--fast\""},
    {{"stop", "-x"}, "unknown option \"-x\""},
    {{"stop", "--rpm", "7"}, "stop takes no --rpm"},
    {{"list", "--count", "2"}, "list takes no --count"},
    {{"list", "extra"}, "list takes no arguments, not also \"extra\""},
    {{"stop", "--json=1"}, "--json takes no value"},
    {{"--help=1"}, "--help takes no value"},
    {{"stop", "--version=2"}, "--version takes no value"},
    {{"--timeout", "stop"}, "--timeout is a whole number from 1 to 600000, not \"stop\""},
    {{"--timeout", "--", "stop"}, "--timeout needs a value"},
    {{"stop", "--", "--json"}, "stop takes no arguments, not also \"--json\""},
    {{"servo", "5\nx"}, "not \"5\\nx\""},
    {{"servo", "\"\\\x01"}, "not \"\\\"\\\\\\x01\""},
    {{"--wait", "86401", "stop"}, "--wait (seconds) is a whole number from 0 to 86400"},
    {{"--wait", "-1", "stop"}, "--wait (seconds) is a whole number from 0 to 86400"},
    {{"--verbose=yes", "stop"}, "--verbose takes no value"},
    {{"wait"}, "wait needs a pause in milliseconds"},
    {{"wait", "600001"}, "the pause (wait MS) is a whole number from 0 to 600000"},
    {{"run"}, "run needs a file, or - for standard input"},
    {{"run", "a", "b"}, "not also \"b\""},
    {{"serve", "now"}, "serve takes no arguments"},
    {{"stop", "--timeout"}, "--timeout needs a value"},
    {{"stop", "--timeout", "0"}, "--timeout is a whole number from 1 to 600000, not \"0\""},
    {{"stop", "--timeout", "5s"}, "--timeout is a whole number from 1 to 600000, not \"5s\""},
    {{"mode"}, "mode needs a mode: full, half or wave"},
    {{"mode", "fast"}, "the mode is full, half or wave, not \"fast\""},
    {{"mode", "2"}, "the mode is full, half or wave, not \"2\""},
    {{"mode", "full", "half"}, "not also \"half\""},
    {{"turn", "--rpm", "7"}, "turn needs a direction: left or right"},
    {{"turn", "up", "--rpm", "7"}, "the direction is left or right, not \"up\""},
    {{"turn", "right"}, "turn needs --rpm N"},
    {{"turn", "right", "--rpm"}, "--rpm needs a value"},
    {{"turn", "right", "--rpm", "12ab"}, "--rpm is a whole number from 0 to 100, not \"12ab\""},
    {{"turn", "right", "--rpm", ""}, "--rpm is a whole number from 0 to 100, not \"\""},
    {{"turn", "right", "--rpm", "-1"}, "--rpm is a whole number from 0 to 100, not \"-1\""},
    {{"turn", "right", "--rpm", "+7"}, "--rpm is a whole number from 0 to 100, not \"+7\""},
    {{"turn", "right", "--rpm", " 7"}, "--rpm is a whole number from 0 to 100, not \" 7\""},
    {{"turn", "right", "--rpm", "0x10"}, "--rpm is a whole number from 0 to 100, not \"0x10\""},
    {{"turn", "right", "--rpm", "101"}, "--rpm is a whole number from 0 to 100, not \"101\""},
    {{"turn", "right", "--rpm", "99999999999999999999"}, "from 0 to 100, not \"99999999999999999999\""},
    {{"turn", "right", "--rpm", "7", "--rpm", "8"}, "--rpm is given twice"},
    {{"turn", "right", "--rpm", "7", "--steps", "101"}, "--steps is a whole number from 0 to 100"},
    {{"turn", "right", "--rpm", "7", "--mode", "fast"}, "--mode is full, half or wave, not \"fast\""},
    {{"speed"}, "speed needs --rpm N"},
    {{"speed", "--rpm", "7", "left"}, "speed takes no arguments, not also \"left\""},
    {{"servo"}, "servo needs a slider position from 0 to 100"},
    {{"servo", "101"}, "the servo position is a whole number from 0 to 100, not \"101\""},
    {{"servo", "-1"}, "the servo position is a whole number from 0 to 100, not \"-1\""},
    {{"servo", "1.5"}, "not \"1.5\""},
    {{"servo", "1", "2"}, "not also \"2\""},
    {{"outputs", "C+"}, "outputs are named A+, A-, B+ and B-, not \"C+\""},
    {{"outputs", "A+", "a+"}, "output A+ is named twice"},
    {{"outputs", "A+", "--pattern", "8"}, "either names or --pattern, not both"},
    {{"outputs", "--pattern", "16"}, "--pattern is a whole number from 0 to 15, not \"16\""},
    {{"echo", "--count", "0"}, "--count is a whole number from 1 to 1000000, not \"0\""},
    {{"echo", "--seed", "-1"}, "--seed is a whole number from 0 to 4294967295, not \"-1\""},
    {{"send", "6"}, "send needs a request number and a value"},
    {{"send", "256", "0"}, "the request is a whole number from 0 to 255, not \"256\""},
    {{"send", "6", "65536"}, "the value is a whole number from 0 to 65535, not \"65536\""},
    {{"send", "6", "-1"}, "the value is a whole number from 0 to 65535, not \"-1\""},
    {{"stop", "--device", "1"}, "--device is BUS:DEVICE (\"1:5\") or a port path (\"1-2.3\"), not \"1\""},
    {{"stop", "--device", ""}, "--device is BUS:DEVICE"},
    {{"stop", "--device", "1:"}, "--device is BUS:DEVICE"},
    {{"stop", "--device", "0:1"}, "the bus number of --device is a whole number from 1 to 255, not \"0\""},
    {{"stop", "--device", "1:128"}, "the device number of --device is a whole number from 1 to 127"},
    {{"stop", "--device", "1-"}, "--device is BUS:DEVICE"},
    {{"stop", "--device", "1-2..3"}, "--device is BUS:DEVICE"},
    {{"stop", "--device", "a-1"}, "--device is BUS:DEVICE"},
    {{"stop", "--device", "1-0"}, "a port number is a whole number from 1 to 255, not \"0\""},
    {{"stop", "--device", "1-1.1.1.1.1.1.1.1"}, "at most 7 ports"},
    {{"--stop-at-end", "stop"}, "--stop-at-end is for run and serve alone, not for stop"},
    {{"servo", "5", "--stop-at-end"}, "--stop-at-end is for run and serve alone, not for servo"},
    {{"--stop-at-end", "list"}, "--stop-at-end is for run and serve alone, not for list"},
    {{"--stop-at-end=1", "serve"}, "--stop-at-end takes no value"},
};
// clang-format on

TEST(AvrusbCommandLine, RefusesWhatItCannotCarryOutAndSaysWhy)
{
    for (const Refused& c : kRefused) {
        SCOPED_TRACE(joined(c.args));
        try {
            // The result is dropped because only the throw matters; getting past this call means
            // that the line was accepted, which is the failure.
            parseCommandLine(c.args);
            ADD_FAILURE() << "accepted";
        } catch (const UsageError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
            // Messages quote what the user typed, so an argument with a newline, such as "5\nx",
            // would split the message in two if it were not escaped.
            EXPECT_EQ(std::string(e.what()).find('\n'), std::string::npos) << "one line";
        }
    }
}

// Calls the number parser directly; the last argument is the name to use in its message. Both ends
// of the range are accepted.
TEST(AvrusbCommandLine, NumbersAreWholeDecimalNumbersInTheirRange)
{
    EXPECT_EQ(avrusb::parseNumber("0", 0, 5, "n"), 0);
    EXPECT_EQ(avrusb::parseNumber("5", 0, 5, "n"), 5);
    EXPECT_EQ(avrusb::parseNumber("007", 0, 10, "n"), 7);
    // The text has 25 digits but its value is 12, so a limit on the length of the text would
    // wrongly refuse it.
    EXPECT_EQ(avrusb::parseNumber("0000000000000000000000012", 0, 100, "n"), 12)
        << "leading zeros do not count towards an overflow";
    // The bound is a long long because 4294967295 does not fit a signed 32-bit int.
    EXPECT_EQ(avrusb::parseNumber("4294967295", 0, 4294967295LL, "n"), 4294967295LL);
    // "6" is well formed and only out of range. The others fail on their form, even where the
    // value would fit: "-0" has a sign, "5 " a trailing space, and one is a digit outside ASCII.
    for (const char* text : {"", "-0", "6", "1e2", "٣", "5 ", "0x1"})
        EXPECT_THROW(avrusb::parseNumber(text, 0, 5, "n"), UsageError) << text;
}

// A script line: the words of a command line without the global options,
// which it takes from the command line.
TEST(AvrusbCommandLine, ScriptLinesTakeTheGlobalOptionsFromTheCommandLine)
{
    Invocation globals =
        parseCommandLine({"--json", "--timeout", "300", "--device", "1-2", "serve"});
    for (const char* blank : {"", "   ", "\t \t", "# comment", "  # servo 5"})
        EXPECT_FALSE(avrusb::parseScriptLine(blank, globals)) << "'" << blank << "'";
    std::optional<Invocation> line = avrusb::parseScriptLine("\tturn  left --rpm 7# go", globals);
    ASSERT_TRUE(line);
    EXPECT_EQ(line->command, Command::Turn);
    EXPECT_EQ(avrusb::requestsOf(*line), (std::vector<VendorRequest>{{5, 1}, {6, 1785}}));
    EXPECT_TRUE(line->json);
    EXPECT_EQ(line->timeoutMs, 300);
    EXPECT_EQ(line->device.port, "1-2");
    std::optional<Invocation> pause = avrusb::parseScriptLine("wait 600000", globals);
    ASSERT_TRUE(pause);
    EXPECT_EQ(pause->pauseMs, 600000);
    EXPECT_EQ(avrusb::commandNamed("servo 500"), "servo");
    EXPECT_EQ(avrusb::commandNamed("--json stop"), "");
    EXPECT_EQ(avrusb::commandNamed("fly"), "");
    // What is not allowed in a script says what to do instead.
    for (const auto& [text, message] :
         {std::pair{"--help", "--help is not allowed in a script; run avrusb --help itself to see "
                              "the commands"},
          std::pair{"-h", "-h is not allowed in a script; run avrusb --help itself to see the "
                          "commands"},
          std::pair{"--version", "--version is not allowed in a script; run avrusb --version "
                                 "itself"},
          std::pair{"stop --stop-at-end",
                    "--stop-at-end is not allowed in a script; give it before run or serve"}}) {
        try {
            avrusb::parseScriptLine(text, globals);
            ADD_FAILURE() << text << " accepted";
        } catch (const UsageError& e) {
            EXPECT_EQ(std::string(e.what()), message);
        }
    }
}

TEST(AvrusbCommandLine, HelpNamesEveryCommandOptionAndExitStatus)
{
    const std::string help = avrusb::helpText();
    for (const avrusb::CommandSpec& spec : avrusb::commandTable())
        EXPECT_NE(help.find("\n  " + avrusb::synopsis(spec) + "\n"), std::string::npos)
            << spec.name;
    for (const avrusb::Argument& option : avrusb::optionTable())
        EXPECT_NE(help.find(std::string("--") + option.name), std::string::npos) << option.name;
    for (const char* status : {"0 done", "2 usage", "3 no board", "4 access refused",
                               "5 board busy", "6 transfer failed", "7 echo mismatch"})
        EXPECT_NE(help.find(status), std::string::npos) << status;
    EXPECT_EQ(help.find("666"), std::string::npos) << "never a world-writable mode";
    EXPECT_EQ(help.find('{'), std::string::npos) << "every placeholder filled in";
    for (const std::string& line : avrusbtest::linesOf(help))
        EXPECT_LE(line.size(), 80u) << line;
}

// The shortest command line of a command: the first choice or the lowest
// number of each operand and the lowest value of each option it needs, but
// of `except`.
Args shortestLine(const avrusb::CommandSpec& spec, const std::string& except = {})
{
    Args args = {spec.name};
    for (const avrusb::Argument& operand : spec.operands) {
        if (operand.kind == avrusb::ValueKind::Word)
            args.emplace_back(operand.choices.front().word);
        else if (operand.kind == avrusb::ValueKind::Number)
            args.push_back(std::to_string(operand.low));
        else if (operand.kind == avrusb::ValueKind::Text)
            args.emplace_back("-");
    }
    for (const char* name : spec.required) {
        if (name != except)
            args.push_back(std::string("--") + name + "=" +
                           std::to_string(avrusb::findOption(name)->low));
    }
    return args;
}

// Each command's example and shortest line are read as that command, and
// each range of the table is what the parser holds its argument to.
TEST(AvrusbCommandLine, EveryRangeOfTheTableIsHeld)
{
    for (const avrusb::CommandSpec& spec : avrusb::commandTable()) {
        EXPECT_EQ(parseCommandLine(avrusbtest::wordsOf(spec.example)).command, spec.command)
            << spec.example;
        EXPECT_EQ(parseCommandLine(shortestLine(spec)).command, spec.command) << spec.name;
        for (std::size_t i = 0; i < spec.operands.size(); ++i) {
            const avrusb::Argument& operand = spec.operands[i];
            if (operand.kind != avrusb::ValueKind::Number)
                continue;
            for (long long outside : {operand.low - 1, operand.high + 1}) {
                Args args = shortestLine(spec);
                args[1 + i] = std::to_string(outside);
                EXPECT_THROW(parseCommandLine(args), UsageError) << spec.name << " " << outside;
            }
        }
    }
    for (const avrusb::Argument& option : avrusb::optionTable()) {
        if (option.kind != avrusb::ValueKind::Number)
            continue;
        const avrusb::CommandSpec* user = avrusb::findCommand("stop");
        for (const avrusb::CommandSpec& spec : avrusb::commandTable()) {
            if (std::find(spec.options.begin(), spec.options.end(), std::string(option.name)) !=
                spec.options.end())
                user = &spec;
        }
        for (long long outside : {option.low - 1, option.high + 1}) {
            Args args = shortestLine(*user, option.name);
            args.push_back(std::string("--") + option.name + "=" + std::to_string(outside));
            try {
                parseCommandLine(args);
                ADD_FAILURE() << option.name << " took " << outside;
            } catch (const UsageError& e) {
                EXPECT_NE(std::string(e.what()).find(std::to_string(option.low) + " to " +
                                                     std::to_string(option.high)),
                          std::string::npos)
                    << e.what();
            }
        }
    }
}

TEST(AvrusbCommandLine, MqttIsHandedOnWithEveryOtherWord)
{
    using Found = std::optional<Args>;
    const std::pair<Args, Found> cases[] = {
        {{"mqtt"}, Args{}},
        {{"mqtt", "--broker", "b", "--name", "k"}, Args{"--broker", "b", "--name", "k"}},
        {{"--device", "1-2", "mqtt", "--check"}, Args{"--device", "1-2", "--check"}},
        {{"--timeout=300", "--verbose", "mqtt"}, Args{"--timeout=300", "--verbose"}},
        {{"--", "mqtt", "--help"}, Args{"--help"}},
        {{"--device", "mqtt", "stop"}, std::nullopt}, // "mqtt" is the device's value
        {{"stop", "mqtt"}, std::nullopt},
        {{"--help"}, std::nullopt},
        {{}, std::nullopt},
    };
    for (const auto& [args, found] : cases)
        EXPECT_EQ(avrusb::mqttArguments(args), found) << joined(args);
}

} // namespace
