// The lines of a script (avrusb run) or of a session (avrusb serve) as their
// bytes arrive: split at newlines, each at most kMaxLineBytes long, checked
// to be UTF-8 and read into a command. No line is ever held longer than
// that: of a longer one only its number is kept, and the rest of it up to
// its newline is dropped as it comes. A byte-order mark at the very start
// of the input is skipped, as editors write one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Cli.h"
#include "Report.h"

namespace avrusb {

constexpr std::size_t kMaxLineBytes = 4096;

struct ScriptLine {
    LineNumber number = 0;
    std::string text;     // without its newline (and a carriage return before it)
    bool tooLong = false; // longer than kMaxLineBytes; `text` is then empty
};

class LineSplitter {
public:
    // Takes the next bytes and appends the lines they complete.
    void feed(const char* bytes, std::size_t count, std::vector<ScriptLine>& lines);
    // At the end of the input: the last line, when it had no newline.
    std::optional<ScriptLine> finish();
    // The number of the line whose bytes are arriving when it is already
    // longer than a line may be (its refusal is known before its newline
    // comes, if ever); 0 otherwise.
    LineNumber overlong() const;
    // The number of the line being read: the one whose bytes are arriving,
    // or the next.
    LineNumber reading() const { return started_ ? lines_ : lines_ + 1; }

private:
    void split(const char* bytes, std::size_t count, std::vector<ScriptLine>& lines);

    ScriptLine current_;
    bool started_ = false; // bytes of the current line have arrived
    LineNumber lines_ = 0;
    std::size_t markSeen_ = 0; // bytes of a leading byte-order mark so far
    bool markDone_ = false;    // past the place of a byte-order mark
};

// Where `text` stops being UTF-8 (overlong forms, surrogates and code points
// above U+10FFFF included): the offset of the first byte that does not
// belong, or nothing when all of it is UTF-8.
std::optional<std::size_t> notUtf8At(const std::string& text);

// What a line asks for: a command, nothing (no words), or a refusal with
// the name of the command it named (empty when none) and the message
// ("line 3: unknown command \"fly\"").
struct ParsedLine {
    LineNumber number = 0;
    std::optional<Invocation> invocation;
    std::optional<std::string> refusal;
    std::string command;
};

ParsedLine parseLine(const ScriptLine& line, const Invocation& globals);

// A script line's command kept in a few machine words, as run keeps its
// whole script: the command, its numbers and its line, no strings. The
// global options are the command line's, given back when it is carried out.
class ScriptCommand {
public:
    // `command`: a command a script may hold, as parseLine() read it.
    ScriptCommand(const Invocation& command, LineNumber line);

    LineNumber line() const { return line_; }
    Command command() const { return static_cast<Command>(command_); }
    // The command as parseLine() read it, with the global options of
    // `globals`.
    Invocation invocation(const Invocation& globals) const;

private:
    LineNumber line_ = 0;
    std::uint32_t wide_ = 0; // echo's count, send's value, wait's pause, turn's and speed's steps
    std::uint32_t seed_ = 0; // echo's seed
    std::uint8_t command_ = 0;
    std::uint8_t mode_ = 0;   // mode's, turn's and speed's mode
    std::uint8_t flag_ = 0;   // turn's direction; whether echo's seed was given
    std::uint8_t narrow_ = 0; // the rpm, servo's position, the output pattern, send's request
};

} // namespace avrusb
