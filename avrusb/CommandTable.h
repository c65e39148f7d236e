// avrusb's commands and options in one table: their names, operands and
// options, ranges and defaults, what each sends, where each may be given, the
// words of the help, the fields of each command's JSON object and what the
// Python module offers. The command line's parser, the help, the bash
// completion and the Python module's ranges (both generated from it at build
// time, Generated.h) read it; a test holds the manual page and the README
// against it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Actions.h"
#include "Cli.h"

namespace avrusb {

// What an operand, or an option's value, is.
enum class ValueKind {
    None,   // an option without a value: --json
    Number, // a whole decimal number from `low` to `high`
    Word,   // one of `choices`, exactly
    Names,  // any of `choices`, each at most once, in any case; the value is the sum
    Text,   // any word (a file, a port path)
};

// A word the value may be, and what it stands for.
struct Choice {
    const char* word;
    int value;
};

// What was read for an argument: the number (a Number, or a Word's or the
// Names' value) and the text as given.
struct ArgumentValue {
    long long number = 0;
    std::string text;
};

// An operand of a command, or an option.
struct Argument {
    const char* name;    // "position"; an option's name without "--": "rpm"
    const char* metavar; // "P", "N"; an option without a value: ""
    ValueKind kind = ValueKind::None;
    long long low = 0;
    long long high = 0;
    std::vector<Choice> choices;
    // Its value when it is not given (a Number's, or a Word's word); an
    // option without a default is left as the invocation has it.
    std::optional<long long> defaultNumber = std::nullopt;
    const char* defaultWord = nullptr;
    // How messages call it: "the servo position", "--rpm", "output".
    const char* called = "";
    // An option's text in the help, its lines after the first indented; the
    // placeholders of expandText() are filled in.
    const char* help = "";
    // Its parameter in the Python module ("timeout_ms"), null when the module
    // has none.
    const char* python = nullptr;
    // Puts the value into the invocation. Throws UsageError for a value that
    // the kind lets through and the command cannot take (--device's forms).
    void (*apply)(Invocation&, const ArgumentValue&) = nullptr;
    // Names: an option given instead of the names ("pattern").
    const char* insteadOf = nullptr;
    // An option given before the command, for every line of a script, and
    // never in a script itself.
    bool global = false;
    // A global option that only some commands take (--stop-at-end: run and
    // serve); empty for one that every command takes.
    std::vector<Command> onlyFor = {};
};

// One command.
struct CommandSpec {
    Command command;
    const char* name;
    // Its line in the help, with placeholders (expandText()).
    const char* summary;
    // What its operands are, as a message says it is missing: "a slider
    // position from {servo.position}"; empty for a command without operands.
    const char* needs;
    std::vector<Argument> operands;
    std::vector<const char*> options;  // its own options (findOption()), in the synopsis' order
    std::vector<const char*> required; // of those, the ones it needs
    bool usesBoard;                    // opens the board (run and serve do so for their lines)
    bool inScripts;                    // may be a line of run and serve
    // Its name in the Python module: a method of Board, or the module's own
    // function ("list_boards"); null when the module does not offer it.
    const char* python;
    // The fields of its JSON object after command, ok, status and error.
    std::vector<const char*> fields;
    // A command line that carries it out, for the tests that walk the table.
    const char* example;
    // The vendor requests it sends, in order; null for none (list, echo,
    // whose values come from the echo test, and the commands without a board).
    std::vector<actions::VendorRequest> (*requests)(const Invocation&) = nullptr;
};

// Every command, in the help's order.
const std::vector<CommandSpec>& commandTable();
// The global options (before the command, for every line of a script) and
// the commands' own, in the help's order; --help and --version last.
const std::vector<Argument>& optionTable();

// Null when there is none of that name.
const CommandSpec* findCommand(const std::string& name);
const Argument* findOption(const std::string& name);
const CommandSpec& specOf(Command command);

// "left|right", "P"; the synopsis of a command: "turn left|right --rpm N
// [--steps N] [--mode M]".
std::string synopsis(const CommandSpec& spec);
// "full, half or wave"; Names with "and": "A+, A-, B+ and B-".
std::string choicesText(const Argument& argument, const char* last = " or ");
// The word of a Word's value ("left" for kLeft), or "" when none has it.
const char* wordOf(const Argument& argument, int value);

// Fills in a text of the table: "{rpm}" is the range of the option rpm
// ("0 to 100"), "{servo.position}" that of the operand position of servo,
// "{NAME.default}" its default, "{NAME.words}" its choices, "{bits}" the
// output pattern's bits ("8 A+, 4 B+, 2 A-, 1 B-").
std::string expandText(const std::string& text);

} // namespace avrusb
