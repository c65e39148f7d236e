/*
 * Decodes a pattern and joins the names of the set outputs with spaces; higher bits are ignored.
 */
#include "Outputs.h"

namespace outputs {

std::string names(int value)
{
    const Outputs on = fromPattern(value);
    std::string text;
    auto add = [&text](bool set, const char* name) {
        if (set)
            text += text.empty() ? name : std::string(" ") + name;
    };
    // Not in bit order: 6 gives "A- B+".
    add(on.aPlus, "A+");
    add(on.aMinus, "A-");
    add(on.bPlus, "B+");
    add(on.bMinus, "B-");
    return text.empty() ? "all off" : text;
}

} // namespace outputs
