// Pure computation of the benchmark: summaries of repeated runs, the
// figures read back from the public tools' outputs, and the table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace bench {

// Median, smallest and largest of repeated runs. The median of an even count
// is the mean of the two middle values; an empty set has count 0.
struct Summary {
    double median = 0;
    double min = 0;
    double max = 0;
    std::size_t count = 0;
};

Summary summarize(std::vector<double> values);

// "12.3 (11.9–13.0)": median and range with `decimals` decimals; "n/a" for an
// empty summary.
std::string formatSummary(const Summary& summary, int decimals);

// A number with `decimals` decimals.
std::string formatNumber(double value, int decimals);

// The events a callgrind output file counted: its "totals:" line, or its
// "summary:" line when there is none. Empty when neither is there.
std::optional<std::uint64_t> callgrindTotal(const std::string& text);

// From Google Benchmark's JSON output: the number `field` of the entry whose
// "run_name" is `run` and whose "aggregate_name" is `aggregate` ("median",
// "min", "max", ...). Empty when there is no such entry or field.
std::optional<double> benchmarkAggregate(const std::string& json, const std::string& run,
                                         const std::string& aggregate, const std::string& field);

// The peak resident set size in kB, "VmHWM:" of a /proc/<pid>/status text.
std::optional<long> peakResidentKb(const std::string& statusText);

// How many of `times` lie in [from, to].
std::size_t countWithin(const std::vector<double>& times, double from, double to);

// Requests per second of `count` requests over `seconds`; 0 for no time.
double ratePerSecond(std::size_t count, double seconds);

// One row of the results table.
struct Row {
    std::string number;   // "1", "2", ...
    std::string figure;   // what is measured
    std::string measured; // median (min–max) with unit
    std::string baseline; // what it is compared with
    std::string baselineMeasured;
    std::string ratio;
    std::string goal;
    std::string verdict; // "met", "missed", "n/a"
};

// The rows as a Markdown table with a header line.
std::string markdownTable(const std::vector<Row>& rows);

} // namespace bench
