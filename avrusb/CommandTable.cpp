#include "CommandTable.h"

#include <algorithm>
#include <stdexcept>

#include "Outputs.h"
#include "Protocol.h"

namespace avrusb {

namespace {

std::vector<Choice> modes()
{
    return {{"full", protocol::kModeFull},
            {"half", protocol::kModeHalf},
            {"wave", protocol::kModeWave}};
}

std::vector<Choice> outputNames()
{
    std::vector<Choice> names;
    for (const outputs::Output& output : outputs::kOutputs)
        names.push_back({output.name, output.bit});
    return names;
}

int asInt(const ArgumentValue& v)
{
    return static_cast<int>(v.number);
}

const std::vector<Argument>& options()
{
    static const std::vector<Argument> table = {
        // Global: before the command, for every line of a script.
        {"device",
         "BUS:DEV|PORT",
         ValueKind::Text,
         0,
         0,
         {},
         std::nullopt,
         nullptr,
         "--device",
         "the board at this bus and device number (\"1:5\") or\n"
         "port path (\"1-2.3\"); without it the one device with\n"
         "the board's IDs that is not another product",
         "device",
         [](Invocation& inv, const ArgumentValue& v) { inv.device = parseDevice(v.text); },
         nullptr,
         true},
        {"manufacturer",
         "TEXT",
         ValueKind::Text,
         0,
         0,
         {},
         std::nullopt,
         nullptr,
         "--manufacturer",
         "only a device whose manufacturer string is TEXT,\n"
         "exactly and whole (avrusb list shows them)",
         "manufacturer",
         [](Invocation& inv, const ArgumentValue& v) { inv.manufacturer = v.text; },
         nullptr,
         true},
        {"product",
         "TEXT",
         ValueKind::Text,
         0,
         0,
         {},
         std::nullopt,
         nullptr,
         "--product",
         "only a device whose product string is TEXT",
         "product",
         [](Invocation& inv, const ArgumentValue& v) { inv.product = v.text; },
         nullptr,
         true},
        {"json",
         "",
         ValueKind::None,
         0,
         0,
         {},
         std::nullopt,
         nullptr,
         "--json",
         "one JSON object on standard output",
         nullptr,
         [](Invocation& inv, const ArgumentValue&) { inv.json = true; },
         nullptr,
         true},
        {"timeout",
         "MS",
         ValueKind::Number,
         1,
         600000,
         {},
         protocol::kRequestTimeoutMs,
         nullptr,
         "--timeout",
         "how long a vendor request may take (default {timeout.default}),\n"
         "and a string read in list (at most {stringTimeoutMs})",
         "timeout_ms",
         [](Invocation& inv, const ArgumentValue& v) { inv.timeoutMs = asInt(v); },
         nullptr,
         true},
        {"wait",
         "S",
         ValueKind::Number,
         0,
         86400,
         {},
         std::nullopt,
         nullptr,
         "--wait (seconds)",
         "wait up to S seconds ({wait}) for a board to be\n"
         "plugged in when none is there",
         "wait",
         [](Invocation& inv, const ArgumentValue& v) { inv.waitSeconds = asInt(v); },
         nullptr,
         true},
        {"verbose",
         "",
         ValueKind::None,
         0,
         0,
         {},
         std::nullopt,
         nullptr,
         "--verbose",
         "each request and its reply on standard error",
         nullptr,
         [](Invocation& inv, const ArgumentValue&) { inv.verbose = true; },
         nullptr,
         true},
        {"stop-at-end",
         "",
         ValueKind::None,
         0,
         0,
         {},
         std::nullopt,
         nullptr,
         "--stop-at-end",
         "run, serve: ended early (a signal, a failure, the end\n"
         "of serve's input), stop the motor and switch the\n"
         "outputs off before the board is released",
         "stop_at_end",
         [](Invocation& inv, const ArgumentValue&) { inv.stopAtEnd = true; },
         nullptr,
         true,
         {Command::Run, Command::Serve}},
        // The commands' own.
        {"rpm",
         "N",
         ValueKind::Number,
         0,
         100,
         {},
         std::nullopt,
         nullptr,
         "--rpm",
         "{rpm} (0 stops the motor)",
         "rpm",
         [](Invocation& inv, const ArgumentValue& v) { inv.rpm = asInt(v); }},
        {"steps",
         "N",
         ValueKind::Number,
         0,
         100,
         {},
         48,
         nullptr,
         "--steps",
         "steps per revolution, {steps} (default {steps.default})",
         "steps",
         [](Invocation& inv, const ArgumentValue& v) { inv.steps = asInt(v); }},
        {"mode", "M", ValueKind::Word, 0, 0, modes(), std::nullopt, "full", "--mode",
         "{mode.words} (default {mode.default}): the period's base;\n"
         "turn sends no mode request, use avrusb mode for that",
         "mode", [](Invocation& inv, const ArgumentValue& v) { inv.mode = asInt(v); }},
        {"pattern",
         "N",
         ValueKind::Number,
         0,
         outputs::kAllOn,
         {},
         std::nullopt,
         nullptr,
         "--pattern",
         "the output pattern, {pattern} ({bits})",
         "pattern",
         [](Invocation& inv, const ArgumentValue& v) { inv.pattern = asInt(v); }},
        {"count",
         "N",
         ValueKind::Number,
         1,
         1000000,
         {},
         100,
         nullptr,
         "--count",
         "echo test values, {count} (default {count.default})",
         "count",
         [](Invocation& inv, const ArgumentValue& v) { inv.echoCount = asInt(v); }},
        {"seed",
         "S",
         ValueKind::Number,
         0,
         4294967295LL,
         {},
         std::nullopt,
         nullptr,
         "--seed",
         "seed the echo test's values (default: unseeded)",
         "seed",
         [](Invocation& inv, const ArgumentValue& v) {
             inv.seeded = true;
             inv.seed = static_cast<unsigned>(v.number);
         }},
        // The program's own, read before anything else.
        {"help",
         "",
         ValueKind::None,
         0,
         0,
         {},
         std::nullopt,
         nullptr,
         "--help",
         "",
         nullptr,
         nullptr,
         nullptr,
         true},
        {"version",
         "",
         ValueKind::None,
         0,
         0,
         {},
         std::nullopt,
         nullptr,
         "--version",
         "",
         nullptr,
         nullptr,
         nullptr,
         true},
    };
    return table;
}

const std::vector<CommandSpec>& commands()
{
    static const std::vector<CommandSpec> table = {
        {Command::List,
         "list",
         "every device with the board's IDs and its access",
         "",
         {},
         {},
         {},
         true,
         false,
         "list_boards",
         {"devices", "chosen", "dialogs"},
         "list"},
        {Command::Mode,
         "mode",
         "choose the stepping mode (request 4)",
         "a mode: {mode.mode.words}",
         {{"mode", "", ValueKind::Word, 0, 0, modes(), std::nullopt, nullptr, "the mode", "",
           "name", [](Invocation& inv, const ArgumentValue& v) { inv.mode = asInt(v); }}},
         {},
         {},
         true,
         true,
         "mode",
         {"device", "requests", "mode"},
         "mode half",
         [](const Invocation& inv) -> std::vector<actions::VendorRequest> {
             return {actions::selectMode(inv.mode)};
         }},
        {Command::Turn,
         "turn",
         "turn at N revolutions per minute (requests 5 and 6)",
         "a direction: {turn.direction.words}",
         {{"direction",
           "",
           ValueKind::Word,
           0,
           0,
           {{"left", protocol::kLeft}, {"right", protocol::kRight}},
           std::nullopt,
           nullptr,
           "the direction",
           "",
           "direction",
           [](Invocation& inv, const ArgumentValue& v) { inv.direction = asInt(v); }}},
         {"rpm", "steps", "mode"},
         {"rpm"},
         true,
         true,
         "turn",
         {"device", "requests", "direction", "rpm", "steps", "mode", "stepPeriod", "limited",
          "achievableSpeed"},
         "turn right --rpm 7",
         [](const Invocation& inv) {
             return actions::turn(inv.direction, inv.rpm, inv.steps, inv.mode);
         }},
        {Command::Stop,
         "stop",
         "stop the motor (request 6 with 0)",
         "",
         {},
         {},
         {},
         true,
         true,
         "stop",
         {"device", "requests"},
         "stop",
         [](const Invocation&) -> std::vector<actions::VendorRequest> {
             return {actions::stop()};
         }},
        {Command::Servo,
         "servo",
         "move the servo to slider position P (request 9)",
         "a slider position from {servo.position}",
         {{"position",
           "P",
           ValueKind::Number,
           0,
           protocol::kServoPositions,
           {},
           std::nullopt,
           nullptr,
           "the servo position",
           "",
           "position",
           [](Invocation& inv, const ArgumentValue& v) { inv.servoPosition = asInt(v); }}},
         {},
         {},
         true,
         true,
         "servo",
         {"device", "requests", "position", "servoValue"},
         "servo 37",
         [](const Invocation& inv) -> std::vector<actions::VendorRequest> {
             return {actions::moveServo(inv.servoPosition)};
         }},
        {Command::Outputs,
         "outputs",
         "switch on the outputs named, the others off (request 1)",
         "",
         {{"names", "", ValueKind::Names, 0, 0, outputNames(), std::nullopt, nullptr, "output", "",
           "names", [](Invocation& inv, const ArgumentValue& v) { inv.pattern = asInt(v); },
           "pattern"}},
         {"pattern"},
         {},
         true,
         true,
         "outputs",
         {"device", "requests", "pattern", "bits", "on"},
         "outputs A+ B-",
         [](const Invocation& inv) -> std::vector<actions::VendorRequest> {
             return {actions::setOutputs(outputs::fromPattern(inv.pattern))};
         }},
        {Command::Echo,
         "echo",
         "run the echo test (request 0)",
         "",
         {},
         {"count", "seed"},
         {},
         true,
         true,
         "echo",
         {"device", "count", "seed", "iterations", "shortReplies", "failedTransfers", "mismatch"},
         "echo --count 3"},
        {Command::Send,
         "send",
         "send one raw vendor request",
         "a request number and a value",
         {{"request",
           "REQUEST",
           ValueKind::Number,
           0,
           255,
           {},
           std::nullopt,
           nullptr,
           "the request",
           "",
           "request",
           [](Invocation& inv, const ArgumentValue& v) { inv.request = asInt(v); }},
          {"value",
           "VALUE",
           ValueKind::Number,
           0,
           65535,
           {},
           std::nullopt,
           nullptr,
           "the value",
           "",
           "value",
           [](Invocation& inv, const ArgumentValue& v) { inv.value = asInt(v); }}},
         {},
         {},
         true,
         true,
         "send",
         {"device", "requests", "request", "value", "replyByte"},
         "send 6 1785",
         [](const Invocation& inv) -> std::vector<actions::VendorRequest> {
             return {{inv.request, inv.value}};
         }},
        {Command::Speed,
         "speed",
         "show the step period and the achievable speed; no board needed",
         "",
         {},
         {"rpm", "steps", "mode"},
         {"rpm"},
         false,
         true,
         nullptr,
         {"rpm", "steps", "mode", "stepPeriod", "limited", "achievableSpeed"},
         "speed --rpm 7"},
        {Command::Wait,
         "wait",
         "pause for MS milliseconds ({wait.ms})",
         "a pause in milliseconds, {wait.ms}",
         {{"ms",
           "MS",
           ValueKind::Number,
           0,
           600000,
           {},
           std::nullopt,
           nullptr,
           "the pause (wait MS)",
           "",
           nullptr,
           [](Invocation& inv, const ArgumentValue& v) { inv.pauseMs = asInt(v); }}},
         {},
         {},
         false,
         true,
         nullptr,
         {"ms"},
         "wait 0"},
        {Command::Run,
         "run",
         "carry out the commands of FILE (- for standard input), one a line,\n"
         "the board opened and claimed once",
         "a file, or - for standard input",
         {{"file",
           "FILE",
           ValueKind::Text,
           0,
           0,
           {},
           std::nullopt,
           nullptr,
           "the file",
           "",
           nullptr,
           [](Invocation& inv, const ArgumentValue& v) { inv.script = v.text; }}},
         {},
         {},
         false,
         false,
         nullptr,
         {},
         "run -"},
        {Command::Serve,
         "serve",
         "answer commands from standard input, one a line, with one JSON object\n"
         "each; the board stays open between lines",
         "",
         {},
         {},
         {},
         false,
         false,
         nullptr,
         {},
         "serve"},
    };
    return table;
}

std::string rangeText(const Argument& a)
{
    return std::to_string(a.low) + " to " + std::to_string(a.high);
}

// The argument a placeholder names: "rpm" an option, "servo.position" an
// operand of a command.
const Argument& placeholderArgument(const std::string& name)
{
    if (const std::size_t dot = name.find('.'); dot != std::string::npos) {
        if (const CommandSpec* spec = findCommand(name.substr(0, dot))) {
            for (const Argument& operand : spec->operands) {
                if (operand.name == name.substr(dot + 1))
                    return operand;
            }
        }
    } else if (const Argument* option = findOption(name)) {
        return *option;
    }
    throw std::logic_error("the command table names no argument \"" + name + "\"");
}

std::string placeholder(std::string name)
{
    if (name == "bits")
        return outputs::bitValues();
    if (name == "stringTimeoutMs")
        return std::to_string(protocol::kStringTimeoutMs);
    auto endsWith = [&](const std::string& tail) {
        if (name.size() <= tail.size() ||
            name.compare(name.size() - tail.size(), tail.size(), tail) != 0)
            return false;
        name.erase(name.size() - tail.size());
        return true;
    };
    if (endsWith(".default")) {
        const Argument& a = placeholderArgument(name);
        return a.defaultWord != nullptr ? a.defaultWord : std::to_string(a.defaultNumber.value());
    }
    if (endsWith(".words"))
        return choicesText(placeholderArgument(name));
    return rangeText(placeholderArgument(name));
}

} // namespace

const std::vector<CommandSpec>& commandTable()
{
    return commands();
}

const std::vector<Argument>& optionTable()
{
    return options();
}

const CommandSpec* findCommand(const std::string& name)
{
    for (const CommandSpec& spec : commands()) {
        if (name == spec.name)
            return &spec;
    }
    return nullptr;
}

const Argument* findOption(const std::string& name)
{
    for (const Argument& option : options()) {
        if (name == option.name)
            return &option;
    }
    return nullptr;
}

const CommandSpec& specOf(Command command)
{
    for (const CommandSpec& spec : commands()) {
        if (spec.command == command)
            return spec;
    }
    throw std::logic_error("a command that the table does not hold");
}

std::string choicesText(const Argument& argument, const char* last)
{
    std::string text;
    for (std::size_t i = 0; i < argument.choices.size(); ++i) {
        if (i > 0)
            text += i + 1 == argument.choices.size() ? last : ", ";
        text += argument.choices[i].word;
    }
    return text;
}

const char* wordOf(const Argument& argument, int value)
{
    for (const Choice& choice : argument.choices) {
        if (choice.value == value)
            return choice.word;
    }
    return "";
}

std::string synopsis(const CommandSpec& spec)
{
    std::string text = spec.name;
    for (const Argument& operand : spec.operands) {
        text += " ";
        if (operand.kind == ValueKind::Word) {
            for (std::size_t i = 0; i < operand.choices.size(); ++i)
                text += std::string(i > 0 ? "|" : "") + operand.choices[i].word;
        } else if (operand.kind == ValueKind::Names) {
            for (std::size_t i = 0; i < operand.choices.size(); ++i)
                text += std::string(i > 0 ? " [" : "[") + operand.choices[i].word + "]";
            if (const Argument* instead = findOption(operand.insteadOf))
                text += std::string(" | --") + instead->name + " " + instead->metavar;
        } else {
            text += operand.metavar;
        }
    }
    for (const char* name : spec.options) {
        const Argument* option = findOption(name);
        const bool needed = std::find_if(spec.required.begin(), spec.required.end(),
                                         [&](const char* r) { return std::string(r) == name; }) !=
                            spec.required.end();
        const bool instead =
            std::any_of(spec.operands.begin(), spec.operands.end(), [&](const Argument& o) {
                return o.insteadOf != nullptr && std::string(o.insteadOf) == name;
            });
        if (option == nullptr || instead)
            continue;
        const std::string word =
            std::string("--") + option->name +
            (*option->metavar != '\0' ? std::string(" ") + option->metavar : "");
        text += needed ? " " + word : " [" + word + "]";
    }
    return text;
}

std::string expandText(const std::string& text)
{
    std::string out;
    std::size_t at = 0;
    for (;;) {
        const std::size_t open = text.find('{', at);
        if (open == std::string::npos)
            return out + text.substr(at);
        const std::size_t close = text.find('}', open);
        if (close == std::string::npos)
            throw std::logic_error("an unclosed placeholder in \"" + text + "\"");
        out += text.substr(at, open - at) + placeholder(text.substr(open + 1, close - open - 1));
        at = close + 1;
    }
}

} // namespace avrusb
