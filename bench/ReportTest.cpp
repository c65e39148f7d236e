/*
 * Checks the report's text through small sections made by hand: the order of its pieces, what is
 * left out when lists are empty, and the title put around it.
 */
#include "Report.h"

#include <gtest/gtest.h>

namespace bench {
namespace {

// A single run of 2 makes median, smallest and largest equal, and without a baseline the remaining
// columns are dashes.
Figure figure(const std::string& group, const std::string& name)
{
    Figure f;
    f.group = group;
    f.name = name;
    f.unit = "ms";
    f.measured = summarize({2});
    return f;
}

TEST(Report, EverySectionsRowsInOrderThenNotesThenMethods)
{
    Section first{{figure("1", "alpha"), figure("1", "beta")}, {"note one"}, {"method one"}};
    // Has no notes, so the first section's note must still come before both methods.
    Section second{{figure("3", "gamma")}, {}, {"method two"}};
    const std::string text = reportText("Run on a day.", {first, second});

    // rfind() from position 0 can match only at the very start.
    EXPECT_EQ(text.rfind("Run on a day.\n\n| # |", 0), 0u) << text;
    const std::size_t alpha = text.find("| 1 | alpha |");
    const std::size_t beta = text.find("| 1 | beta |");
    const std::size_t gamma = text.find("| 3 | gamma |");
    const std::size_t note = text.find("\n- note one\n");
    const std::size_t how = text.find("How the figures are taken:");
    const std::size_t methodOne = text.find("\n- method one\n");
    const std::size_t methodTwo = text.find("\n- method two\n");
    // A missing piece gives npos, the largest value, which could pass for "comes later" below;
    // hence the check beforehand.
    for (std::size_t at : {alpha, beta, gamma, note, how, methodOne, methodTwo})
        ASSERT_NE(at, std::string::npos) << text;
    EXPECT_LT(alpha, beta);
    EXPECT_LT(beta, gamma);
    EXPECT_LT(gamma, note);
    EXPECT_LT(note, how);
    EXPECT_LT(how, methodOne);
    EXPECT_LT(methodOne, methodTwo);
}

TEST(Report, WithoutNotesOrMethodsOnlyTheTable)
{
    const std::string text = reportText("Heading.", {{{figure("2", "delta")}, {}, {}}});
    EXPECT_EQ(text.find("How the figures"), std::string::npos);
    EXPECT_EQ(text.find("\n- "), std::string::npos);
    // Runs from the last row to the end of the text, so anything after the table would fail.
    EXPECT_EQ(text.substr(text.rfind("| 2 ")),
              "| 2 | delta | 2.0 (2.0–2.0) ms | — | — | — | — | — |\n");
}

TEST(Report, ResultsFileHoldsTheReportUnderItsTitle)
{
    const std::string file = resultsFile("REPORT\n");
    EXPECT_EQ(file.rfind("# Benchmark results\n", 0), 0u);
    EXPECT_EQ(file.substr(file.size() - 7), "REPORT\n");
}

} // namespace
} // namespace bench
