// The text of avrusb's messages: UTF-8 read one character at a time, and the
// characters a message shows escaped, so that what it quotes can neither
// break its line nor make it read other than it says.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace avrusb::text {

// One UTF-8 character: its code point and how many bytes it takes.
struct Character {
    char32_t point = 0;
    std::size_t length = 0;
};

// The character that starts at byte `at` of `bytes`; nothing when the bytes
// there are not UTF-8 (a stray continuation byte, a sequence cut short, an
// overlong form, a surrogate, a code point above U+10FFFF).
std::optional<Character> characterAt(const std::string& bytes, std::size_t at);

// Whether a message escapes the character: a control character (Unicode's
// Cc: U+0000 to U+001F, U+007F to U+009F, U+0085 among them), a format
// character (Cf, as Unicode 15.0 lists them: soft hyphen, the direction
// marks and overrides, zero-width characters, the tags, ...) or the line or
// paragraph separator (Zl U+2028, Zp U+2029).
bool isEscaped(char32_t point);

// `bytes` between double quotes, with the quote and the backslash escaped by
// a backslash, a tab as \t, a newline as \n, every other escaped character
// as \xNN (below U+0080), \uNNNN or \UNNNNNNNN, and every byte that is not
// UTF-8 as \xNN: "servo \"5\"", "a\u202eb".
std::string quoted(const std::string& bytes);

// `bytes` as they are when nothing in them needs escaping, otherwise
// quoted(): for a file's name in a message.
std::string shown(const std::string& bytes);

} // namespace avrusb::text
