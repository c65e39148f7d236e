#include "Generated.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <regex>
#include <stdexcept>
#include <vector>

#include "CommandTable.h"

namespace avrusb {
namespace {

// --device's value is completed by the template itself: the ports in sysfs.
constexpr const char* kCompletedByTemplate = "device";

std::string joined(const std::vector<std::string>& words, const char* between)
{
    std::string text;
    for (const std::string& word : words)
        text += (text.empty() ? "" : between) + word;
    return text;
}

std::string dashed(const Argument& option)
{
    return std::string("--") + option.name;
}

std::vector<std::string> choiceWords(const Argument& argument)
{
    std::vector<std::string> words;
    for (const Choice& choice : argument.choices)
        words.emplace_back(choice.word);
    return words;
}

std::map<std::string, std::string> completionWords()
{
    std::vector<std::string> commands, globals, options, valued, uncompleted;
    std::string wordValues, commandWords;
    for (const CommandSpec& spec : commandTable())
        commands.emplace_back(spec.name);
    // The MQTT bridge is a program of its own; the template offers the
    // options its --help names.
    commands.emplace_back("mqtt");
    for (const Argument& option : optionTable()) {
        if (option.global) {
            globals.push_back(dashed(option));
            // After the command: the options every command takes; those
            // of some commands go with them.
            if (option.apply != nullptr && option.onlyFor.empty())
                options.push_back(dashed(option));
        }
        if (option.kind == ValueKind::None)
            continue;
        valued.push_back(dashed(option));
        if (option.kind == ValueKind::Word)
            wordValues += "        " + dashed(option) +
                          ")\n"
                          "            mapfile -t COMPREPLY < <(compgen -W \"" +
                          joined(choiceWords(option), " ") +
                          "\" -- \"$cur\")\n"
                          "            return\n"
                          "            ;;\n";
        else if (option.name != std::string(kCompletedByTemplate))
            uncompleted.push_back(dashed(option));
    }
    for (const CommandSpec& spec : commandTable()) {
        std::vector<std::string> words;
        for (const Argument& operand : spec.operands) {
            for (const std::string& word : choiceWords(operand))
                words.push_back(word);
        }
        for (const char* name : spec.options)
            words.push_back(std::string("--") + name);
        for (const Argument& option : optionTable()) {
            if (std::find(option.onlyFor.begin(), option.onlyFor.end(), spec.command) !=
                option.onlyFor.end())
                words.push_back(dashed(option));
        }
        if (!words.empty())
            commandWords +=
                std::string("        ") + spec.name + ") words=\"" + joined(words, " ") + "\" ;;\n";
    }
    // The branches end their last line themselves.
    auto trimmed = [](std::string text) {
        if (!text.empty() && text.back() == '\n')
            text.pop_back();
        return text;
    };
    return {{"COMMANDS", joined(commands, " ")},     {"GLOBALS", joined(globals, " ")},
            {"OPTIONS", joined(options, " ")},       {"VALUED", joined(valued, " | ")},
            {"WORD_VALUES", trimmed(wordValues)},    {"UNCOMPLETED", joined(uncompleted, " | ")},
            {"COMMAND_WORDS", trimmed(commandWords)}};
}

std::string upper(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

std::string pythonString(const std::string& text)
{
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\')
            quoted += '\\';
        quoted += c;
    }
    return quoted + "\"";
}

std::string pythonTuple(const std::vector<std::string>& items)
{
    return "(" + joined(items, ", ") + (items.size() == 1 ? ",)" : ")");
}

// The constants of one parameter: NAME = (low, high) for a number, NAME =
// ("a", "b") for words, NAME_DEFAULT for a default.
std::string constantsOf(const std::string& name, const Argument& argument)
{
    std::string text;
    if (argument.kind == ValueKind::Number)
        text += name + " = (" + std::to_string(argument.low) + ", " +
                std::to_string(argument.high) + ")\n";
    if (argument.kind == ValueKind::Word || argument.kind == ValueKind::Names) {
        std::vector<std::string> words;
        for (const std::string& word : choiceWords(argument))
            words.push_back(pythonString(word));
        text += name + " = " + pythonTuple(words) + "\n";
    }
    if (argument.defaultWord != nullptr)
        text += name + "_DEFAULT = " + pythonString(argument.defaultWord) + "\n";
    else if (argument.defaultNumber)
        text += name + "_DEFAULT = " + std::to_string(*argument.defaultNumber) + "\n";
    return text;
}

} // namespace

std::string bashCompletion(const std::string& templateText)
{
    const std::map<std::string, std::string> words = completionWords();
    const std::regex placeholder("@([A-Z_]+)@");
    std::string out;
    auto at = templateText.cbegin();
    for (std::sregex_iterator it(templateText.begin(), templateText.end(), placeholder), end;
         it != end; ++it) {
        const auto found = words.find((*it)[1]);
        if (found == words.end())
            throw std::runtime_error("the completion's template has an unknown placeholder " +
                                     it->str());
        out.append(at, (*it)[0].first);
        out += found->second;
        at = (*it)[0].second;
    }
    return out.append(at, templateText.cend());
}

std::string pythonLimits()
{
    std::string text =
        std::string("# avrusb's commands as the avrusb module offers them, and their ranges,\n"
                    "# from avrusb's command table (avrusb/CommandTable.cpp). Made by the build:\n"
                    "# do not edit; renew it with\n"
                    "#   ") +
        kRenewPythonLimits +
        "\n"
        "\n"
        "# Each offered command: its name in the module (a method of Board, or\n"
        "# the module's own function) and its parameters, in order.\n"
        "OFFERED = {\n";
    for (const CommandSpec& spec : commandTable()) {
        if (spec.python == nullptr)
            continue;
        std::vector<std::string> parameters;
        for (const Argument& operand : spec.operands) {
            if (operand.python != nullptr)
                parameters.push_back(pythonString(operand.python));
        }
        for (const char* name : spec.options) {
            if (const char* python = findOption(name)->python)
                parameters.push_back(pythonString(python));
        }
        text += "    " + pythonString(spec.python) + ": " + pythonTuple(parameters) + ",\n";
    }
    text += "}\n"
            "\n"
            "# Board's own parameters, from the global options: the option of each.\n"
            "BOARD = {\n";
    for (const Argument& option : optionTable()) {
        if (option.global && option.python != nullptr)
            text += "    " + pythonString(option.python) + ": " +
                    pythonString(std::string("--") + option.name) + ",\n";
    }
    text += "}\n";
    text += "\n"
            "# Each parameter's range (low, high) or words, and its default: COMMAND_PARAMETER,\n"
            "# BOARD_PARAMETER for Board's own.\n";
    for (const Argument& option : optionTable()) {
        if (option.global && option.python != nullptr)
            text += constantsOf("BOARD_" + upper(option.python), option);
    }
    for (const CommandSpec& spec : commandTable()) {
        if (spec.python == nullptr)
            continue;
        for (const Argument& operand : spec.operands) {
            if (operand.python != nullptr)
                text += constantsOf(upper(spec.python) + "_" + upper(operand.python), operand);
        }
        for (const char* name : spec.options) {
            const Argument& option = *findOption(name);
            if (option.python != nullptr)
                text += constantsOf(upper(spec.python) + "_" + upper(option.python), option);
        }
    }
    return text;
}

} // namespace avrusb
