#include "Text.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

namespace avrusb::text {
namespace {

struct Range {
    char32_t first;
    char32_t last;
};

// The format characters (general category Cf) of UnicodeData.txt of Unicode
// 15.0.0, as ranges of consecutive code points.
constexpr Range kFormat[] = {
    {0x00AD, 0x00AD},   {0x0600, 0x0605},   {0x061C, 0x061C},   {0x06DD, 0x06DD},
    {0x070F, 0x070F},   {0x0890, 0x0891},   {0x08E2, 0x08E2},   {0x180E, 0x180E},
    {0x200B, 0x200F},   {0x202A, 0x202E},   {0x2060, 0x2064},   {0x2066, 0x206F},
    {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD}, {0x110CD, 0x110CD},
    {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0001, 0xE0001},
    {0xE0020, 0xE007F},
};

bool isFormat(char32_t point)
{
    const auto after = std::upper_bound(std::begin(kFormat), std::end(kFormat), point,
                                        [](char32_t p, const Range& r) { return p < r.first; });
    return after != std::begin(kFormat) && point <= std::prev(after)->last;
}

} // namespace

std::optional<Character> characterAt(const std::string& bytes, std::size_t at)
{
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t size = bytes.size();
    if (at >= size)
        return std::nullopt;
    const unsigned char lead = data[at];
    std::size_t length = 0;
    char32_t point = 0;
    char32_t least = 0;
    if (lead < 0x80)
        return Character{lead, 1};
    if ((lead & 0xE0) == 0xC0)
        length = 2, point = lead & 0x1F, least = 0x80;
    else if ((lead & 0xF0) == 0xE0)
        length = 3, point = lead & 0x0F, least = 0x800;
    else if ((lead & 0xF8) == 0xF0)
        length = 4, point = lead & 0x07, least = 0x10000;
    else
        return std::nullopt;
    if (at + length > size)
        return std::nullopt;
    for (std::size_t k = 1; k < length; ++k) {
        if ((data[at + k] & 0xC0) != 0x80)
            return std::nullopt;
        point = (point << 6) | (data[at + k] & 0x3F);
    }
    if (point < least || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF))
        return std::nullopt;
    return Character{point, length};
}

bool isEscaped(char32_t point)
{
    return point < 0x20 || (point >= 0x7F && point <= 0x9F) || point == 0x2028 || point == 0x2029 ||
           isFormat(point);
}

std::string quoted(const std::string& bytes)
{
    std::string out = "\"";
    char escape[16];
    for (std::size_t at = 0; at < bytes.size();) {
        const std::optional<Character> c = characterAt(bytes, at);
        if (!c) {
            std::snprintf(escape, sizeof escape, "\\x%02x", static_cast<unsigned char>(bytes[at]));
            out += escape;
            ++at;
            continue;
        }
        if (c->point == '"' || c->point == '\\') {
            out += '\\';
            out += static_cast<char>(c->point);
        } else if (c->point == '\t') {
            out += "\\t";
        } else if (c->point == '\n') {
            out += "\\n";
        } else if (!isEscaped(c->point)) {
            out.append(bytes, at, c->length);
        } else {
            const unsigned point = c->point;
            std::snprintf(escape, sizeof escape,
                          point < 0x80      ? "\\x%02x"
                          : point < 0x10000 ? "\\u%04x"
                                            : "\\U%08x",
                          point);
            out += escape;
        }
        at += c->length;
    }
    return out + "\"";
}

std::string shown(const std::string& bytes)
{
    for (std::size_t at = 0; at < bytes.size();) {
        const std::optional<Character> c = characterAt(bytes, at);
        if (!c || isEscaped(c->point))
            return quoted(bytes);
        at += c->length;
    }
    return bytes;
}

} // namespace avrusb::text
