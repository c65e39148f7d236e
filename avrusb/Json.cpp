/*
 * Builds JSON text by plain concatenation, without a document tree. Strings and field names pass
 * through quote(), and Object gathers finished fields in body_, which str() wraps in braces.
 * Nothing validates raw values or spots repeated names, so callers must pass valid JSON and
 * distinct names.
 */
#include "Json.h"

#include <cstdio>

namespace avrusb {

std::string quote(const std::string& text, std::string (*control)(unsigned char byte))
{
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (std::string escaped = control(static_cast<unsigned char>(c)); !escaped.empty()) {
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

} // namespace avrusb

namespace avrusb::json {

std::string string(const std::string& utf8)
{
    return quote(utf8, [](unsigned char byte) {
        char escaped[8] = "";
        if (byte < 0x20)
            std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
        return std::string(escaped);
    });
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

Object& Object::raw(const std::string& name, const std::string& value)
{
    // An empty body_ marks the first field, which takes no comma before it.
    if (!body_.empty())
        body_ += ',';
    body_ += string(name) + ":" + value;
    return *this;
}

Object& Object::text(const std::string& name, const std::string& value)
{
    return raw(name, string(value));
}

Object& Object::number(const std::string& name, long long value)
{
    return raw(name, std::to_string(value));
}

Object& Object::boolean(const std::string& name, bool value)
{
    return raw(name, value ? "true" : "false");
}

Object& Object::null(const std::string& name)
{
    return raw(name, "null");
}

std::string Object::str() const
{
    return "{" + body_ + "}";
}

std::string array(const std::vector<std::string>& values)
{
    std::string out = "[";
    for (std::size_t i = 0; i < values.size(); ++i)
        out += (i == 0 ? "" : ",") + values[i];
    return out + "]";
}

} // namespace avrusb::json
