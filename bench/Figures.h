// Pure computation of the benchmark: summaries of repeated runs and the
// ratio's interval from paired runs, the verdicts, the figures read back from
// the tools' outputs and from the one line format the benchmark's own
// children print, the children's environment, and the report.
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

// A number with `decimals` decimals.
std::string formatNumber(double value, int decimals);

// "12.3 (11.9–13.0)": median and range with `decimals` decimals; "n/a" for an
// empty summary.
std::string formatSummary(const Summary& summary, int decimals);

// Where the median of the population that `values` were drawn from lies:
// the distribution-free 95 % confidence interval of the median from the
// order statistics, so it narrows as runs are added; the whole range for
// fewer than 6 values, where no pair of order statistics reaches 95 %.
struct Interval {
    double low = 0;
    double high = 0;
};
std::optional<Interval> medianInterval(std::vector<double> values);

// ---------------------------------------------------------------------------
// The line format of the benchmark's children (the settled mark, the attach
// loop and the enumeration, the floor's slider): one line
//   bench <name> <number> <number> ...
// per mark, with whole decimal numbers, among whatever else a child prints.

std::string markLine(const std::string& name, const std::vector<long long>& numbers);

// The numbers of every complete line (one that ends in a newline) marked
// `name` in `output`, in order. Throws std::runtime_error for such a line
// whose numbers are not whole decimal numbers.
std::vector<std::vector<long long>> marks(const std::string& output, const std::string& name);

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

// The peak resident set size in kB, "VmHWM:" of a /proc/<pid>/status text.
std::optional<long> peakResidentKb(const std::string& statusText);

// A figure of the dynamic loader's statistics (LD_DEBUG=statistics) among
// other output: the number on the line "<pid>: <name>: <number>", e.g. 1987
// for the name "final number of relocations". Empty when no line has that
// name.
std::optional<long> loaderStatistic(const std::string& output, const std::string& name);

// ---------------------------------------------------------------------------
// The slider drag.

// A drag's timing (Drag.cpp), in seconds on the monotonic clock: the paced
// motions, then the flood.
struct DragTimes {
    std::vector<double> pacedMotions;
    double floodStart = 0;
    double floodEnd = 0;
};

// What arrived during one drag: the program's servo requests, or the bare
// slider's events, with their times and the values they carried.
struct DragCount {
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
// The figures and their verdicts.

// What a figure is held to.
struct Goal {
    enum class Kind {
        None,         // reported only
        RatioAtMost,  // ratio <= high
        RatioWithin,  // low <= ratio <= high
        RatioAtLeast, // ratio >= low
        AtMost,       // the figure <= high, in its unit
    };
    Kind kind = Kind::None;
    double low = 0;
    double high = 0;
};

// One figure, against its baseline where it has one, as the benchmark
// measured them: the runs of both, paired by index (one of each taken in
// turn), and for wall-clock figures the round of the benchmark's run in which
// each pair was taken.
struct Figure {
    std::string group; // "1", "2", ...: what kind of figure
    std::string name;  // what is measured
    std::string unit;  // "ms", "M instr.", ...
    int decimals = 1;  // of the figure and its baseline
    std::vector<double> measured;
    std::string baselineName; // empty: no baseline
    std::vector<double> baseline;
    Goal goal = {};
    std::vector<int> rounds = {}; // of each pair; empty: not taken in rounds
};

// The ratio of a compared figure: the median of the paired ratios, and the
// interval where it lies: the confidence interval of that median
// (medianInterval), widened to hold the medians of the rounds with at least
// 6 pairs but the lowest and the highest of them (of three or more), so that
// a goal is met or missed only when it is so through the run, however the
// machine's load changed between rounds.
// Empty without a baseline or without a pair.
struct Ratio {
    double median = 0;
    Interval interval;
};
std::optional<Ratio> ratioOf(const Figure& figure);

enum class Verdict {
    None,        // no goal
    Met,         // the whole interval (or range) meets the goal
    Missed,      // the whole interval misses it
    WithinNoise, // the goal lies inside the interval
    NotMeasured,
};

// A ratio goal is judged on the ratio's interval, a goal in the figure's unit
// on the whole range of its runs.
Verdict verdictOf(const Figure& figure);

std::string verdictText(Verdict verdict);

// The figures as a Markdown table, one row each.
std::string markdownTable(const std::vector<Figure>& figures);

// What one part of the benchmark measured.
struct Section {
    std::vector<Figure> figures;     // rows of the table, in order
    std::vector<std::string> notes;  // findings beside the table
    std::vector<std::string> method; // how the figures are taken
};

// `heading` (the run: date, machine, load), the table of all sections'
// figures in order, their notes, then their methods, as Markdown.
std::string reportText(const std::string& heading, const std::vector<Section>& sections);

} // namespace bench
