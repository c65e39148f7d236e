#include "DocumentedFields.h"

#include <fstream>
#include <regex>

namespace avrusbtest {

std::map<std::string, std::set<std::string>> documentedFields(const std::string& manPage)
{
    std::map<std::string, std::set<std::string>> entries;
    std::ifstream page(manPage);
    std::string line;
    bool inSection = false;
    std::string entry;
    const std::regex heading(R"(^\.B (.+):$)");
    const std::regex bold(R"(\\fB(\w+)\\fR)");
    while (std::getline(page, line)) {
        if (line.rfind(".SH", 0) == 0) {
            inSection = line == ".SH JSON OUTPUT";
            continue;
        }
        if (!inSection)
            continue;
        std::smatch match;
        if (std::regex_match(line, match, heading)) {
            entry = match[1];
            continue;
        }
        if (entry.empty())
            continue;
        for (auto it = std::sregex_iterator(line.begin(), line.end(), bold);
             it != std::sregex_iterator(); ++it)
            entries[entry].insert((*it)[1]);
        entry.clear();
    }
    return entries;
}

} // namespace avrusbtest
