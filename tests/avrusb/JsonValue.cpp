/*
 * Turns a JSON text into a tree of Value objects in one pass by recursive descent, and stops with
 * an exception at text it cannot read. parse makes a Reader for one call; its read looks at the
 * next character, picks the kind of value and calls itself for the elements of arrays and objects.
 * The methods share one position, at_, which only moves forward, so each has to leave it just
 * behind what it consumed.
 */
#include "JsonValue.h"

#include <cctype>

namespace jsontest {
namespace {

class Reader {
public:
    explicit Reader(const std::string& text) : text_(text) {}

    Value document()
    {
        Value value = read();
        space();
        // read stops behind the first value, so anything but white space after it, as in 1 2, is
        // refused here.
        if (at_ != text_.size())
            fail("text after the value");
        return value;
    }

private:
    [[noreturn]] void fail(const std::string& what) const
    {
        throw std::runtime_error("JSON: " + what + " at offset " + std::to_string(at_));
    }

    void space()
    {
        while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\n' ||
                                      text_[at_] == '\t' || text_[at_] == '\r'))
            ++at_;
    }

    // Moves at_ past word only on a match and otherwise leaves it alone, so callers can try one
    // word after another. At the end of the text the comparison sees an empty rest and fails.
    bool take(const std::string& word)
    {
        if (text_.compare(at_, word.size(), word) != 0)
            return false;
        at_ += word.size();
        return true;
    }

    Value read()
    {
        space();
        if (at_ >= text_.size())
            fail("missing value");
        Value value;
        char c = text_[at_];
        if (c == '{') {
            value.type = Value::Type::Object;
            ++at_;
            space();
            if (take("}"))
                return value;
            // The empty object has been dealt with above, so each round needs a name; a comma
            // before the closing brace, as in {"a":1,}, therefore fails.
            for (;;) {
                space();
                if (at_ >= text_.size() || text_[at_] != '"')
                    fail("field name expected");
                std::string name = string();
                space();
                if (!take(":"))
                    fail("':' expected");
                // Checked before the value is read, because the assignment below would silently
                // replace the earlier one.
                if (value.fields.count(name) != 0)
                    fail("field " + name + " twice");
                value.fields[name] = read();
                space();
                if (take("}"))
                    return value;
                if (!take(","))
                    fail("',' or '}' expected");
            }
        }
        if (c == '[') {
            value.type = Value::Type::Array;
            ++at_;
            space();
            if (take("]"))
                return value;
            for (;;) {
                value.items.push_back(read());
                space();
                if (take("]"))
                    return value;
                if (!take(","))
                    fail("',' or ']' expected");
            }
        }
        if (c == '"') {
            value.type = Value::Type::String;
            value.text = string();
            return value;
        }
        if (take("true") || take("false")) {
            value.type = Value::Type::Boolean;
            // at_ is now behind the word and at least 4. For true the last 4 characters match; for
            // false they are alse, so boolean becomes false.
            value.boolean = text_[at_ - 1] == 'e' && text_.compare(at_ - 4, 4, "true") == 0;
            return value;
        }
        if (take("null"))
            return value;
        value.type = Value::Type::Number;
        value.text = number();
        return value;
    }

    std::string number()
    {
        std::size_t start = at_;
        auto digits = [&] {
            std::size_t from = at_;
            while (at_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[at_])))
                ++at_;
            return at_ - from;
        };
        take("-");
        // A leading zero stands alone: of 012 only the 0 is taken, and the caller then fails on
        // the 12 that follows. Without a zero, at least one digit is needed.
        if (take("0")) {
        } else if (digits() == 0) {
            fail("value expected");
        }
        if (take(".") && digits() == 0)
            fail("digits expected after '.'");
        if (at_ < text_.size() && (text_[at_] == 'e' || text_[at_] == 'E')) {
            ++at_;
            if (!take("+"))
                take("-");
            if (digits() == 0)
                fail("exponent expected");
        }
        return text_.substr(start, at_ - start);
    }

    std::string string()
    {
        ++at_; // the opening quote
        std::string out;
        for (;;) {
            if (at_ >= text_.size())
                fail("unterminated string");
            // Unsigned, so that UTF-8 bytes from 0x80 up do not turn negative and fail the control
            // character check.
            const auto c = static_cast<unsigned char>(text_[at_++]);
            if (c == '"')
                return out;
            if (c < 0x20)
                fail("control character in a string");
            if (c != '\\') {
                out += static_cast<char>(c);
                continue;
            }
            if (at_ >= text_.size())
                fail("unterminated escape");
            char e = text_[at_++];
            switch (e) {
            case '"':
            case '\\':
            case '/':
                out += e;
                break;
            case 'n':
                out += '\n';
                break;
            case 't':
                out += '\t';
                break;
            case 'r':
                out += '\r';
                break;
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'u': {
                if (at_ + 4 > text_.size())
                    fail("short \\u escape");
                unsigned code = std::stoul(text_.substr(at_, 4), nullptr, 16);
                at_ += 4;
                if (code < 0x80) {
                    out += static_cast<char>(code);
                } else if (code < 0x800) {
                    out += static_cast<char>(0xC0 | (code >> 6));
                    out += static_cast<char>(0x80 | (code & 0x3F));
                } else {
                    out += static_cast<char>(0xE0 | (code >> 12));
                    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
                    out += static_cast<char>(0x80 | (code & 0x3F));
                }
                break;
            }
            default:
                fail("unknown escape");
            }
        }
    }

    // Only a reference, so the text must outlive the Reader; parse uses the Reader up within one
    // expression.
    const std::string& text_;
    std::size_t at_ = 0;
};

} // namespace

Value parse(const std::string& text)
{
    return Reader(text).document();
}

} // namespace jsontest
