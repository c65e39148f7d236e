// Just enough JSON writing for avrusb's output: one object, fields in the
// order they are added, no spaces.
#pragma once

#include <string>
#include <vector>

namespace avrusb::json {

// A JSON string literal of UTF-8 text: quotes, backslashes and control
// characters escaped.
std::string string(const std::string& utf8);

// The 8-bit text of a string descriptor (each byte a code point up to
// U+00FF) as UTF-8.
std::string fromLatin1(const std::string& text);

class Object {
public:
    Object& raw(const std::string& name, const std::string& value); // value already JSON
    Object& text(const std::string& name, const std::string& value);
    Object& number(const std::string& name, long long value);
    Object& boolean(const std::string& name, bool value);
    Object& null(const std::string& name);
    std::string str() const;

private:
    // The body with the separator and `name` added, for its value.
    std::string& field(const std::string& name);

    std::string body_;
};

std::string array(const std::vector<std::string>& values); // values already JSON

} // namespace avrusb::json
