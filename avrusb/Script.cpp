#include "Script.h"

#include <cstdio>
#include <cstring>

#include "Text.h"

namespace avrusb {
namespace {

constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";
constexpr std::size_t kMarkBytes = sizeof kByteOrderMark - 1;

} // namespace

void LineSplitter::feed(const char* bytes, std::size_t count, std::vector<ScriptLine>& lines)
{
    // A byte-order mark at the start is dropped, also when it comes a byte
    // at a time; what only began like one is text.
    while (!markDone_ && count > 0) {
        if (*bytes != kByteOrderMark[markSeen_]) {
            markDone_ = true;
            split(kByteOrderMark, markSeen_, lines);
            break;
        }
        ++bytes;
        --count;
        markDone_ = ++markSeen_ == kMarkBytes;
    }
    split(bytes, count, lines);
}

void LineSplitter::split(const char* bytes, std::size_t count, std::vector<ScriptLine>& lines)
{
    while (count > 0) {
        if (!started_) {
            started_ = true;
            current_ = ScriptLine{};
            current_.number = ++lines_;
        }
        const auto* newline = static_cast<const char*>(std::memchr(bytes, '\n', count));
        const std::size_t taken = newline != nullptr ? newline - bytes : count;
        if (!current_.tooLong) {
            if (current_.text.size() + taken > kMaxLineBytes + 1) {
                // One byte more than a line may hold can still be the
                // carriage return before its newline; beyond that it is too long.
                current_.tooLong = true;
                current_.text.clear();
                current_.text.shrink_to_fit();
            } else {
                current_.text.append(bytes, taken);
            }
        }
        if (newline == nullptr)
            return;
        if (!current_.text.empty() && current_.text.back() == '\r')
            current_.text.pop_back();
        if (current_.text.size() > kMaxLineBytes) {
            current_.tooLong = true;
            current_.text.clear();
        }
        lines.push_back(std::move(current_));
        started_ = false;
        bytes += taken + 1;
        count -= taken + 1;
    }
}

std::optional<ScriptLine> LineSplitter::finish()
{
    std::vector<ScriptLine> last;
    if (!markDone_) {
        markDone_ = true;
        split(kByteOrderMark, markSeen_, last);
    }
    if (!started_)
        return std::nullopt;
    split("\n", 1, last);
    return std::move(last.front());
}

LineNumber LineSplitter::overlong() const
{
    return started_ && current_.tooLong ? current_.number : 0;
}

std::optional<std::size_t> notUtf8At(const std::string& text)
{
    for (std::size_t at = 0; at < text.size();) {
        const std::optional<text::Character> c = text::characterAt(text, at);
        if (!c)
            return at;
        at += c->length;
    }
    return std::nullopt;
}

ParsedLine parseLine(const ScriptLine& line, const Invocation& globals)
{
    ParsedLine parsed;
    parsed.number = line.number;
    const std::string where = "line " + std::to_string(line.number);
    if (line.tooLong) {
        parsed.refusal = where + " is longer than " + std::to_string(kMaxLineBytes) + " bytes";
        return parsed;
    }
    if (std::optional<std::size_t> at = notUtf8At(line.text)) {
        char byte[8];
        // Without the cast a negative char would be widened with its sign and print as 0xffff...
        // instead of two digits.
        std::snprintf(byte, sizeof byte, "0x%02x", static_cast<unsigned char>(line.text[*at]));
        // The offset counts from 0, the message from 1.
        parsed.refusal =
            where + " is not UTF-8 text: byte " + std::to_string(*at + 1) + " is " + byte;
        parsed.command = commandNamed(line.text);
        return parsed;
    }
    try {
        parsed.invocation = parseScriptLine(line.text, globals);
    } catch (const UsageError& e) {
        parsed.refusal = where + ": " + e.what();
        parsed.command = commandNamed(line.text);
    }
    return parsed;
}

ScriptCommand::ScriptCommand(const Invocation& command, LineNumber line)
    : line_(line), command_(static_cast<std::uint8_t>(command.command))
{
    switch (command.command) {
    case Command::Mode:
        mode_ = static_cast<std::uint8_t>(command.mode);
        break;
    case Command::Turn:
    case Command::Speed:
        mode_ = static_cast<std::uint8_t>(command.mode);
        flag_ = static_cast<std::uint8_t>(command.direction);
        narrow_ = static_cast<std::uint8_t>(command.rpm);
        wide_ = static_cast<std::uint32_t>(command.steps);
        break;
    case Command::Servo:
        narrow_ = static_cast<std::uint8_t>(command.servoPosition);
        break;
    case Command::Outputs:
        narrow_ = static_cast<std::uint8_t>(command.pattern);
        break;
    case Command::Echo:
        wide_ = static_cast<std::uint32_t>(command.echoCount);
        flag_ = command.seeded ? 1 : 0;
        seed_ = command.seed;
        break;
    case Command::Send:
        narrow_ = static_cast<std::uint8_t>(command.request);
        wide_ = static_cast<std::uint32_t>(command.value);
        break;
    case Command::Wait:
        wide_ = static_cast<std::uint32_t>(command.pauseMs);
        break;
    default:
        break;
    }
}

Invocation ScriptCommand::invocation(const Invocation& globals) const
{
    Invocation command = globals;
    command.script.clear();
    command.command = this->command();
    switch (command.command) {
    case Command::Mode:
        command.mode = mode_;
        break;
    case Command::Turn:
    case Command::Speed:
        command.mode = mode_;
        command.direction = flag_;
        command.rpm = narrow_;
        command.steps = static_cast<int>(wide_);
        break;
    case Command::Servo:
        command.servoPosition = narrow_;
        break;
    case Command::Outputs:
        command.pattern = narrow_;
        break;
    case Command::Echo:
        command.echoCount = static_cast<int>(wide_);
        command.seeded = flag_ != 0;
        command.seed = seed_;
        break;
    case Command::Send:
        command.request = narrow_;
        command.value = static_cast<int>(wide_);
        break;
    case Command::Wait:
        command.pauseMs = static_cast<int>(wide_);
        break;
    default:
        break;
    }
    return command;
}

static_assert(sizeof(ScriptCommand) <= 24, "a script line in three 64-bit words");

} // namespace avrusb
