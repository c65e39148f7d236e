#include "Json.h"

#include <cstdio>

namespace avrusb::json {
namespace {

// Appends `utf8` as a JSON string literal: `"` and `\` escaped by a
// backslash, a newline as \n, the other control characters as \u00XX. The
// runs of bytes between escapes are appended whole.
void appendString(std::string& out, const std::string& utf8)
{
    out += '"';
    std::size_t plain = 0;
    for (std::size_t at = 0; at < utf8.size(); ++at) {
        const auto byte = static_cast<unsigned char>(utf8[at]);
        if (byte >= 0x20 && byte != '"' && byte != '\\')
            continue;
        out.append(utf8, plain, at - plain);
        plain = at + 1;
        if (byte == '"' || byte == '\\') {
            out += '\\';
            out += static_cast<char>(byte);
        } else if (byte == '\n') {
            out += "\\n";
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
            out += escaped;
        }
    }
    out.append(utf8, plain, std::string::npos);
    out += '"';
}

} // namespace

std::string string(const std::string& utf8)
{
    std::string out;
    out.reserve(utf8.size() + 2);
    appendString(out, utf8);
    return out;
}

std::string fromLatin1(const std::string& text)
{
    std::string out;
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            out += c;
        } else {
            // Two bytes are enough up to U+00FF: 0xE9 gives 0xC0 | 3 = 0xC3, then 0x80 | 0x29 =
            // 0xA9.
            out += static_cast<char>(0xC0 | (byte >> 6));
            out += static_cast<char>(0x80 | (byte & 0x3F));
        }
    }
    return out;
}

std::string& Object::field(const std::string& name)
{
    if (!body_.empty())
        body_ += ',';
    appendString(body_, name);
    body_ += ':';
    return body_;
}

Object& Object::raw(const std::string& name, const std::string& value)
{
    field(name) += value;
    return *this;
}

Object& Object::text(const std::string& name, const std::string& value)
{
    appendString(field(name), value);
    return *this;
}

Object& Object::number(const std::string& name, long long value)
{
    field(name) += std::to_string(value);
    return *this;
}

Object& Object::boolean(const std::string& name, bool value)
{
    field(name) += value ? "true" : "false";
    return *this;
}

Object& Object::null(const std::string& name)
{
    field(name) += "null";
    return *this;
}

std::string Object::str() const
{
    std::string out;
    out.reserve(body_.size() + 2);
    out += '{';
    out += body_;
    out += '}';
    return out;
}

std::string array(const std::vector<std::string>& values)
{
    std::string out = "[";
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0)
            out += ',';
        out += values[i];
    }
    return out + "]";
}

} // namespace avrusb::json
