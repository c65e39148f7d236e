#include "Figures.h"

#include <gtest/gtest.h>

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

TEST(Rates, CountWithinAndPerSecond)
{
    std::vector<double> times{1.0, 1.5, 2.0, 2.5, 3.0};
    EXPECT_EQ(countWithin(times, 1.5, 2.5), 3u);
    EXPECT_EQ(countWithin(times, 3.5, 4.0), 0u);
    EXPECT_DOUBLE_EQ(ratePerSecond(30, 0.5), 60.0);
    EXPECT_DOUBLE_EQ(ratePerSecond(30, 0), 0.0);
}

TEST(Table, OneLinePerRowUnderTheHeader)
{
    std::string table = markdownTable({{"1", "a", "b", "c", "d", "e", "f", "met"}});
    EXPECT_EQ(table.substr(table.rfind("| 1 ")), "| 1 | a | b | c | d | e | f | met |\n");
    EXPECT_EQ(std::count(table.begin(), table.end(), '\n'), 3);
}

} // namespace
} // namespace bench
