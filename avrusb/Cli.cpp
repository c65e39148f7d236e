#include "Cli.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>
#include <optional>

#include "Json.h"
#include "Numbers.h"
#include "Outputs.h"
#include "Protocol.h"

namespace avrusb {
namespace {

// One command: its name, the options it takes beyond the global ones, and
// its line in the help.
struct CommandSpec {
    Command command;
    const char* name;
    std::vector<std::string> options;
    const char* synopsis;
    const char* summary;
};

const std::vector<CommandSpec>& commands()
{
    static const std::vector<CommandSpec> table = {
        {Command::List, "list", {}, "list", "every device with the board's IDs and its access"},
        {Command::Mode, "mode", {}, "mode full|half|wave", "choose the stepping mode (request 4)"},
        {Command::Turn,
         "turn",
         {"rpm", "steps", "mode"},
         "turn left|right --rpm N [--steps N] [--mode M]",
         "turn at N revolutions per minute (requests 5 and 6)"},
        {Command::Stop, "stop", {}, "stop", "stop the motor (request 6 with 0)"},
        {Command::Servo, "servo", {}, "servo P", "move the servo to slider position P (request 9)"},
        {Command::Outputs,
         "outputs",
         {"pattern"},
         "outputs [A+] [A-] [B+] [B-] | --pattern N",
         "switch on the outputs named, the others off (request 1)"},
        {Command::Echo,
         "echo",
         {"count", "seed"},
         "echo [--count N] [--seed S]",
         "run the echo test (request 0)"},
        {Command::Send, "send", {}, "send REQUEST VALUE", "send one raw vendor request"},
        {Command::Speed,
         "speed",
         {"rpm", "steps", "mode"},
         "speed --rpm N [--steps N] [--mode M]",
         "show the step period and the achievable speed; no board needed"},
        {Command::Wait, "wait", {}, "wait MS", "pause for MS milliseconds (0 to 600000)"},
        {Command::Run,
         "run",
         {},
         "run FILE",
         "carry out the commands of FILE (- for standard input), one a line,\n"
         "      the board opened and claimed once"},
        {Command::Serve,
         "serve",
         {},
         "serve",
         "answer commands from standard input, one a line, with one JSON object\n"
         "      each; the board stays open between lines"},
    };
    return table;
}

const std::vector<std::string> kGlobalOptions = {"device", "json", "timeout", "wait", "verbose"};
const std::vector<std::string> kFlags = {"json", "verbose", "help", "version"};

bool contains(const std::vector<std::string>& list, const std::string& item)
{
    return std::find(list.begin(), list.end(), item) != list.end();
}

bool allDigits(const std::string& text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return std::isdigit(static_cast<unsigned char>(c)) != 0;
    });
}

int parseMode(const std::string& text, const std::string& what)
{
    for (int mode : {protocol::kModeFull, protocol::kModeHalf, protocol::kModeWave}) {
        if (text == modeName(mode))
            return mode;
    }
    throw UsageError(what + " is full, half or wave, not " + quoted(text));
}

// Splits "A.B.C" at the dots; every part must be a number within range.
std::vector<int> portNumbers(const std::string& text, const std::string& what)
{
    std::vector<int> numbers;
    std::size_t start = 0;
    for (;;) {
        std::size_t dot = text.find('.', start);
        std::string part = text.substr(start, dot == std::string::npos ? dot : dot - start);
        if (!allDigits(part))
            throw UsageError(what);
        numbers.push_back(static_cast<int>(parseNumber(part, 1, 255, "a port number")));
        if (dot == std::string::npos)
            return numbers;
        start = dot + 1;
    }
}

DeviceChoice parseDevice(const std::string& text)
{
    const std::string form = "--device is BUS:DEVICE (\"1:5\") or a port path (\"1-2.3\"), not " +
                             quoted(text) + "; avrusb list shows them";
    DeviceChoice choice;
    choice.text = text;
    if (std::size_t colon = text.find(':'); colon != std::string::npos) {
        std::string bus = text.substr(0, colon);
        std::string device = text.substr(colon + 1);
        if (!allDigits(bus) || !allDigits(device))
            throw UsageError(form);
        choice.kind = DeviceChoice::Kind::BusDevice;
        choice.bus = static_cast<int>(parseNumber(bus, 1, 255, "the bus number of --device"));
        choice.device =
            static_cast<int>(parseNumber(device, 1, 127, "the device number of --device"));
        return choice;
    }
    std::size_t dash = text.find('-');
    if (dash == std::string::npos || !allDigits(text.substr(0, dash)))
        throw UsageError(form);
    choice.kind = DeviceChoice::Kind::Port;
    choice.bus =
        static_cast<int>(parseNumber(text.substr(0, dash), 1, 255, "the bus number of --device"));
    std::vector<int> ports = portNumbers(text.substr(dash + 1), form);
    if (ports.size() > 7)
        throw UsageError("--device: a port path has at most 7 ports, not " + quoted(text));
    // Written again from the numbers, so that "1-02" names the port "1-2".
    choice.port = std::to_string(choice.bus);
    for (std::size_t i = 0; i < ports.size(); ++i)
        choice.port += (i == 0 ? "-" : ".") + std::to_string(ports[i]);
    return choice;
}

int parseOutputs(const std::vector<std::string>& names)
{
    const std::pair<const char*, int> known[] = {{"A+", outputs::kBitAPlus},
                                                 {"A-", outputs::kBitAMinus},
                                                 {"B+", outputs::kBitBPlus},
                                                 {"B-", outputs::kBitBMinus}};
    int pattern = 0;
    for (const std::string& name : names) {
        std::string upper = name;
        std::transform(upper.begin(), upper.end(), upper.begin(),
                       [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
        auto found = std::find_if(std::begin(known), std::end(known),
                                  [&](const auto& entry) { return upper == entry.first; });
        if (found == std::end(known))
            throw UsageError("outputs are named A+, A-, B+ and B-, not " + quoted(name));
        if ((pattern & found->second) != 0)
            throw UsageError("output " + upper + " is named twice");
        pattern |= found->second;
    }
    return pattern;
}

void expectOperands(const CommandSpec& spec, const std::vector<std::string>& operands,
                    std::size_t count, const std::string& what)
{
    if (operands.size() < count)
        throw UsageError(std::string(spec.name) + " needs " + what + " (" + spec.synopsis + ")");
    if (operands.size() > count)
        throw UsageError(std::string(spec.name) + " takes " + (count == 0 ? "no arguments" : what) +
                         ", not also " + quoted(operands[count]));
}

} // namespace

std::string quoted(const std::string& text)
{
    return quote(text, [](unsigned char byte) {
        char escaped[8] = "";
        if (byte == '\t')
            std::snprintf(escaped, sizeof escaped, "\\t");
        else if (byte < 0x20 || byte == 0x7F)
            std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
        return std::string(escaped);
    });
}

long long parseNumber(const std::string& text, long long low, long long high,
                      const std::string& what)
{
    if (std::optional<long long> value = numbers::parseWhole(text, low, high))
        return *value;
    throw UsageError(what + " is a whole number from " + std::to_string(low) + " to " +
                     std::to_string(high) + ", not " + quoted(text));
}

const char* commandName(Command command)
{
    for (const CommandSpec& spec : commands()) {
        if (spec.command == command)
            return spec.name;
    }
    return command == Command::Help ? "help" : "version";
}

int stringTimeoutMs(const Invocation& invocation)
{
    return invocation.timeoutGiven ? invocation.timeoutMs : protocol::kStringTimeoutMs;
}

bool needsBoard(Command command)
{
    switch (command) {
    case Command::Speed:
    case Command::Wait:
    case Command::Run:
    case Command::Serve:
    case Command::Help:
    case Command::Version:
        return false;
    default:
        return true;
    }
}

const char* modeName(int mode)
{
    switch (mode) {
    case protocol::kModeHalf:
        return "half";
    case protocol::kModeWave:
        return "wave";
    default:
        return "full";
    }
}

std::vector<actions::VendorRequest> requestsOf(const Invocation& invocation)
{
    switch (invocation.command) {
    case Command::Mode:
        return {actions::selectMode(invocation.mode)};
    case Command::Turn:
        return actions::turn(invocation.direction, invocation.rpm, invocation.steps,
                             invocation.mode);
    case Command::Stop:
        return {actions::stop()};
    case Command::Servo:
        return {actions::moveServo(invocation.servoPosition)};
    case Command::Outputs:
        return {actions::setOutputs(outputs::fromPattern(invocation.pattern))};
    case Command::Send:
        return {{invocation.request, invocation.value}};
    default:
        return {};
    }
}

namespace {

// Where the words come from: the command line, or a line of a script, which
// takes the global options from the command line instead.
enum class Source { CommandLine, Script };

// The commands a script may not hold.
bool scriptMayHold(Command command)
{
    return command != Command::List && command != Command::Run && command != Command::Serve;
}

Invocation parseWords(const std::vector<std::string>& args, Source source, Invocation invocation)
{
    // Everything after "--" is an operand.
    const auto endOfOptions = std::find(args.begin(), args.end(), "--");
    if (source == Source::CommandLine) {
        for (auto arg = args.begin(); arg != endOfOptions; ++arg) {
            if (*arg == "--help" || *arg == "-h") {
                invocation.command = Command::Help;
                return invocation;
            }
        }
        for (auto arg = args.begin(); arg != endOfOptions; ++arg) {
            if (*arg == "--version") {
                invocation.command = Command::Version;
                return invocation;
            }
        }
    }

    std::vector<std::string> positional;
    std::map<std::string, std::string> options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--") {
            positional.insert(positional.end(), args.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                              args.end());
            break;
        }
        bool number =
            arg.size() > 1 && arg[0] == '-' && std::isdigit(static_cast<unsigned char>(arg[1]));
        if (arg.rfind("--", 0) != 0) {
            if (source == Source::Script && arg == "-h")
                throw UsageError("-h is not allowed in a script");
            if (arg.size() > 1 && arg[0] == '-' && !number)
                throw UsageError("unknown option " + quoted(arg));
            positional.push_back(arg);
            continue;
        }
        std::size_t eq = arg.find('=');
        std::string name = arg.substr(2, eq == std::string::npos ? eq : eq - 2);
        bool known = contains(kGlobalOptions, name) || name == "help" || name == "version";
        for (const CommandSpec& spec : commands())
            known = known || contains(spec.options, name);
        if (!known)
            throw UsageError("unknown option " + quoted("--" + name));
        if (source == Source::Script &&
            (contains(kGlobalOptions, name) || name == "help" || name == "version"))
            throw UsageError("--" + name + " is not allowed in a script; give it before " +
                             (name == "help" || name == "version" ? "nothing" : "run or serve"));
        if (options.count(name) != 0)
            throw UsageError("--" + name + " is given twice");
        std::string value;
        if (contains(kFlags, name)) {
            if (eq != std::string::npos)
                throw UsageError("--" + name + " takes no value");
        } else if (eq != std::string::npos) {
            value = arg.substr(eq + 1);
        } else if (i + 1 < args.size() && args[i + 1] != "--") {
            value = args[++i];
        } else {
            throw UsageError("--" + name + " needs a value");
        }
        options[name] = value;
    }
    auto option = [&](const std::string& name) -> const std::string* {
        auto found = options.find(name);
        return found != options.end() ? &found->second : nullptr;
    };

    // The global options first, so that "--timeout stop" says what --timeout
    // takes rather than that no command is given.
    if (source == Source::CommandLine) {
        invocation.json = option("json") != nullptr;
        invocation.verbose = option("verbose") != nullptr;
        if (const std::string* timeout = option("timeout")) {
            invocation.timeoutMs =
                static_cast<int>(parseNumber(*timeout, 1, kMaxTimeoutMs, "--timeout"));
            invocation.timeoutGiven = true;
        }
        if (const std::string* wait = option("wait"))
            invocation.waitSeconds =
                static_cast<int>(parseNumber(*wait, 0, kMaxWaitSeconds, "--wait (seconds)"));
        if (const std::string* device = option("device"))
            invocation.device = parseDevice(*device);
    }

    if (positional.empty())
        throw UsageError("no command given");
    auto spec = std::find_if(commands().begin(), commands().end(),
                             [&](const CommandSpec& s) { return positional[0] == s.name; });
    if (spec == commands().end())
        throw UsageError("unknown command " + quoted(positional[0]));
    invocation.command = spec->command;
    if (source == Source::Script && !scriptMayHold(invocation.command))
        throw UsageError(std::string(spec->name) + " is not allowed in a script");
    for (const auto& [name, value] : options) {
        if (!contains(kGlobalOptions, name) && !contains(spec->options, name))
            throw UsageError(std::string(spec->name) + " takes no --" + name);
    }
    const std::vector<std::string> operands(positional.begin() + 1, positional.end());

    switch (invocation.command) {
    case Command::List:
    case Command::Stop:
    case Command::Serve:
        expectOperands(*spec, operands, 0, "");
        break;
    case Command::Mode:
        expectOperands(*spec, operands, 1, "a mode: full, half or wave");
        invocation.mode = parseMode(operands[0], "the mode");
        break;
    case Command::Turn:
    case Command::Speed:
        if (invocation.command == Command::Turn) {
            expectOperands(*spec, operands, 1, "a direction: left or right");
            if (operands[0] != "left" && operands[0] != "right")
                throw UsageError("the direction is left or right, not " + quoted(operands[0]));
            invocation.direction = operands[0] == "left" ? protocol::kLeft : protocol::kRight;
        } else {
            expectOperands(*spec, operands, 0, "");
        }
        if (option("rpm") == nullptr)
            throw UsageError(std::string(spec->name) + " needs --rpm N (" + spec->synopsis + ")");
        invocation.rpm = static_cast<int>(parseNumber(*option("rpm"), 0, kMaxRpm, "--rpm"));
        if (const std::string* steps = option("steps"))
            invocation.steps = static_cast<int>(parseNumber(*steps, 0, kMaxSteps, "--steps"));
        if (const std::string* mode = option("mode"))
            invocation.mode = parseMode(*mode, "--mode");
        break;
    case Command::Servo:
        expectOperands(*spec, operands, 1, "a slider position from 0 to 100");
        invocation.servoPosition = static_cast<int>(
            parseNumber(operands[0], 0, protocol::kServoPositions, "the servo position"));
        break;
    case Command::Outputs:
        if (const std::string* pattern = option("pattern")) {
            if (!operands.empty())
                throw UsageError("outputs takes either names or --pattern, not both");
            invocation.pattern =
                static_cast<int>(parseNumber(*pattern, 0, outputs::kAllOn, "--pattern"));
        } else {
            invocation.pattern = parseOutputs(operands);
        }
        break;
    case Command::Echo:
        expectOperands(*spec, operands, 0, "");
        if (const std::string* count = option("count"))
            invocation.echoCount =
                static_cast<int>(parseNumber(*count, 1, kMaxEchoCount, "--count"));
        if (const std::string* seed = option("seed")) {
            invocation.seeded = true;
            invocation.seed = static_cast<unsigned>(parseNumber(*seed, 0, 4294967295LL, "--seed"));
        }
        break;
    case Command::Send:
        expectOperands(*spec, operands, 2, "a request number and a value");
        invocation.request = static_cast<int>(parseNumber(operands[0], 0, 255, "the request"));
        invocation.value = static_cast<int>(parseNumber(operands[1], 0, 65535, "the value"));
        break;
    case Command::Wait:
        expectOperands(*spec, operands, 1, "a pause in milliseconds, 0 to 600000");
        invocation.pauseMs =
            static_cast<int>(parseNumber(operands[0], 0, kMaxPauseMs, "the pause (wait MS)"));
        break;
    case Command::Run:
        expectOperands(*spec, operands, 1, "a file, or - for standard input");
        invocation.script = operands[0];
        break;
    case Command::Help:
    case Command::Version:
        break;
    }
    return invocation;
}

// The words of a script line, up to its comment.
std::vector<std::string> wordsOf(const std::string& line)
{
    std::vector<std::string> words;
    std::string word;
    for (char c : line.substr(0, line.find('#'))) {
        if (c == ' ' || c == '\t') {
            if (!word.empty())
                words.push_back(word);
            word.clear();
        } else {
            word += c;
        }
    }
    if (!word.empty())
        words.push_back(word);
    return words;
}

} // namespace

Invocation parseCommandLine(const std::vector<std::string>& args)
{
    return parseWords(args, Source::CommandLine, Invocation{});
}

std::vector<GlobalOption> globalOptions()
{
    std::vector<GlobalOption> options;
    for (const std::string& name : kGlobalOptions)
        options.push_back({name, !contains(kFlags, name)});
    return options;
}

std::optional<std::vector<std::string>> mqttArguments(const std::vector<std::string>& args)
{
    // The command is the first word that is neither an option nor the
    // value of a global option before it.
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--") {
            if (i + 1 < args.size() && args[i + 1] == "mqtt") {
                std::vector<std::string> rest(args.begin(), args.begin() + i);
                rest.insert(rest.end(), args.begin() + i + 2, args.end());
                return rest;
            }
            return std::nullopt;
        }
        if (arg.rfind("--", 0) == 0) {
            const std::string name = arg.substr(2, arg.find('=') - 2);
            if (arg.find('=') == std::string::npos && contains(kGlobalOptions, name) &&
                !contains(kFlags, name))
                ++i;
            continue;
        }
        if (arg.size() > 1 && arg[0] == '-')
            continue;
        if (arg != "mqtt")
            return std::nullopt;
        std::vector<std::string> rest(args.begin(), args.begin() + i);
        rest.insert(rest.end(), args.begin() + i + 1, args.end());
        return rest;
    }
    return std::nullopt;
}

std::optional<Invocation> parseScriptLine(const std::string& line, const Invocation& globals)
{
    const std::vector<std::string> words = wordsOf(line);
    if (words.empty())
        return std::nullopt;
    Invocation invocation = globals;
    invocation.script.clear();
    return parseWords(words, Source::Script, invocation);
}

std::string commandNamed(const std::string& line)
{
    const std::vector<std::string> words = wordsOf(line);
    if (words.empty())
        return {};
    for (const CommandSpec& spec : commands()) {
        if (words[0] == spec.name)
            return spec.name;
    }
    return {};
}

std::string usageHint()
{
    return "try 'avrusb --help'";
}

std::string helpText()
{
    std::string text =
        "usage: avrusb [--device BUS:DEV|PORT] [--json] [--timeout MS] [--wait S]\n"
        "              [--verbose] COMMAND [ARGS]\n"
        "Scripts, tests and diagnoses the AVR USB board (USB ID 16c0:05dc) that Ostrevan\n"
        "and Lumivor drive.\n"
        "\n"
        "commands:\n";
    for (const CommandSpec& spec : commands()) {
        std::string line = std::string("  ") + spec.synopsis;
        text += line + "\n      " + spec.summary + "\n";
    }
    text += "\n"
            "options:\n"
            "  --device BUS:DEV|PORT  the board at this bus and device number (\"1:5\") or\n"
            "                         port path (\"1-2.3\"); without it the first board that\n"
            "                         opens, as the dialog programs take it\n"
            "  --json                 one JSON object on standard output\n"
            "  --timeout MS           how long a vendor request may take (default 5000),\n"
            "                         and a string read in list (default 1000)\n"
            "  --wait S               wait up to S seconds (0 to 86400) for a board to be\n"
            "                         plugged in when none is there\n"
            "  --verbose              each request and its reply on standard error\n"
            "  --rpm N                0 to 100 (0 stops the motor)\n"
            "  --steps N              steps per revolution, 0 to 100 (default 48)\n"
            "  --mode M               full, half or wave (default full): the period's base;\n"
            "                         turn sends no mode request, use avrusb mode for that\n"
            "  --pattern N            the output pattern, 0 to 15 (8 A+, 4 B+, 2 A-, 1 B-)\n"
            "  --count N              echo test values, 1 to 1000000 (default 100)\n"
            "  --seed S               seed the echo test's values (default: unseeded)\n"
            "  --help, --version\n"
            "  --                     the end of the options: every word after it is an\n"
            "                         argument\n"
            "\n"
            "avrusb mqtt [OPTIONS] runs the MQTT bridge avrusb-mqtt (package avrusb-mqtt)\n"
            "with these options and its own; avrusb mqtt --help lists them.\n"
            "\n"
            "In a script (run, serve) each line is a command without avrusb and without the\n"
            "options before it: \"servo 50\", \"turn right --rpm 30\", \"wait 250\"; # starts a\n"
            "comment.\n"
            "\n"
            "exit status: 0 done, 1 other failure, 2 usage, 3 no board, 4 access refused,\n"
            "5 board busy, 6 transfer failed, 7 echo mismatch. See avrusb(1).\n";
    return text;
}

} // namespace avrusb
