/*
 * Turns the JSON section of the manual page into a map from entry name to field names, then holds
 * avrusb's real output against it. The page is read once and the map is shared by all later
 * checks. An output passes only if its keys equal the documented set, so a field missing on either
 * side fails, and nested objects are compared with entries of their own.
 */
#include "DocumentedFields.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <vector>

#include "StrictJson.h"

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
            // The title must match exactly; any other .SH line ends the section.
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
        // An entry is created by its first bold word, so one without any stays out of the map and
        // is later reported as not documented.
        for (auto it = std::sregex_iterator(line.begin(), line.end(), bold);
             it != std::sregex_iterator(); ++it)
            entries[entry].insert((*it)[1]);
        // Only the line directly after a heading is read for fields; bold words further down are
        // ignored.
        entry.clear();
    }
    return entries;
}

const std::map<std::string, std::set<std::string>>& documented()
{
    static const auto fields = documentedFields(AVRUSB_MANPAGE);
    return fields;
}

namespace {

std::set<std::string> keysOf(const jsontest::Value& value)
{
    std::set<std::string> keys;
    for (const auto& item : value.items())
        keys.insert(item.key());
    return keys;
}

} // namespace

void expectDocumentedFields(const std::string& json, const std::string& command,
                            const std::string& also)
{
    SCOPED_TRACE(command + ": " + json);
    const auto& doc = documented();
    // The assertion leaves this function only, and the caller carries on.
    ASSERT_TRUE(doc.count("every command") && doc.count(command)) << "not documented";
    jsontest::Value value;
    try {
        value = jsontest::parse(json);
    } catch (const std::exception& e) {
        FAIL() << e.what();
    }
    std::set<std::string> wanted = doc.at("every command");
    wanted.insert(doc.at(command).begin(), doc.at(command).end());
    if (!also.empty()) {
        ASSERT_TRUE(doc.count(also)) << also << " not documented";
        wanted.insert(doc.at(also).begin(), doc.at(also).end());
    }
    EXPECT_EQ(keysOf(value), wanted);
    auto nested = [&](const jsontest::Value& v, const std::string& entry) {
        // A null, such as "mismatch" after a clean echo, has no keys to compare.
        if (!v.is_null()) {
            EXPECT_EQ(keysOf(v), doc.at(entry)) << entry;
        }
    };
    for (const char* entry : {"error", "device", "mismatch"}) {
        if (value.contains(entry))
            nested(value.at(entry), entry);
    }
    for (const auto& [list, entry] :
         {std::pair{"requests", "requests[]"}, std::pair{"devices", "devices[]"}}) {
        if (value.contains(list)) {
            for (const jsontest::Value& item : value.at(list))
                nested(item, entry);
        }
    }
}

} // namespace avrusbtest
