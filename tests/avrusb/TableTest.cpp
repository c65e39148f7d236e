// avrusb's command table against every place that repeats it: the manual
// page, the README's command table, the bash completion made from it and the
// Python module's checked-in ranges. A command or an option that one of them
// lacks fails here.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "CommandTable.h"
#include "Generated.h"
#include "TableFiles.h"

namespace {

using avrusb::Argument;
using avrusb::CommandSpec;
using avrusbtest::linesOf;
using avrusbtest::sourceFile;
using avrusbtest::wordsOf;

// The global options a command line may give, --help and --version aside.
std::vector<const Argument*> globalOptions()
{
    std::vector<const Argument*> globals;
    for (const Argument& option : avrusb::optionTable()) {
        if (option.global && option.apply != nullptr)
            globals.push_back(&option);
    }
    return globals;
}

// Whether `text` names the option as a whole word, "--rpm" (in roff "\-\-rpm",
// the hyphens within its name escaped too: "\-\-stop\-at\-end").
bool namesOption(const std::string& text, const std::string& dashes, const std::string& name)
{
    const bool roff = dashes.find('\\') != std::string::npos;
    const std::string hyphens = std::regex_replace(name, std::regex("-"), roff ? R"(\\-)" : "-");
    const std::regex word(std::regex_replace(dashes, std::regex(R"(\\)"), R"(\\)") + hyphens +
                          "($|[^a-z-])");
    return std::regex_search(text, word);
}

// The lines of a section of the manual page, ".SH NAME" to the next ".SH".
std::vector<std::string> manSection(const std::string& name)
{
    std::vector<std::string> lines;
    bool in = false;
    for (const std::string& line : linesOf(sourceFile("packaging/man/avrusb.1"))) {
        if (line.rfind(".SH", 0) == 0)
            in = line == ".SH " + name;
        else if (in)
            lines.push_back(line);
    }
    EXPECT_FALSE(lines.empty()) << "no section " << name;
    return lines;
}

// The tags of a section's .TP entries, each the line after ".TP".
std::vector<std::string> manTags(const std::string& section)
{
    std::vector<std::string> tags;
    const std::vector<std::string> lines = manSection(section);
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
        if (lines[i] == ".TP")
            tags.push_back(lines[i + 1]);
    }
    return tags;
}

// The first word a tag shows: ".BR mode \" \" full" is "mode".
std::string firstWord(const std::string& tag)
{
    std::smatch match;
    std::regex_search(tag, match, std::regex(R"(^\.[BIR]+ +"?([a-z]+))"));
    return match.size() > 1 ? match[1].str() : "";
}

TEST(AvrusbTable, TheManualPageHasEveryCommandAndOption)
{
    const std::vector<std::string> tags = manTags("COMMANDS");
    for (const CommandSpec& spec : avrusb::commandTable()) {
        auto tag = std::find_if(tags.begin(), tags.end(),
                                [&](const std::string& t) { return firstWord(t) == spec.name; });
        ASSERT_NE(tag, tags.end()) << "COMMANDS has no entry for " << spec.name;
        for (const char* option : spec.options)
            EXPECT_TRUE(namesOption(*tag, R"(\-\-)", option))
                << "the entry of " << spec.name << " does not show --" << option << ": " << *tag;
    }
    const std::vector<std::string> options = manTags("OPTIONS");
    std::string synopsis;
    for (const std::string& line : manSection("SYNOPSIS"))
        synopsis += line + "\n";
    for (const Argument* option : globalOptions()) {
        EXPECT_TRUE(std::any_of(
            options.begin(), options.end(),
            [&](const std::string& t) { return namesOption(t, R"(\-\-)", option->name); }))
            << "OPTIONS has no entry for --" << option->name;
        EXPECT_TRUE(namesOption(synopsis, R"(\-\-)", option->name))
            << "SYNOPSIS does not show --" << option->name;
    }
}

TEST(AvrusbTable, TheReadmeHasEveryCommandAndOption)
{
    const std::string readme = sourceFile("README.md");
    std::vector<std::string> rows; // the first cells of the command table
    for (const std::string& line : linesOf(readme)) {
        if (line.rfind("| `avrusb ", 0) == 0)
            rows.push_back(line.substr(2, line.find(" | ", 2) - 2));
    }
    for (const CommandSpec& spec : avrusb::commandTable()) {
        const std::string start = std::string("`avrusb ") + spec.name;
        auto row = std::find_if(rows.begin(), rows.end(), [&](const std::string& r) {
            return r.rfind(start, 0) == 0 && (r[start.size()] == ' ' || r[start.size()] == '`');
        });
        ASSERT_NE(row, rows.end()) << "the README's command table has no row for " << spec.name;
        for (const char* option : spec.options)
            EXPECT_TRUE(namesOption(*row, "--", option))
                << "the README's row of " << spec.name << " does not show --" << option;
    }
    for (const Argument* option : globalOptions())
        EXPECT_TRUE(namesOption(readme, "`--", option->name))
            << "the README does not give --" << option->name;
}

TEST(AvrusbTable, TheCompletionOffersEveryCommandAndOption)
{
    const std::vector<std::string> lines =
        linesOf(avrusb::bashCompletion(sourceFile("packaging/bash-completion/avrusb.in")));
    auto wordsOfLine = [&](const std::string& start) {
        for (const std::string& line : lines) {
            const std::size_t at = line.find(start);
            if (at != std::string::npos && line.find_first_not_of(' ') == at) {
                const std::size_t open = line.find('"', at);
                return wordsOf(line.substr(open + 1, line.rfind('"') - open - 1));
            }
        }
        ADD_FAILURE() << "the completion has no line " << start;
        return std::vector<std::string>{};
    };
    auto has = [](const std::vector<std::string>& words, const std::string& word) {
        return std::find(words.begin(), words.end(), word) != words.end();
    };
    const std::vector<std::string> commands = wordsOfLine("local commands=");
    const std::vector<std::string> globals = wordsOfLine("local globals=");
    for (const CommandSpec& spec : avrusb::commandTable()) {
        EXPECT_TRUE(has(commands, spec.name)) << spec.name;
        std::vector<std::string> wanted;
        for (const Argument& operand : spec.operands) {
            for (const avrusb::Choice& choice : operand.choices)
                wanted.emplace_back(choice.word);
        }
        for (const char* option : spec.options)
            wanted.push_back(std::string("--") + option);
        if (wanted.empty())
            continue;
        const std::vector<std::string> offered = wordsOfLine(std::string(spec.name) + ") words=");
        for (const std::string& word : wanted)
            EXPECT_TRUE(has(offered, word)) << spec.name << " " << word;
    }
    for (const Argument& option : avrusb::optionTable()) {
        if (option.global) {
            EXPECT_TRUE(has(globals, std::string("--") + option.name)) << option.name;
        }
    }
}

TEST(AvrusbTable, ThePythonModulesRangesAreTheTables)
{
    EXPECT_TRUE(sourceFile("python/avrusb/_limits.py") == avrusb::pythonLimits())
        << "python/avrusb/_limits.py is not what the command table gives; renew it: "
        << avrusb::kRenewPythonLimits;
}

// Each command and each argument of a command has a name of its own, and the
// texts of the table name only what is there.
TEST(AvrusbTable, NamesAreUniqueAndTextsComplete)
{
    std::vector<std::string> names;
    for (const CommandSpec& spec : avrusb::commandTable()) {
        EXPECT_FALSE(std::count(names.begin(), names.end(), spec.name)) << spec.name;
        names.emplace_back(spec.name);
        EXPECT_NO_THROW(avrusb::expandText(spec.summary)) << spec.name;
        EXPECT_NO_THROW(avrusb::expandText(spec.needs)) << spec.name;
        for (const char* option : spec.options)
            EXPECT_NE(avrusb::findOption(option), nullptr) << spec.name << " --" << option;
    }
    for (const Argument& option : avrusb::optionTable())
        EXPECT_NO_THROW(avrusb::expandText(option.help)) << option.name;
}

} // namespace
