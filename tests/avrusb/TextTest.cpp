// The text of avrusb's messages and the lines of its scripts, without a
// board: which characters a message escapes and how, UTF-8 read one
// character at a time, the byte-order mark, a line known too long before
// its end, line numbers past 32 bits, and a script line kept in a few words.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Cli.h"
#include "CommandTable.h"
#include "Output.h"
#include "Script.h"
#include "Text.h"

namespace {

using avrusb::LineSplitter;
using avrusb::ScriptLine;

TEST(AvrusbText, EscapesControlFormatAndSeparatorCharacters)
{
    const std::pair<char32_t, bool> cases[] = {
        {0x0000, true},   {0x001F, true},    {0x0020, false},  {0x007E, false},  {0x007F, true},
        {0x0085, true},   {0x009F, true},    {0x00A0, false},  {0x00AC, false},  {0x00AD, true},
        {0x00AE, false},  {0x0105, false}, // ą
        {0x05FF, false},  {0x0600, true},    {0x0605, true},   {0x0606, false},  {0x061C, true},
        {0x06DD, true},   {0x070F, true},    {0x0890, true},   {0x0891, true},   {0x08E2, true},
        {0x180E, true},   {0x200A, false},   {0x200B, true},   {0x200F, true},   {0x2010, false},
        {0x2028, true},   {0x2029, true},    {0x202A, true},   {0x202E, true},   {0x202F, false},
        {0x2060, true},   {0x2064, true},    {0x2065, false},  {0x2066, true},   {0x206F, true},
        {0xFEFF, true},   {0xFFF8, false},   {0xFFF9, true},   {0xFFFB, true},   {0xFFFC, false},
        {0x110BD, true},  {0x110CD, true},   {0x13430, true},  {0x1343F, true},  {0x13440, false},
        {0x1BCA3, true},  {0x1D173, true},   {0x1D17A, true},  {0x1D17B, false}, {0x1F600, false},
        {0xE0000, false}, {0xE0001, true},   {0xE001F, false}, {0xE0020, true},  {0xE007F, true},
        {0xE0080, false}, {0x10FFFF, false},
    };
    for (const auto& [point, escaped] : cases)
        EXPECT_EQ(avrusb::text::isEscaped(point), escaped) << std::hex << "U+" << point;
}

TEST(AvrusbText, QuotedShowsEveryCharacterThatCouldMisleadAsAnEscape)
{
    const std::pair<std::string, std::string> cases[] = {
        {"servo", R"("servo")"},
        {"a\"b\\c", R"("a\"b\\c")"},
        {"a\tb\nc\rd", R"("a\tb\nc\x0dd")"},
        {std::string("\0\x1b\x7f", 3), R"("\x00\x1b\x7f")"},
        {"zażółć gęślą", "\"zażółć gęślą\""},
        {"fly\xc2\x85", R"("fly\u0085")"}, // NEL
        {"a\xe2\x80\xa8"
         "b",
         R"("a\u2028b")"}, // line separator
        {"a\xe2\x80\xae"
         "cba",
         R"("a\u202ecba")"},                          // right-to-left override
        {"\xc2\xad", R"("\u00ad")"},                  // soft hyphen
        {"\xef\xbb\xbfstop", R"("\ufeffstop")"},      // a byte-order mark inside
        {"\xf3\xa0\x80\x81", R"("\U000e0001")"},      // language tag
        {"\xf0\x9f\x98\x80", "\"\xf0\x9f\x98\x80\""}, // an emoji stays
        {"\xff\xfe", R"("\xff\xfe")"},                // not UTF-8
        {"\xc3", R"("\xc3")"},                        // cut short
        {"\xe2\x80", R"("\xe2\x80")"},
        {"\xc0\x80", R"("\xc0\x80")"},         // overlong
        {"\xed\xa0\x80", R"("\xed\xa0\x80")"}, // a surrogate
    };
    for (const auto& [text, shown] : cases)
        EXPECT_EQ(avrusb::quoted(text), shown) << shown;
    // A file's name is shown as it is unless something in it needs escaping.
    EXPECT_EQ(avrusb::text::shown("/etc/board/start.txt"), "/etc/board/start.txt");
    EXPECT_EQ(avrusb::text::shown("zażółć.txt"), "zażółć.txt");
    EXPECT_EQ(avrusb::text::shown("a\nb.txt"), R"("a\nb.txt")");
}

TEST(AvrusbText, ReadsUtf8OneCharacterAtATime)
{
    const std::string text = "a\xc4\x85\xe2\x82\xac\xf0\x9f\x98\x80";
    std::vector<std::pair<char32_t, std::size_t>> read;
    for (std::size_t at = 0; at < text.size();) {
        const auto c = avrusb::text::characterAt(text, at);
        ASSERT_TRUE(c) << at;
        read.emplace_back(c->point, c->length);
        at += c->length;
    }
    EXPECT_EQ(read, (std::vector<std::pair<char32_t, std::size_t>>{
                        {U'a', 1}, {0x105, 2}, {0x20AC, 3}, {0x1F600, 4}}));
    for (const std::string bad : {"\x80", "\xc3", "\xc3(", "\xc1\xbf", "\xe0\x9f\xbf",
                                  "\xed\xbf\xbf", "\xf4\x90\x80\x80", "\xf8\x88\x80\x80\x80"})
        EXPECT_FALSE(avrusb::text::characterAt(bad, 0)) << avrusb::quoted(bad);
    EXPECT_EQ(avrusb::notUtf8At("stop \xed\xa0\x80"), 5u);
    EXPECT_EQ(avrusb::notUtf8At("zażółć"), std::nullopt);
}

std::vector<ScriptLine> split(const std::vector<std::string>& pieces)
{
    LineSplitter splitter;
    std::vector<ScriptLine> lines;
    for (const std::string& piece : pieces)
        splitter.feed(piece.data(), piece.size(), lines);
    if (std::optional<ScriptLine> last = splitter.finish())
        lines.push_back(*last);
    return lines;
}

std::vector<std::string> textsOf(const std::vector<ScriptLine>& lines)
{
    std::vector<std::string> texts;
    for (const ScriptLine& line : lines)
        texts.push_back(line.text);
    return texts;
}

TEST(AvrusbLines, ALeadingByteOrderMarkIsSkipped)
{
    using Texts = std::vector<std::string>;
    EXPECT_EQ(textsOf(split({"\xef\xbb\xbfstop\nservo 5\n"})), (Texts{"stop", "servo 5"}));
    EXPECT_EQ(textsOf(split({"\xef", "\xbb", "\xbf", "stop"})), (Texts{"stop"}));
    EXPECT_EQ(textsOf(split({"\xef\xbb\xbf"})), Texts{});
    // Only at the very start; what only began like one is text.
    EXPECT_EQ(textsOf(split({"stop\n\xef\xbb\xbfstop\n"})), (Texts{"stop", "\xef\xbb\xbfstop"}));
    EXPECT_EQ(textsOf(split({"\xef\xbb", "x\n"})), (Texts{"\xef\xbbx"}));
    EXPECT_EQ(textsOf(split({"\xef"})), (Texts{"\xef"}));
    EXPECT_EQ(textsOf(split({"\xef\xbb\xbf\xef\xbb\xbfstop"})), (Texts{"\xef\xbb\xbfstop"}));
    // The lines keep their numbers.
    const std::vector<ScriptLine> lines = split({"\xef\xbb\xbf\n\nstop"});
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[2].number, 3);
}

TEST(AvrusbLines, ALineTooLongIsKnownBeforeItsEnd)
{
    LineSplitter splitter;
    std::vector<ScriptLine> lines;
    EXPECT_EQ(splitter.reading(), 1);
    splitter.feed("stop\n", 5, lines);
    EXPECT_EQ(splitter.reading(), 2);
    const std::string zeros(4097, '\0');
    splitter.feed(zeros.data(), zeros.size(), lines);
    EXPECT_EQ(splitter.overlong(), 0) << "4097 bytes may still end in a carriage return";
    splitter.feed(zeros.data(), 1, lines);
    EXPECT_EQ(splitter.overlong(), 2);
    EXPECT_EQ(splitter.reading(), 2);
    splitter.feed("\nstop\n", 6, lines);
    EXPECT_EQ(splitter.overlong(), 0);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_TRUE(lines[1].tooLong);
    EXPECT_EQ(lines[2].text, "stop");
}

// Numbers past 2^31 and 2^32 lines stay whole, in messages and in JSON.
TEST(AvrusbLines, LineNumbersDoNotWrap)
{
    const avrusb::LineNumber far = (avrusb::LineNumber{1} << 33) + 5;
    const avrusb::ParsedLine parsed = avrusb::parseLine({far, "fly", false}, avrusb::Invocation{});
    ASSERT_TRUE(parsed.refusal);
    EXPECT_EQ(*parsed.refusal, "line 8589934597: unknown command \"fly\"");
    EXPECT_EQ(avrusb::jsonEmptyLine(far),
              "{\"command\":null,\"ok\":true,\"status\":0,\"error\":null,\"line\":8589934597}\n");
    avrusb::Report report;
    report.invocation.command = avrusb::Command::Wait;
    EXPECT_NE(avrusb::jsonOutput(report, far).find("\"line\":8589934597}"), std::string::npos);
}

// Every command a script may hold comes back from its few words as it was
// read, at the ends of its ranges too.
TEST(AvrusbLines, AScriptCommandKeepsWhatTheLineSaid)
{
    std::vector<std::string> lines = {
        "echo --count 1000000 --seed 4294967295",
        "echo --count 1",
        "send 255 65535",
        "send 0 0",
        "wait 600000",
        "turn left --rpm 100 --steps 100 --mode wave",
        "turn right --rpm 0 --steps 0",
        "speed --rpm 7 --mode half",
        "outputs --pattern 15",
        "outputs A- B+",
        "servo 100",
        "mode wave",
        "stop",
    };
    for (const avrusb::CommandSpec& spec : avrusb::commandTable()) {
        if (spec.inScripts)
            lines.emplace_back(spec.example);
    }
    avrusb::Invocation globals = avrusb::parseCommandLine({"--timeout", "250", "--json", "stop"});
    for (const std::string& text : lines) {
        SCOPED_TRACE(text);
        const std::optional<avrusb::Invocation> read = avrusb::parseScriptLine(text, globals);
        ASSERT_TRUE(read);
        const avrusb::ScriptCommand kept(*read, 42);
        EXPECT_EQ(kept.line(), 42);
        EXPECT_EQ(kept.command(), read->command);
        avrusb::Report original;
        original.invocation = *read;
        avrusb::Report back;
        back.invocation = kept.invocation(globals);
        EXPECT_EQ(avrusb::jsonOutput(back, 42), avrusb::jsonOutput(original, 42));
        EXPECT_EQ(avrusb::requestsOf(back.invocation), avrusb::requestsOf(read.value()));
        EXPECT_EQ(back.invocation.timeoutMs, 250);
        EXPECT_TRUE(back.invocation.json);
    }
}

} // namespace
