#include "Figures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <stdexcept>

namespace bench {
namespace {

TEST(Summarize, MedianMinAndMax)
{
    struct Case {
        std::vector<double> values;
        double median, min, max;
    } cases[] = {
        {{5}, 5, 5, 5},
        {{3, 1, 2}, 2, 1, 3},
        {{4, 1, 3, 2}, 2.5, 1, 4},
        {{7, 7, 1, 9, 7}, 7, 1, 9},
    };
    for (const Case& c : cases) {
        Summary s = summarize(c.values);
        EXPECT_EQ(s.count, c.values.size());
        EXPECT_DOUBLE_EQ(s.median, c.median);
        EXPECT_DOUBLE_EQ(s.min, c.min);
        EXPECT_DOUBLE_EQ(s.max, c.max);
    }
    EXPECT_EQ(summarize({}).count, 0u);
}

// 1, 2, ... n out of order: the interval must not depend on the order.
std::vector<double> upTo(int n)
{
    std::vector<double> values;
    for (int i = 0; i < n; ++i)
        values.push_back((i * 7) % n + 1); // 7 has no factor in common with any n below
    return values;
}

TEST(Interval, OrderStatisticsAroundTheMedian)
{
    // The k-th smallest and largest of n, k the largest for which fewer
    // than k of n fair coins come up heads with at most 2.5 %.
    struct Case {
        int n;
        double low, high;
    } cases[] = {
        {1, 1, 1}, {5, 1, 5},  {6, 1, 6}, // the whole range up to 6
        {9, 2, 8}, {10, 2, 9}, {20, 6, 15}, {50, 18, 33}, {200, 86, 115},
    };
    for (const Case& c : cases) {
        const auto interval = medianInterval(upTo(c.n));
        ASSERT_TRUE(interval) << c.n;
        EXPECT_EQ(interval->low, c.low) << c.n;
        EXPECT_EQ(interval->high, c.high) << c.n;
    }
    EXPECT_FALSE(medianInterval({}));
}

TEST(Marks, OneLineFormatAmongOtherOutput)
{
    EXPECT_EQ(markLine("settled", {3924326478930LL, 95148, 1}),
              "bench settled 3924326478930 95148 1\n");
    EXPECT_EQ(markLine("none", {}), "bench none\n");

    const std::string output = "(floor:12): Gtk-WARNING: bench thumbtrack 1 2\n" +
                               markLine("thumbtrack", {2500000000, 7}) + "bench thumbtracks 5\n" +
                               markLine("elapsed", {1250000}) +
                               markLine("thumbtrack", {3000000000, 9}) +
                               "bench thumbtrack 4 5"; // not yet a whole line
    EXPECT_EQ(marks(output, "thumbtrack"),
              (std::vector<std::vector<long long>>{{2500000000, 7}, {3000000000, 9}}));
    EXPECT_EQ(marks(output, "elapsed"), (std::vector<std::vector<long long>>{{1250000}}));
    EXPECT_TRUE(marks(output, "settled").empty());
    EXPECT_TRUE(marks("", "elapsed").empty());

    // A marked line that does not hold whole decimal numbers is an error,
    // not a line to pass over.
    for (const char* bad : {"bench elapsed x\n", "bench elapsed -5\n", "bench elapsed +5\n",
                            "bench elapsed 1.5\n", "bench elapsed 99999999999999999999\n"})
        EXPECT_THROW(marks(bad, "elapsed"), std::runtime_error) << bad;
}

TEST(ToolOutputs, CallgrindTotalsThenSummary)
{
    struct Case {
        std::string text;
        std::optional<std::uint64_t> total;
    } cases[] = {
        {"events: Ir\nfn=main\n5 10\nsummary: 1234\ntotals: 999\n", 999},
        {"events: Ir\nsummary: 1234\n", 1234},
        {"events: Ir\nfn=totals: 5\n", std::nullopt}, // not at a line start
        {"", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(callgrindTotal(c.text), c.total) << c.text;
}

// A callgrind file in the shape callgrind writes with --compress-strings=no:
// costs at absolute and relative positions, and calls, each followed by the
// callee's whole cost on the next line.
const std::string kCallgrindFile = R"(# callgrind format
version: 1
positions: line
events: Ir
summary: 700

ob=/lib/libc.so.6
fl=memcpy.c
fn=memcpy
10 100
+2 50

ob=/bin/prog
fl=main.c
fn=main
5 30
cob=/lib/libc.so.6
cfi=memcpy.c
cfn=memcpy
calls=2 10
6 150
cfn=helper(int)
calls=1 7
* 520
fn=helper(int)
7 20
cfn=helper(int)
calls=1 7
8 40
cob=/lib/libumockdev-preload.so.0
cfn=open
calls=1 0
9 500

ob=/lib/libumockdev-preload.so.0
fl=open.c
fn=open
1 500
totals: 700
)";

// Each object's own cost: libc 150, prog 50, umockdev 500.
TEST(ToolOutputs, CallgrindTotalWithoutSomeObjects)
{
    EXPECT_EQ(callgrindTotalWithout(kCallgrindFile, {"umockdev"}), 200u);
    EXPECT_EQ(callgrindTotalWithout(kCallgrindFile, {"umockdev", "libc"}), 50u);
    EXPECT_EQ(callgrindTotalWithout(kCallgrindFile, {}), 700u);
    // Two position columns: the cost is the column after them.
    EXPECT_EQ(callgrindTotalWithout("positions: instr line\nob=/a\nfn=f\n0x10 3 7\n+1 +1 5\n", {}),
              12u);
}

TEST(ToolOutputs, CallgrindInclusiveOfOneFunction)
{
    struct Case {
        std::string function;
        std::optional<std::uint64_t> inclusive;
    } cases[] = {
        {"main", 30 + 150 + 520},
        {"helper(int)", 20 + 500}, // its call to itself is in its own cost already
        {"memcpy", 150},
        {"open", 500},
        {"absent", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(callgrindInclusive(kCallgrindFile, c.function), c.inclusive) << c.function;
}

TEST(ToolOutputs, PeakResidentFromProcStatus)
{
    EXPECT_EQ(peakResidentKb("Name:\tx\nVmPeak:\t  9000 kB\nVmHWM:\t   41232 kB\nVmRSS: 1 kB\n"),
              41232);
    EXPECT_EQ(peakResidentKb("Name:\tx\nVmRSS:\t 100 kB\n"), std::nullopt);
}

TEST(Drag, MissedPacedMotionsFloodRateAndLastValue)
{
    DragTimes drag;
    drag.pacedMotions = {10.0, 10.04, 10.08, 10.12};
    drag.floodStart = 10.16;
    drag.floodEnd = 11.16;
    struct Case {
        std::vector<double> times;
        std::size_t missed;
        double rate;
        int last;
    } cases[] = {
        // One event per paced motion, none in the flood.
        {{10.01, 10.05, 10.09, 10.13}, 0, 0, 12},
        // Two paced motions gave nothing; an event before the drag is not counted.
        {{9.5, 10.01, 10.13}, 2, 0, 12},
        {{}, 4, 0, -1},
    };
    for (Case& c : cases) {
        std::vector<int> values(c.times.size(), 12);
        DragCount count = countDrag(drag, c.times, values);
        EXPECT_EQ(count.pacedMissed, c.missed);
        EXPECT_DOUBLE_EQ(count.floodRate, c.rate);
        EXPECT_EQ(count.lastValue, c.last);
    }
    // 60 events in the flood's second, the last one with another value.
    std::vector<double> flood;
    for (int i = 0; i < 60; ++i)
        flood.push_back(10.2 + i * 0.015);
    std::vector<int> values(flood.size(), 40);
    values.back() = 55;
    DragCount count = countDrag(drag, flood, values);
    EXPECT_DOUBLE_EQ(count.floodRate, 60.0);
    EXPECT_EQ(count.pacedMissed, 4u);
    EXPECT_EQ(count.lastValue, 55);
}

TEST(Environment, PreloadListGainsAndLosesLibraries)
{
    const std::vector<std::string> env{
        "UMOCKDEV_DIR=/tmp/t", "LD_PRELOAD=/b/libsimboard-preload.so:libumockdev-preload.so.0"};
    EXPECT_EQ(withPreloaded(env, "/b/libbench-settled.so"),
              (std::vector<std::string>{"UMOCKDEV_DIR=/tmp/t",
                                        "LD_PRELOAD=/b/libsimboard-preload.so:libumockdev-"
                                        "preload.so.0:/b/libbench-settled.so"}));
    EXPECT_EQ(
        withoutPreloaded(env, "simboard-preload"),
        (std::vector<std::string>{"UMOCKDEV_DIR=/tmp/t", "LD_PRELOAD=libumockdev-preload.so.0"}));
    EXPECT_EQ(withPreloaded({"A=1"}, "/x.so"),
              (std::vector<std::string>{"A=1", "LD_PRELOAD=/x.so"}));
    EXPECT_EQ(withoutPreloaded({"LD_PRELOAD=/a.so /b.so"}, "a.so"),
              (std::vector<std::string>{"LD_PRELOAD=/b.so"}));
    EXPECT_EQ(withoutPreloaded({"A=1"}, "a.so"), (std::vector<std::string>{"A=1"}));
}

Figure compared(std::vector<double> measured, std::vector<double> baseline, Goal goal)
{
    return {"1", "start-up", "ms", 1, measured, "floor", baseline, goal};
}

TEST(Verdicts, RatioGoalsOnTheIntervalOfPairedRatios)
{
    using Kind = Goal::Kind;
    const Goal atMost{Kind::RatioAtMost, 0, 1.05};
    const Goal within{Kind::RatioWithin, 0.95, 1.05};
    const Goal atLeast{Kind::RatioAtLeast, 0.9, 0};
    struct Case {
        Figure figure;
        Verdict verdict;
        std::string ratio;
    } cases[] = {
        // Three pairs: the interval is their whole range.
        {compared({101, 102, 104}, {100, 100, 100}, atMost), Verdict::Met, "1.020× (1.010–1.040)"},
        {compared({101, 102, 105}, {100, 100, 100}, atMost), Verdict::Met, "1.020× (1.010–1.050)"},
        {compared({101, 102, 107}, {100, 100, 100}, atMost), Verdict::WithinNoise,
         "1.020× (1.010–1.070)"},
        {compared({106, 108, 107}, {100, 100, 100}, atMost), Verdict::Missed,
         "1.070× (1.060–1.080)"},
        // Paired, not medians compared: each run is twice its partner.
        {compared({2, 40, 6}, {1, 20, 3}, atMost), Verdict::Missed, "2.000× (2.000–2.000)"},
        {compared({96, 100, 104}, {100, 100, 100}, within), Verdict::Met, "1.000× (0.960–1.040)"},
        {compared({90, 100, 104}, {100, 100, 100}, within), Verdict::WithinNoise,
         "1.000× (0.900–1.040)"},
        {compared({90, 92, 94}, {100, 100, 100}, within), Verdict::Missed, "0.920× (0.900–0.940)"},
        {compared({106, 108, 110}, {100, 100, 100}, within), Verdict::Missed,
         "1.080× (1.060–1.100)"},
        {compared({95, 300, 100}, {100, 100, 100}, atLeast), Verdict::Met, "1.000× (0.950–3.000)"},
        {compared({85, 95, 100}, {100, 100, 100}, atLeast), Verdict::WithinNoise,
         "0.950× (0.850–1.000)"},
        {compared({80, 85, 88}, {100, 100, 100}, atLeast), Verdict::Missed, "0.850× (0.800–0.880)"},
        {compared({150}, {0}, atMost), Verdict::NotMeasured, "n/a"},
        {compared({}, {}, atMost), Verdict::NotMeasured, "n/a"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(verdictOf(c.figure), c.verdict) << c.ratio;
        const std::string table = reportText("", {c.figure});
        EXPECT_NE(table.find("| " + c.ratio + " |"), std::string::npos) << table;
    }

    // With many pairs an outlier no longer decides: 20 pairs, two far off.
    std::vector<double> measured(18, 101), baseline(20, 100);
    measured.push_back(140);
    measured.push_back(60);
    EXPECT_EQ(verdictOf(compared(measured, baseline, atMost)), Verdict::Met);
}

// A figure whose pairs have the ratios `ratios[r]` in round r, held to at
// most `goal`.
Figure inRounds(const std::vector<std::vector<double>>& ratios, double goal)
{
    Figure figure = compared({}, {}, {Goal::Kind::RatioAtMost, 0, goal});
    for (std::size_t round = 0; round < ratios.size(); ++round) {
        for (double ratio : ratios[round]) {
            figure.measured.push_back(100 * ratio);
            figure.baseline.push_back(100);
            figure.rounds.push_back(static_cast<int>(round));
        }
    }
    return figure;
}

TEST(Verdicts, TheIntervalHoldsTheRoundsMedians)
{
    using Ratios = std::vector<double>;
    const Ratios steady(20, 1.10), spread{1.0, 1.0, 1.1, 1.1, 1.1, 1.1, 1.1, 1.1, 1.22, 1.22},
        split{1.0, 1.3, 1.0, 1.3, 1.0, 1.3, 1.0, 1.3, 1.0, 1.3};
    struct Case {
        const char* what;
        std::vector<Ratios> rounds;
        double low, high;
        Verdict verdict;
    } cases[] = {
        {"steady", {steady, steady, steady}, 1.10, 1.10, Verdict::Met},
        // All pairs together put the median at 1.10, but the ratio rose with
        // the load in three rounds of five.
        {"drifted",
         {steady, steady, Ratios(7, 1.25), Ratios(7, 1.25), Ratios(7, 1.25)},
         1.10,
         1.25,
         Verdict::WithinNoise},
        // One round the machine disturbed does not decide.
        {"one disturbed", {steady, steady, spread}, 1.10, 1.10, Verdict::Met},
        // Pairs that spread beyond the goal around a median that does not.
        {"spread", {spread, spread, spread}, 1.10, 1.10, Verdict::Met},
        // Pairs so split that their median could lie on either side.
        {"split", {split, split, split}, 1.0, 1.3, Verdict::WithinNoise},
        // One round of five apart at each end does not decide.
        {"outer rounds",
         {Ratios(7, 1.0), steady, steady, steady, Ratios(7, 1.3)},
         1.10,
         1.10,
         Verdict::Met},
        // A round of fewer than six pairs has no interval of its own: its
        // pairs count only among all pairs.
        {"few", {steady, {1.10, 1.30}}, 1.10, 1.10, Verdict::Met},
        {"six", {steady, {1.10, 1.30, 1.30, 1.30, 1.10, 1.10}}, 1.10, 1.20, Verdict::WithinNoise},
    };
    for (const Case& c : cases) {
        Figure figure = inRounds(c.rounds, 1.15);
        const auto ratio = ratioOf(figure);
        ASSERT_TRUE(ratio) << c.what;
        EXPECT_DOUBLE_EQ(ratio->interval.low, c.low) << c.what;
        EXPECT_DOUBLE_EQ(ratio->interval.high, c.high) << c.what;
        EXPECT_EQ(verdictOf(figure), c.verdict) << c.what;
    }
    // Without the rounds, the drift is lost among all pairs.
    Figure drifted = inRounds(cases[1].rounds, 1.15);
    drifted.rounds.clear();
    EXPECT_EQ(verdictOf(drifted), Verdict::Met);
}

TEST(Verdicts, GoalsInTheFiguresUnitOnTheWholeRange)
{
    Figure alone{"5", "drops", "", 0, {0, 0, 0}, {}, {}, {Goal::Kind::AtMost, 0, 0}};
    EXPECT_EQ(verdictOf(alone), Verdict::Met);
    alone.measured = {0, 1, 0};
    EXPECT_EQ(verdictOf(alone), Verdict::WithinNoise);
    alone.measured = {2, 1, 3};
    EXPECT_EQ(verdictOf(alone), Verdict::Missed);
    alone.measured = {};
    EXPECT_EQ(verdictOf(alone), Verdict::NotMeasured);

    EXPECT_EQ(verdictText(Verdict::Met), "met");
    EXPECT_EQ(verdictText(Verdict::Missed), "**missed**");
    EXPECT_EQ(verdictText(Verdict::WithinNoise), "within noise");
    EXPECT_EQ(verdictText(Verdict::NotMeasured), "n/a");
}

TEST(Report, HeadingThenOneRowPerFigure)
{
    const Figure picture{"1",          "picture", "M instr.", 2,
                         {0.25, 0.26}, {},        {},         {Goal::Kind::AtMost, 0, 1}};
    const std::string text = reportText(
        "Run on a day.", {compared({102}, {100}, {Goal::Kind::RatioAtMost, 0, 1.02}),
                          picture,
                          {"3", "alone", "ms", 1, {2}, {}, {}, {Goal::Kind::AtMost, 0, 1}}});
    EXPECT_EQ(text.rfind("Run on a day.\n\n| # |", 0), 0u) << text;
    const std::vector<std::string> inOrder = {
        "| 1 | start-up | 102.0 (102.0–102.0) ms | floor | 100.0 (100.0–100.0) ms | 1.020× "
        "(1.020–1.020) | ≤ 1.02× | met |\n",
        "| 1 | picture | 0.26 (0.25–0.26) M instr. | — | — | — | ≤ 1.00 M instr. | met |\n",
        "| 3 | alone | 2.0 (2.0–2.0) ms | — | — | — | ≤ 1.0 ms | **missed** |\n",
    };
    std::size_t at = 0;
    for (const std::string& part : inOrder) {
        const std::size_t found = text.find(part, at);
        ASSERT_NE(found, std::string::npos) << part << "\nin\n" << text;
        at = found + part.size();
    }
    EXPECT_EQ(at, text.size());
    EXPECT_NE(reportText("", {{"2", "none", "ms", 1, {}, "b", {}, {Goal::Kind::RatioAtMost, 0, 1}}})
                  .find("| n/a | b | n/a |"),
              std::string::npos);
}

} // namespace
} // namespace bench
