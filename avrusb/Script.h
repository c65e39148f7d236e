// The lines of a script (avrusb run) or of a session (avrusb serve) as their
// bytes arrive: split at newlines, each at most kMaxLineBytes long, checked
// to be UTF-8 and read into a command. No line is ever held longer than
// that: of a longer one only its number is kept, and the rest of it up to
// its newline is dropped as it comes.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "Cli.h"

namespace avrusb {

constexpr std::size_t kMaxLineBytes = 4096;

struct ScriptLine {
    int number = 0;       // from 1
    std::string text;     // without its newline (and a carriage return before it)
    bool tooLong = false; // longer than kMaxLineBytes; `text` is then empty
};

class LineSplitter {
public:
    // Takes the next bytes and appends the lines they complete.
    void feed(const char* bytes, std::size_t count, std::vector<ScriptLine>& lines);
    // At the end of the input: the last line, when it had no newline.
    std::optional<ScriptLine> finish();

private:
    ScriptLine current_;
    bool started_ = false; // bytes of the current line have arrived
    int lines_ = 0;
};

// Where `text` stops being UTF-8 (overlong forms, surrogates and code points
// above U+10FFFF included): the offset of the first byte that does not
// belong, or nothing when all of it is UTF-8.
std::optional<std::size_t> notUtf8At(const std::string& text);

// What a line asks for: a command, nothing (no words), or a refusal with
// the name of the command it named (empty when none) and the message
// ("line 3: unknown command \"fly\"").
struct ParsedLine {
    int number = 0;
    std::optional<Invocation> invocation;
    std::optional<std::string> refusal;
    std::string command;
};

ParsedLine parseLine(const ScriptLine& line, const Invocation& globals);

} // namespace avrusb
