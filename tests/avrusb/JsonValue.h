// A strict JSON reader for checking avrusb's output: what it cannot read is
// not JSON. Numbers keep their text, so that a test sees the digits printed.
#pragma once

#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace jsontest {

struct Value {
    enum class Type { Null, Boolean, Number, String, Array, Object };
    Type type = Type::Null;
    bool boolean = false;
    std::string text; // a number's digits, a string's UTF-8
    std::vector<Value> items;
    std::map<std::string, Value> fields;

    bool isNull() const { return type == Type::Null; }
    const Value& operator[](const std::string& name) const
    {
        auto found = fields.find(name);
        if (type != Type::Object || found == fields.end())
            throw std::runtime_error("no field " + name);
        return found->second;
    }
    long long integer() const
    {
        if (type != Type::Number)
            throw std::runtime_error("not a number");
        return std::stoll(text);
    }
    std::vector<std::string> keys() const
    {
        std::vector<std::string> names;
        for (const auto& field : fields)
            names.push_back(field.first);
        return names;
    }
};

// Reads exactly one value, with nothing but white space around it. Throws
// std::runtime_error naming the offset of what is wrong.
Value parse(const std::string& text);

} // namespace jsontest
