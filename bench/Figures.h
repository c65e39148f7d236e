// Pure computation of the benchmark: summaries of repeated runs, the
// figures read back from the tools' and the children's outputs, the
// children's environment, and the results table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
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

// The same summary in another unit: every value times `factor`.
Summary scaled(const Summary& summary, double factor);

// "12.3 (11.9–13.0)": median and range with `decimals` decimals; "n/a" for an
// empty summary.
std::string formatSummary(const Summary& summary, int decimals);

// A number with `decimals` decimals.
std::string formatNumber(double value, int decimals);

// ---------------------------------------------------------------------------
// Callgrind's output files.

// The events a callgrind output file counted: its "totals:" line, or its
// "summary:" line when there is none. Empty when neither is there.
std::optional<std::uint64_t> callgrindTotal(const std::string& text);

// The events counted in each object (executable or shared library, by its
// path) of a callgrind output file: the costs of the functions it holds,
// not of what they call.
std::map<std::string, std::uint64_t> callgrindSelfByObject(const std::string& text);

// The events counted inside the function named `function` (as callgrind
// names it, e.g. "ns::f(int)") and everything it called; empty when the file
// does not name it. Exact for a function that does not call itself.
std::optional<std::uint64_t> callgrindInclusive(const std::string& text,
                                                const std::string& function);

// The sum of `costs` over the objects whose path contains none of `left`.
std::uint64_t totalWithout(const std::map<std::string, std::uint64_t>& costs,
                           const std::vector<std::string>& left);

// Each object's median over several runs' costs by object; an object that a
// run does not name cost 0 in it.
std::map<std::string, std::uint64_t>
medianByObject(const std::vector<std::map<std::string, std::uint64_t>>& runs);

// One object's cost in two runs, named by its file name (the path's last
// part).
struct ObjectCosts {
    std::string object;
    std::uint64_t measured = 0;
    std::uint64_t baseline = 0;
};

// The objects of `measured` and `baseline` side by side (0 where one of them
// has none), those whose path contains one of `left` left out, objects of the
// same file name taken together: the one where `measured` spent most beyond
// `baseline` first, ties by name.
std::vector<ObjectCosts> byObjectBeyond(const std::map<std::string, std::uint64_t>& measured,
                                        const std::map<std::string, std::uint64_t>& baseline,
                                        const std::vector<std::string>& left);

// ---------------------------------------------------------------------------
// Other outputs.

// From Google Benchmark's JSON output: the number `field` of the entry whose
// "run_name" is `run` and whose "aggregate_name" is `aggregate` ("median",
// "min", "max", ...). Empty when there is no such entry or field.
std::optional<double> benchmarkAggregate(const std::string& json, const std::string& run,
                                         const std::string& aggregate, const std::string& field);

// The peak resident set size in kB, "VmHWM:" of a /proc/<pid>/status text.
std::optional<long> peakResidentKb(const std::string& statusText);

// The resident kB ("Rss:") of the mappings in a /proc/<pid>/smaps text whose
// path contains one of `fragments`.
long residentKbOf(const std::string& smaps, const std::vector<std::string>& fragments);

// The line a settled program writes (Settled.cpp): when it settled, on the
// monotonic clock, and its peak resident set size then.
struct Settled {
    long long nanoseconds = 0;
    long peakKb = 0;
};
std::optional<Settled> parseSettled(const std::string& text);
// The line itself: "<nanoseconds> <peak kB>\n".
std::string settledLine(const Settled& settled);

// The number after "<key> " at the start of a line of a child's output, e.g.
// "elapsed_ns 123" for the key "elapsed_ns".
std::optional<double> reportedNumber(const std::string& output, const std::string& key);

// A figure of the dynamic loader's statistics (LD_DEBUG=statistics) among
// other output: the number on the line "<pid>: <name>: <number>", e.g. 1987
// for the name "final number of relocations". Empty when no line has that
// name.
std::optional<long> loaderStatistic(const std::string& output, const std::string& name);

// The slider events a floor prints when it closes, one line
// "thumbtrack <monotonic ns> <value>" each, among other output.
struct SliderEvents {
    std::vector<double> seconds; // on the monotonic clock
    std::vector<int> values;
};
SliderEvents parseThumbtrack(const std::string& output);

// ---------------------------------------------------------------------------
// Rates and the slider drag.

// How many of `times` lie in [from, to].
std::size_t countWithin(const std::vector<double>& times, double from, double to);

// Events per second of `count` events over `seconds`; 0 for no time.
double ratePerSecond(std::size_t count, double seconds);

// A drag's timing (DragScript in Drag.cpp), in seconds on the monotonic
// clock: the paced motions, one `pacedStep` apart, then the flood.
struct DragTimes {
    std::vector<double> pacedMotions;
    double pacedStep = 0;
    double floodStart = 0;
    double floodEnd = 0;
};

// What arrived during one drag: the program's servo requests, or the bare
// slider's events, with their times and the values they carried.
struct DragCount {
    std::size_t pacedMotions = 0;
    std::size_t pacedMissed = 0; // paced motions beyond the events in the paced part
    double floodRate = 0;        // events per second during the flood
    int lastValue = -1;          // the value of the last event; -1 for none
};
DragCount countDrag(const DragTimes& drag, const std::vector<double>& times,
                    const std::vector<int>& values);

// ---------------------------------------------------------------------------
// The children's environment ("NAME=value" entries).

// `env` with `library` added at the end of its LD_PRELOAD entry (an entry is
// made when there is none).
std::vector<std::string> withPreloaded(std::vector<std::string> env, const std::string& library);

// `env` with the libraries whose path contains `fragment` taken out of its
// LD_PRELOAD entry.
std::vector<std::string> withoutPreloaded(std::vector<std::string> env,
                                          const std::string& fragment);

// ---------------------------------------------------------------------------
// The table.

// What a figure is held to.
struct Goal {
    enum class Kind {
        None,        // reported only
        RatioAtMost, // median / baseline median <= high
        RatioWithin, // low <= median / baseline median <= high
        AtMost,      // median <= high, in the figure's unit
    };
    Kind kind = Kind::None;
    double low = 0;
    double high = 0;
};

// One figure against its baseline, as the benchmark measured them.
struct Figure {
    std::string group; // "1", "2", ...: what kind of figure
    std::string name;  // what is measured
    std::string unit;  // "ms", "M instr.", ...
    int decimals = 1;  // of the figure and its baseline
    Summary measured;
    std::string baselineName; // empty: no baseline
    Summary baseline;
    Goal goal;
    int ratioDecimals = 3;
};

// A figure of `measured` in `unit`, against `baseline` (none for an empty
// `baselineName`), held to `goal`.
Figure figureOf(const std::string& group, const std::string& name, const std::string& unit,
                int decimals, const Summary& measured, const std::string& baselineName,
                const Summary& baseline, const Goal& goal = {});

// One row of the results table, as text.
struct Row {
    std::string number;
    std::string figure;
    std::string measured; // median (min–max) with unit
    std::string baseline; // what it is compared with
    std::string baselineMeasured;
    std::string ratio;
    std::string goal;
    std::string verdict; // "met", "**missed**", "—"
};

// The figure's median over the baseline's; empty without a baseline or when
// the baseline is 0.
std::optional<double> ratioOf(const Figure& figure);

// Whether the figure meets its goal; empty for a goal of Kind::None or a
// ratio goal without a ratio.
std::optional<bool> goalMet(const Figure& figure);

// The figure as a row: "n/a" where something is missing, "—" where nothing
// is compared or held to.
Row tableRow(const Figure& figure);

// The rows as a Markdown table with a header line.
std::string markdownTable(const std::vector<Row>& rows);

} // namespace bench
