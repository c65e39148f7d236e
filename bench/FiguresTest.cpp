#include "Figures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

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
    EXPECT_EQ(formatSummary(summarize({}), 1), "n/a");
    EXPECT_EQ(formatSummary(summarize({1.25, 3.5, 2}), 1), "2.0 (1.2–3.5)");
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

// A callgrind file in the shape callgrind writes: compressed names, costs at
// absolute and relative positions, and calls, each followed by the callee's
// whole cost on the next line.
const std::string kCallgrindFile = R"(# callgrind format
version: 1
positions: line
events: Ir
summary: 700

ob=(1) /lib/libc.so.6
fl=(1) memcpy.c
fn=(1) memcpy
10 100
+2 50

ob=(2) /bin/prog
fl=(2) main.c
fn=(2) main
5 30
cob=(1)
cfi=(1)
cfn=(1)
calls=2 10
6 150
cfn=(3) helper(int)
calls=1 7
* 520
fn=(3)
7 20
cfn=(3)
calls=1 7
8 40
cob=(3) /lib/libumockdev-preload.so.0
cfn=(4) open
calls=1 0
9 500

ob=(3)
fl=(3) open.c
fn=(4)
1 500
totals: 700
)";

TEST(ToolOutputs, CallgrindOwnCostByObject)
{
    const auto costs = callgrindSelfByObject(kCallgrindFile);
    const std::map<std::string, std::uint64_t> expected{
        {"/lib/libc.so.6", 150}, {"/bin/prog", 50}, {"/lib/libumockdev-preload.so.0", 500}};
    EXPECT_EQ(costs, expected);
    EXPECT_EQ(totalWithout(costs, {"umockdev"}), 200u);
    EXPECT_EQ(totalWithout(costs, {"umockdev", "libc"}), 50u);
    EXPECT_EQ(totalWithout(costs, {}), 700u);

    // Two position columns: the cost is the column after them.
    EXPECT_EQ(callgrindSelfByObject("positions: instr line\nob=/a\nfn=f\n0x10 3 7\n+1 +1 5\n"),
              (std::map<std::string, std::uint64_t>{{"/a", 12}}));
}

TEST(ToolOutputs, MedianOfEachObjectOverRuns)
{
    using Costs = std::map<std::string, std::uint64_t>;
    struct Case {
        std::vector<Costs> runs;
        Costs medians;
    } cases[] = {
        {{}, {}},
        {{{{"/a", 7}}}, {{"/a", 7}}},
        // Each object on its own: not the costs of the run with the median total.
        {{{{"/a", 10}, {"/b", 1}}, {{"/a", 30}, {"/b", 3}}, {{"/a", 20}, {"/b", 9}}},
         {{"/a", 20}, {"/b", 3}}},
        // A run that does not name an object spent nothing in it.
        {{{{"/a", 5}, {"/b", 4}}, {{"/a", 5}}, {{"/a", 5}, {"/b", 8}}}, {{"/a", 5}, {"/b", 4}}},
        // An even count: the mean of the middle two, rounded.
        {{{{"/a", 1}}, {{"/a", 2}}}, {{"/a", 2}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(medianByObject(c.runs), c.medians) << c.runs.size() << " runs";
}

TEST(ToolOutputs, ObjectsByWhatTheyCostBeyondTheBaseline)
{
    const std::map<std::string, std::uint64_t> measured{
        {"/lib/ld-linux-x86-64.so.2", 2000},
        {"/lib/libstdc++.so.6", 300},
        {"/build/avrusb/avrusb", 50},
        {"/lib/libc.so.6", 400},
        {"/usr/lib/libumockdev-preload.so.0", 900},
    };
    const std::map<std::string, std::uint64_t> baseline{
        {"/lib/ld-linux-x86-64.so.2", 250},
        {"/lib/libc.so.6", 420},
        {"/build/bench/bench_bare_stop", 5},
        {"/usr/lib/libumockdev-preload.so.0", 100},
    };
    const auto list = byObjectBeyond(measured, baseline, {"umockdev"});
    std::vector<std::string> names;
    for (const ObjectCosts& costs : list)
        names.push_back(costs.object + " " + std::to_string(costs.measured) + " " +
                        std::to_string(costs.baseline));
    EXPECT_EQ(names, (std::vector<std::string>{
                         "ld-linux-x86-64.so.2 2000 250",
                         "libstdc++.so.6 300 0",
                         "avrusb 50 0",
                         "bench_bare_stop 0 5",
                         "libc.so.6 400 420",
                     }));

    // The same file under two paths is one object; nothing left out.
    const auto merged =
        byObjectBeyond({{"/a/libx.so", 3}, {"/b/libx.so", 4}}, {{"libx.so", 1}}, {});
    ASSERT_EQ(merged.size(), 1u);
    EXPECT_EQ(merged[0].object, "libx.so");
    EXPECT_EQ(merged[0].measured, 7u);
    EXPECT_EQ(merged[0].baseline, 1u);
    // Equal differences keep the order of the names.
    const auto tied = byObjectBeyond({{"/z", 5}, {"/y", 5}}, {}, {});
    ASSERT_EQ(tied.size(), 2u);
    EXPECT_EQ(tied[0].object, "y");
    EXPECT_EQ(tied[1].object, "z");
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

TEST(ToolOutputs, BenchmarkAggregateByRunAndName)
{
    const std::string json = R"({
  "context": {"date": "x", "caches": [{"type": "Data"}]},
  "benchmarks": [
    {"name": "vendorRequest_mean", "run_name": "vendorRequest", "run_type": "aggregate",
     "aggregate_name": "mean", "real_time": 3.0e+01, "items_per_second": 3.3e+04},
    {"name": "vendorRequest_median", "run_name": "vendorRequest", "run_type": "aggregate",
     "aggregate_name": "median", "real_time": 2.9e+01, "items_per_second": 3.4e+04},
    {"name": "other_median", "run_name": "other", "run_type": "aggregate",
     "aggregate_name": "median", "real_time": 1.0}
  ]
})";
    EXPECT_EQ(benchmarkAggregate(json, "vendorRequest", "median", "real_time"), 29.0);
    EXPECT_EQ(benchmarkAggregate(json, "vendorRequest", "mean", "items_per_second"), 33000.0);
    EXPECT_EQ(benchmarkAggregate(json, "other", "median", "real_time"), 1.0);
    EXPECT_EQ(benchmarkAggregate(json, "other", "median", "items_per_second"), std::nullopt);
    EXPECT_EQ(benchmarkAggregate(json, "vendorRequest", "max", "real_time"), std::nullopt);
    EXPECT_EQ(benchmarkAggregate("{}", "vendorRequest", "median", "real_time"), std::nullopt);
}

TEST(ToolOutputs, PeakResidentFromProcStatus)
{
    EXPECT_EQ(peakResidentKb("Name:\tx\nVmPeak:\t  9000 kB\nVmHWM:\t   41232 kB\nVmRSS: 1 kB\n"),
              41232);
    EXPECT_EQ(peakResidentKb("Name:\tx\nVmRSS:\t 100 kB\n"), std::nullopt);
}

TEST(ToolOutputs, ResidentMemoryOfSomeMappings)
{
    const std::string smaps =
        "5610a000-5610b000 r--p 00000000 08:01 123 /usr/bin/lumivor\n"
        "Size:                  4 kB\n"
        "Rss:                   4 kB\n"
        "7f00a000-7f00c000 r-xp 00001000 08:01 456 /usr/lib/libusb-1.0.so.0.3.0\n"
        "Size:                  8 kB\n"
        "Rss:                   8 kB\n"
        "Pss:                   8 kB\n"
        "7f00c000-7f00d000 rw-p 00000000 00:00 0\n"
        "Rss:                  16 kB\n"
        "7f10a000-7f10f000 r-xp 00002000 08:01 789 /usr/lib/libudev.so.1.7.5\n"
        "Rss:                  20 kB\n"
        "VmFlags: rd ex mr mw me\n";
    EXPECT_EQ(residentKbOf(smaps, {"libusb-1.0", "libudev"}), 28);
    EXPECT_EQ(residentKbOf(smaps, {"lumivor"}), 4);
    EXPECT_EQ(residentKbOf(smaps, {"libgtk"}), 0);
    EXPECT_EQ(residentKbOf(smaps, {}), 0);
}

TEST(ChildOutputs, SettledLineNumbersAndThumbtrack)
{
    auto settled = parseSettled("3924326478930 95148\n");
    ASSERT_TRUE(settled);
    EXPECT_EQ(settled->nanoseconds, 3924326478930LL);
    EXPECT_EQ(settled->peakKb, 95148);
    EXPECT_FALSE(parseSettled(""));
    EXPECT_FALSE(parseSettled("12\n"));
    EXPECT_EQ(settledLine({3924326478930LL, 95148}), "3924326478930 95148\n");
    auto back = parseSettled(settledLine({17, 4}));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->nanoseconds, 17);
    EXPECT_EQ(back->peakKb, 4);

    const std::string output = "Gtk-WARNING: elapsed_ns 5\nelapsed_ns 1250000\nfound 0\n";
    EXPECT_EQ(reportedNumber(output, "elapsed_ns"), 1250000.0);
    EXPECT_EQ(reportedNumber(output, "found"), 0.0);
    EXPECT_EQ(reportedNumber(output, "devices"), std::nullopt);

    SliderEvents events = parseThumbtrack("(floor:12): Gtk-WARNING\nthumbtrack 2500000000 7\n"
                                          "thumbtrack 3000000000 9\nthumbtrack x 1\n");
    EXPECT_EQ(events.seconds, (std::vector<double>{2.5, 3.0}));
    EXPECT_EQ(events.values, (std::vector<int>{7, 9}));
}

TEST(ToolOutputs, DynamicLoaderStatistics)
{
    const std::string output =
        "      8311:\truntime linker statistics:\n"
        "      8311:\t  total startup time in dynamic loader: 640526 cycles\n"
        "      8311:\t                 number of relocations: 1917\n"
        "      8311:\t      number of relocations from cache: 1612\n"
        "avrusb: no board found\n"
        "      8311:\t           final number of relocations: 1987\n"
        "number of relative relocations: 5\n";
    struct Case {
        std::string name;
        std::optional<long> value;
    } cases[] = {
        {"number of relocations", 1917}, // not the "final" line, nor the one "from cache"
        {"final number of relocations", 1987},
        {"number of relocations from cache", 1612},
        {"total startup time in dynamic loader", 640526},
        {"number of relative relocations", std::nullopt}, // only on a line without the pid
        {"runtime linker statistics", std::nullopt},      // no number
        {"relocations", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(loaderStatistic(output, c.name), c.value) << c.name;
}

TEST(Rates, CountWithinAndPerSecond)
{
    std::vector<double> times{1.0, 1.5, 2.0, 2.5, 3.0};
    EXPECT_EQ(countWithin(times, 1.5, 2.5), 3u);
    EXPECT_EQ(countWithin(times, 3.5, 4.0), 0u);
    EXPECT_DOUBLE_EQ(ratePerSecond(30, 0.5), 60.0);
    EXPECT_DOUBLE_EQ(ratePerSecond(30, 0), 0.0);
}

TEST(Rates, DragCountsMissedPacedMotionsFloodRateAndLastValue)
{
    DragTimes drag;
    drag.pacedMotions = {10.0, 10.04, 10.08, 10.12};
    drag.pacedStep = 0.04;
    drag.floodStart = 10.16;
    drag.floodEnd = 11.16;
    struct Case {
        std::vector<double> times;
        std::size_t missed;
        double rate;
        int last;
    } cases[] = {
        // One event per paced motion, then 60 in the flood's second.
        {{10.01, 10.05, 10.09, 10.13}, 0, 0, 12},
        // Two paced motions gave nothing; an event before the drag is not counted.
        {{9.5, 10.01, 10.13}, 2, 0, 12},
        {{}, 4, 0, -1},
    };
    for (Case& c : cases) {
        std::vector<int> values(c.times.size(), 12);
        DragCount count = countDrag(drag, c.times, values);
        EXPECT_EQ(count.pacedMotions, 4u);
        EXPECT_EQ(count.pacedMissed, c.missed);
        EXPECT_DOUBLE_EQ(count.floodRate, c.rate);
        EXPECT_EQ(count.lastValue, c.last);
    }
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

Figure figure(double median, double baseline, Goal goal)
{
    Figure f;
    f.group = "1";
    f.name = "start-up";
    f.unit = "ms";
    f.decimals = 1;
    f.measured = summarize({median});
    f.baselineName = "floor";
    f.baseline = summarize({baseline});
    f.goal = goal;
    f.ratioDecimals = 2;
    return f;
}

TEST(Table, RatioAndVerdictByGoal)
{
    using Kind = Goal::Kind;
    struct Case {
        Figure figure;
        std::string ratio, goal, verdict;
    } cases[] = {
        {figure(102, 100, {Kind::RatioAtMost, 0, 1.02}), "1.02×", "≤ 1.02×", "met"},
        {figure(103, 100, {Kind::RatioAtMost, 0, 1.02}), "1.03×", "≤ 1.02×", "**missed**"},
        {figure(96, 100, {Kind::RatioWithin, 0.95, 1.05}), "0.96×", "0.95–1.05×", "met"},
        {figure(94, 100, {Kind::RatioWithin, 0.95, 1.05}), "0.94×", "0.95–1.05×", "**missed**"},
        {figure(106, 100, {Kind::RatioWithin, 0.95, 1.05}), "1.06×", "0.95–1.05×", "**missed**"},
        {figure(0.9, 100, {Kind::AtMost, 0, 1}), "0.01×", "≤ 1.0 ms", "met"},
        {figure(1.1, 100, {Kind::AtMost, 0, 1}), "0.01×", "≤ 1.0 ms", "**missed**"},
        {figure(150, 100, {}), "1.50×", "—", "—"},
        {figure(150, 0, {Kind::RatioAtMost, 0, 1.02}), "n/a", "≤ 1.02×", "n/a"},
    };
    for (const Case& c : cases) {
        Row row = tableRow(c.figure);
        EXPECT_EQ(row.ratio, c.ratio) << c.figure.measured.median;
        EXPECT_EQ(row.goal, c.goal) << c.figure.measured.median;
        EXPECT_EQ(row.verdict, c.verdict) << c.figure.measured.median;
    }

    Row row = tableRow(figure(102, 100, {Kind::RatioAtMost, 0, 1.02}));
    EXPECT_EQ(row.measured, "102.0 (102.0–102.0) ms");
    EXPECT_EQ(row.baselineMeasured, "100.0 (100.0–100.0) ms");

    // Without a baseline: nothing to compare, an absolute goal still holds.
    Figure alone = figure(0.3, 0, {Kind::AtMost, 0, 1});
    alone.baselineName.clear();
    row = tableRow(alone);
    EXPECT_EQ(row.baseline, "—");
    EXPECT_EQ(row.baselineMeasured, "—");
    EXPECT_EQ(row.ratio, "—");
    EXPECT_EQ(row.verdict, "met");

    // Nothing measured.
    Figure missing = figure(1, 1, {Kind::RatioAtMost, 0, 1.02});
    missing.measured = {};
    row = tableRow(missing);
    EXPECT_EQ(row.measured, "n/a");
    EXPECT_EQ(row.verdict, "n/a");
}

TEST(Summarize, ScaledToAnotherUnit)
{
    Summary s = scaled(summarize({1000, 2000, 4000}), 0.001);
    EXPECT_DOUBLE_EQ(s.median, 2);
    EXPECT_DOUBLE_EQ(s.min, 1);
    EXPECT_DOUBLE_EQ(s.max, 4);
    EXPECT_EQ(s.count, 3u);
}

TEST(Table, OneLinePerRowUnderTheHeader)
{
    std::string table = markdownTable({{"1", "a", "b", "c", "d", "e", "f", "met"}});
    EXPECT_EQ(table.substr(table.rfind("| 1 ")), "| 1 | a | b | c | d | e | f | met |\n");
    EXPECT_EQ(std::count(table.begin(), table.end(), '\n'), 3);
}

} // namespace
} // namespace bench
