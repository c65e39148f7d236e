/*
 * Cuts incoming bytes into numbered lines and turns each into a command or a refusal. LineSplitter
 * keeps an unfinished line between calls of feed(), so chunks may break anywhere; finish() is
 * called once the input ends. parseLine() then checks length, encoding and syntax in that order
 * and stops at the first fault.
 */
#include "Script.h"

#include <cstdio>
#include <cstring>

namespace avrusb {

void LineSplitter::feed(const char* bytes, std::size_t count, std::vector<ScriptLine>& lines)
{
    while (count > 0) {
        // A line gets its number with its first byte, so input that ends in a newline leaves no
        // extra empty line for finish().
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
                // clear() alone may keep the memory; later chunks of this line skip the append
                // because tooLong is set.
                current_.text.shrink_to_fit();
            } else {
                current_.text.append(bytes, taken);
            }
        }
        if (newline == nullptr)
            return;
        // Done only once the newline is seen, so a carriage return at the end of one chunk is
        // still removed. 4097 bytes ending in one leave 4096, which is allowed; without one the
        // next check refuses the line.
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
    if (!started_)
        return std::nullopt;
    std::vector<ScriptLine> last;
    // A newline of our own completes the line under the same rules as any other, and yields
    // exactly one entry.
    feed("\n", 1, last);
    return std::move(last.front());
}

std::optional<std::size_t> notUtf8At(const std::string& text)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size();
    std::size_t i = 0;
    while (i < size) {
        const unsigned char lead = bytes[i];
        std::size_t length = 0;
        unsigned long point = 0;
        unsigned long least = 0;
        if (lead < 0x80) {
            ++i;
            continue;
        } else if ((lead & 0xE0) == 0xC0) {
            length = 2, point = lead & 0x1F, least = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3, point = lead & 0x0F, least = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4, point = lead & 0x07, least = 0x10000;
        } else {
            return i;
        }
        // A sequence cut off by the end of the text is reported at its lead byte.
        if (i + length > size)
            return i;
        for (std::size_t k = 1; k < length; ++k) {
            if ((bytes[i + k] & 0xC0) != 0x80)
                return i;
            point = (point << 6) | (bytes[i + k] & 0x3F);
        }
        // `least` catches overlong forms: C0 80 decodes to 0, below 0x80. ED A0 80 decodes to the
        // surrogate U+D800 and is refused too.
        if (point < least || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF))
            return i;
        i += length;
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

} // namespace avrusb
