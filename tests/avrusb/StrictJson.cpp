/*
 * Runs the library's parser with a callback that keeps one set of names per open object, so a
 * repeat throws before any value is returned.
 */
#include "StrictJson.h"

#include <set>
#include <stdexcept>
#include <vector>

namespace jsontest {

Value parse(const std::string& text)
{
    // The names seen so far in each object being read, innermost last.
    std::vector<std::set<std::string>> open;
    auto refuseRepeats = [&open](int, Value::parse_event_t event, Value& parsed) {
        switch (event) {
        case Value::parse_event_t::object_start:
            open.emplace_back();
            break;
        case Value::parse_event_t::object_end:
            open.pop_back();
            break;
        // Keys arrive only between an object's start and end, so a set is open here; a nested
        // object has its own, and may reuse an outer name.
        case Value::parse_event_t::key:
            if (!open.back().insert(parsed.get<std::string>()).second)
                throw std::runtime_error("JSON: the name " + parsed.dump() +
                                         " is given twice in one object");
            break;
        default:
            break;
        }
        return true;
    };
    return Value::parse(text, refuseRepeats);
}

} // namespace jsontest
