#include "Cli.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>
#include <optional>

#include "CommandTable.h"
#include "Json.h"
#include "Numbers.h"
#include "Outputs.h"
#include "Protocol.h"
#include "Text.h"

namespace avrusb {
namespace {

bool contains(const std::vector<std::string>& list, const std::string& item)
{
    return std::find(list.begin(), list.end(), item) != list.end();
}

bool allDigits(const std::string& text)
{
    // The cast is needed because isdigit() is undefined for negative values, which a plain char
    // can hold for bytes above 0x7F. Empty text does not count as a number.
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return std::isdigit(static_cast<unsigned char>(c)) != 0;
    });
}

// Splits "A.B.C" at the dots; every part must be a number within range.
std::vector<int> portNumbers(const std::string& text, const std::string& what)
{
    // "2.3" gives 2 and 3. An empty part, as in "2..3" or "2.", fails the digit test. Here `what`
    // is the complete error message, not the start of one as in parseNumber().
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

void expectOperands(const CommandSpec& spec, const std::vector<std::string>& operands,
                    std::size_t count)
{
    // The words of the message only for a message: every line of a script
    // comes here.
    if (operands.size() < count)
        throw UsageError(std::string(spec.name) + " needs " + expandText(spec.needs) + " (" +
                         synopsis(spec) + ")");
    if (operands.size() > count)
        throw UsageError(std::string(spec.name) + " takes " +
                         (count == 0 ? "no arguments" : expandText(spec.needs)) + ", not also " +
                         quoted(operands[count]));
}

// The value of `text` for an argument of the kind that reads one word.
ArgumentValue valueOf(const Argument& argument, const std::string& text)
{
    ArgumentValue value;
    value.text = text;
    switch (argument.kind) {
    case ValueKind::Number:
        value.number = parseNumber(text, argument.low, argument.high, argument.called);
        break;
    case ValueKind::Word: {
        auto choice = std::find_if(argument.choices.begin(), argument.choices.end(),
                                   [&](const Choice& c) { return text == c.word; });
        if (choice == argument.choices.end())
            throw UsageError(std::string(argument.called) + " is " + choicesText(argument) +
                             ", not " + quoted(text));
        value.number = choice->value;
        break;
    }
    case ValueKind::None:
    case ValueKind::Names:
    case ValueKind::Text:
        break;
    }
    return value;
}

// Names: each of the choices at most once, in any case; their values summed.
ArgumentValue namesValue(const Argument& argument, const std::vector<std::string>& names)
{
    ArgumentValue value;
    std::vector<std::string> seen;
    for (const std::string& name : names) {
        std::string upper = name;
        std::transform(upper.begin(), upper.end(), upper.begin(),
                       [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
        auto choice = std::find_if(argument.choices.begin(), argument.choices.end(),
                                   [&](const Choice& c) { return upper == c.word; });
        if (choice == argument.choices.end())
            throw UsageError(std::string(argument.called) + "s are named " +
                             choicesText(argument, " and ") + ", not " + quoted(name));
        if (contains(seen, upper))
            throw UsageError(std::string(argument.called) + " " + upper + " is named twice");
        seen.push_back(upper);
        value.number |= choice->value;
    }
    return value;
}

// The default of an option that has one, as if it were given.
void applyDefault(const Argument& option, Invocation& invocation)
{
    if (option.defaultWord != nullptr)
        option.apply(invocation, valueOf(option, option.defaultWord));
    else if (option.defaultNumber)
        option.apply(invocation, ArgumentValue{*option.defaultNumber, {}});
}

} // namespace

DeviceChoice parseDevice(const std::string& text)
{
    const std::string form = "--device is BUS:DEVICE (\"1:5\") or a port path (\"1-2.3\"), not " +
                             quoted(text) + "; avrusb list shows them";
    DeviceChoice choice;
    choice.text = text;
    // A colon settles the form, so "1:2-3" is judged as BUS:DEVICE and refused for its device part
    // "2-3".
    if (std::size_t colon = text.find(':'); colon != std::string::npos) {
        std::string bus = text.substr(0, colon);
        std::string device = text.substr(colon + 1);
        // Text that is not made of digits gets the message about the form; parseNumber() is then
        // left to report numbers out of range.
        if (!allDigits(bus) || !allDigits(device))
            throw UsageError(form);
        choice.kind = DeviceChoice::Kind::BusDevice;
        choice.bus = static_cast<int>(parseNumber(bus, 1, 255, "the bus number of --device"));
        // USB device addresses have seven bits, so 127 is the highest.
        choice.device =
            static_cast<int>(parseNumber(device, 1, 127, "the device number of --device"));
        return choice;
    }
    std::size_t dash = text.find('-');
    // The digit test also refuses an empty bus, as in "-2".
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
    // A dash goes before the first port and a dot before the later ones: bus 1 with ports 2 and 3
    // becomes "1-2.3", the spelling that openBoard() and unseenBoard() compare with.
    for (std::size_t i = 0; i < ports.size(); ++i)
        choice.port += (i == 0 ? "-" : ".") + std::to_string(ports[i]);
    return choice;
}

std::string quoted(const std::string& text)
{
    return text::quoted(text);
}

long long parseNumber(const std::string& text, long long low, long long high,
                      const std::string& what)
{
    // Both limits belong to the range. Text that is no number and a number out of range get the
    // same message. Callers narrow the result with a cast, so the limits they pass must fit the
    // narrower type as well.
    if (std::optional<long long> value = numbers::parseWhole(text, low, high))
        return *value;
    throw UsageError(what + " is a whole number from " + std::to_string(low) + " to " +
                     std::to_string(high) + ", not " + quoted(text));
}

const char* commandName(Command command)
{
    if (command == Command::Help)
        return "help";
    if (command == Command::Version)
        return "version";
    return specOf(command).name;
}

int stringTimeoutMs(const Invocation& invocation)
{
    return std::min(invocation.timeoutMs, protocol::kStringTimeoutMs);
}

bool needsBoard(Command command)
{
    return command != Command::Help && command != Command::Version && specOf(command).usesBoard;
}

const char* modeName(int mode)
{
    const char* name = wordOf(*findOption("mode"), mode);
    return *name != '\0' ? name : findOption("mode")->defaultWord;
}

const char* directionName(int direction)
{
    return wordOf(findCommand("turn")->operands.front(), direction);
}

std::vector<actions::VendorRequest> requestsOf(const Invocation& invocation)
{
    if (invocation.command == Command::Help || invocation.command == Command::Version)
        return {};
    const CommandSpec& spec = specOf(invocation.command);
    return spec.requests != nullptr ? spec.requests(invocation)
                                    : std::vector<actions::VendorRequest>{};
}

namespace {

// Where the words come from: the command line, or a line of a script, which
// takes the global options from the command line instead.
enum class Source { CommandLine, Script };

bool takes(const CommandSpec& spec, const std::string& option)
{
    return std::any_of(spec.options.begin(), spec.options.end(),
                       [&](const char* name) { return option == name; });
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
    std::map<std::string, std::string> given;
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
                throw UsageError("-h is not allowed in a script; run avrusb --help itself to "
                                 "see the commands");
            if (arg.size() > 1 && arg[0] == '-' && !number)
                throw UsageError("unknown option " + quoted(arg));
            positional.push_back(arg);
            continue;
        }
        std::size_t eq = arg.find('=');
        std::string name = arg.substr(2, eq == std::string::npos ? eq : eq - 2);
        const Argument* option = findOption(name);
        if (option == nullptr)
            throw UsageError("unknown option " + quoted("--" + name));
        if (source == Source::Script && option->global)
            throw UsageError("--" + name + " is not allowed in a script; " +
                             (option->apply == nullptr
                                  ? "run avrusb --" + name + " itself" +
                                        (name == "help" ? " to see the commands" : "")
                                  : "give it before run or serve"));
        if (given.count(name) != 0)
            throw UsageError("--" + name + " is given twice");
        std::string value;
        if (option->kind == ValueKind::None) {
            if (eq != std::string::npos)
                throw UsageError("--" + name + " takes no value");
        } else if (eq != std::string::npos) {
            value = arg.substr(eq + 1);
        } else if (i + 1 < args.size() && args[i + 1] != "--") {
            value = args[++i];
        } else {
            throw UsageError("--" + name + " needs a value");
        }
        given[name] = value;
    }
    auto option = [&](const std::string& name) -> const std::string* {
        auto found = given.find(name);
        return found != given.end() ? &found->second : nullptr;
    };

    // The global options first, so that "--timeout stop" says what --timeout
    // takes rather than that no command is given; those of a number or a
    // word before those of a text, whose messages say less about a range.
    if (source == Source::CommandLine) {
        for (bool texts : {false, true}) {
            for (const Argument& global : optionTable()) {
                const std::string* value = option(global.name);
                if (!global.global || global.apply == nullptr || value == nullptr ||
                    (global.kind == ValueKind::Text) != texts)
                    continue;
                global.apply(invocation, valueOf(global, *value));
            }
        }
    }

    if (positional.empty())
        throw UsageError("no command given");
    const CommandSpec* spec = findCommand(positional[0]);
    if (spec == nullptr)
        throw UsageError("unknown command " + quoted(positional[0]));
    invocation.command = spec->command;
    for (const auto& [name, value] : given) {
        const std::vector<Command>& onlyFor = findOption(name)->onlyFor;
        if (!onlyFor.empty() &&
            std::find(onlyFor.begin(), onlyFor.end(), spec->command) == onlyFor.end()) {
            std::string names;
            for (std::size_t i = 0; i < onlyFor.size(); ++i)
                names += std::string(i == 0                    ? ""
                                     : i + 1 == onlyFor.size() ? " and "
                                                               : ", ") +
                         commandName(onlyFor[i]);
            throw UsageError("--" + name + " is for " + names + " alone, not for " + spec->name);
        }
    }
    if (source == Source::Script && !spec->inScripts)
        throw UsageError(std::string(spec->name) + " is not allowed in a script");
    for (const auto& [name, value] : given) {
        if (!findOption(name)->global && !takes(*spec, name))
            throw UsageError(std::string(spec->name) + " takes no --" + name);
    }
    const std::vector<std::string> operands(positional.begin() + 1, positional.end());

    if (spec->operands.empty() || spec->operands.front().kind != ValueKind::Names)
        expectOperands(*spec, operands, spec->operands.size());
    for (std::size_t i = 0; i < spec->operands.size(); ++i) {
        const Argument& operand = spec->operands[i];
        if (operand.kind != ValueKind::Names) {
            operand.apply(invocation, valueOf(operand, operands[i]));
            continue;
        }
        // All the operands are the names, unless the option that stands
        // for them is given.
        if (operand.insteadOf != nullptr && option(operand.insteadOf) != nullptr) {
            if (!operands.empty())
                throw UsageError(std::string(spec->name) + " takes either names or --" +
                                 operand.insteadOf + ", not both");
            continue;
        }
        operand.apply(invocation, namesValue(operand, operands));
    }
    for (const char* name : spec->required) {
        if (option(name) == nullptr)
            throw UsageError(std::string(spec->name) + " needs --" + name + " " +
                             findOption(name)->metavar + " (" + synopsis(*spec) + ")");
    }
    for (const char* name : spec->options) {
        const Argument& own = *findOption(name);
        if (const std::string* value = option(name))
            own.apply(invocation, valueOf(own, *value));
        else
            applyDefault(own, invocation);
    }
    return invocation;
}

// The words of a script line, up to its comment.
std::vector<std::string> wordsOf(const std::string& line)
{
    // "servo 50 # middle" gives "servo" and "50". There is no quoting, so a word, and with it an
    // option's value, cannot hold a blank or a "#".
    std::vector<std::string> words;
    std::string word;
    for (char c : line.substr(0, line.find('#'))) {
        if (c == ' ' || c == '\t') {
            // Empty after a run of blanks or at the start of an indented line; no word is added
            // then.
            if (!word.empty())
                words.push_back(word);
            word.clear();
        } else {
            word += c;
        }
    }
    // The last word has no blank after it to end it inside the loop.
    if (!word.empty())
        words.push_back(word);
    return words;
}

// Lays out `items` after `start`, a space between them, starting a new line
// indented by `indent` columns before an item that would end past column 80.
std::string wrapped(std::string start, const std::vector<std::string>& items, std::size_t indent)
{
    std::string text;
    std::string line = std::move(start);
    for (const std::string& item : items) {
        if (line.size() + 1 + item.size() > 80 &&
            line.find_first_not_of(' ') != std::string::npos) {
            text += line + "\n";
            line = std::string(indent, ' ') + item;
        } else {
            line += (line.empty() || line.back() == ' ' ? "" : " ") + item;
        }
    }
    return text + line + "\n";
}

// Each line after the first of a table's text indented by `indent` columns.
std::string indented(const std::string& text, std::size_t indent)
{
    std::string out;
    for (char c : text) {
        out += c;
        if (c == '\n')
            out += std::string(indent, ' ');
    }
    return out;
}

} // namespace

Invocation parseCommandLine(const std::vector<std::string>& args)
{
    return parseWords(args, Source::CommandLine, Invocation{});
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
            const Argument* option = findOption(arg.substr(2, arg.find('=') - 2));
            if (arg.find('=') == std::string::npos && option != nullptr && option->global &&
                option->kind != ValueKind::None)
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
    // A blank line or one with just a comment is no command, and no error either.
    if (words.empty())
        return std::nullopt;
    // Works on a copy, so that what one line sets, such as a speed or a mode, does not reach the
    // next.
    Invocation invocation = globals;
    // The file name belongs to the run command that the options were given with, not to the line.
    invocation.script.clear();
    return parseWords(words, Source::Script, invocation);
}

std::string commandNamed(const std::string& line)
{
    const std::vector<std::string> words = wordsOf(line);
    if (words.empty())
        return {};
    const CommandSpec* spec = findCommand(words[0]);
    return spec != nullptr ? spec->name : "";
}

std::string usageHint()
{
    return "try 'avrusb --help'";
}

std::string helpText()
{
    std::vector<std::string> usage;
    for (const Argument& option : optionTable()) {
        if (option.global && option.apply != nullptr)
            usage.push_back(std::string("[--") + option.name +
                            (*option.metavar != '\0' ? std::string(" ") + option.metavar : "") +
                            "]");
    }
    usage.push_back("COMMAND [ARGS]");
    std::string text = wrapped("usage: avrusb", usage, 14);
    text += "Scripts, tests and diagnoses the AVR USB board (USB ID 16c0:05dc) that Ostrevan\n"
            "and Lumivor drive.\n"
            "\n"
            "commands:\n";
    for (const CommandSpec& spec : commandTable())
        text += "  " + synopsis(spec) + "\n      " + indented(expandText(spec.summary), 6) + "\n";
    text += "\noptions:\n";
    constexpr std::size_t kColumn = 25;
    for (const Argument& option : optionTable()) {
        if (option.apply == nullptr)
            continue; // --help and --version, below
        std::string name = std::string("  --") + option.name +
                           (*option.metavar != '\0' ? std::string(" ") + option.metavar : "");
        name.resize(std::max(kColumn, name.size() + 2), ' ');
        text += name + indented(expandText(option.help), kColumn) + "\n";
    }
    text += "  --help, --version\n"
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
            "5 board busy, 6 transfer failed, 7 echo mismatch, 8 several boards.\n"
            "See avrusb(1).\n";
    return text;
}

} // namespace avrusb
