// The benchmark's pure computation: summaries, ratios and verdicts, the
// report, what callgrind, /proc and the children print, their environment.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace bench {

// The median of an even count is the mean of the middle two.
struct Summary {
    double median = 0;
    double min = 0;
    double max = 0;
    std::size_t count = 0;
};
Summary summarize(std::vector<double> values);

std::string formatNumber(double value, int decimals);

// The distribution-free 95 % confidence interval of the median from the
// order statistics; the whole range below 6 values.
struct Interval {
    double low = 0;
    double high = 0;
};
std::optional<Interval> medianInterval(std::vector<double> values);

// The children's marks among their other output: "bench <name> <number>...".
std::string markLine(const std::string& name, const std::vector<long long>& numbers);
// The numbers of every whole line marked `name`, in order; throws
// std::runtime_error for such a line that is malformed.
std::vector<std::vector<long long>> marks(const std::string& output, const std::string& name);

// Callgrind output files (--compress-strings=no): the events counted in all
// ("totals:", else "summary:"); in the objects whose path contains none of
// `leftOut`; inside one function (as callgrind names it) and all it called.
std::optional<std::uint64_t> callgrindTotal(const std::string& text);
std::uint64_t callgrindTotalWithout(const std::string& text,
                                    const std::vector<std::string>& leftOut);
std::optional<std::uint64_t> callgrindInclusive(const std::string& text,
                                                const std::string& function);

// A file's whole text; empty when it cannot be read.
std::string readFile(const std::string& path);

// "VmHWM:" of a /proc/<pid>/status text, in kB.
std::optional<long> peakResidentKb(const std::string& statusText);

// A slider drag (Drag.cpp), in seconds.
struct DragTimes {
    std::vector<double> pacedMotions;
    double floodStart = 0;
    double floodEnd = 0;
};
// What arrived during it: requests or slider events.
struct DragCount {
    std::size_t pacedMissed = 0; // paced motions beyond the events of the paced part
    double floodRate = 0;        // events per second in the flood
    int lastValue = -1;          // -1: none
};
DragCount countDrag(const DragTimes& drag, const std::vector<double>& times,
                    const std::vector<int>& values);

// A child's environment ("NAME=value") with `library` added to LD_PRELOAD, or
// with the libraries whose path contains `fragment` taken out.
std::vector<std::string> withPreloaded(std::vector<std::string> env, const std::string& library);
std::vector<std::string> withoutPreloaded(std::vector<std::string> env,
                                          const std::string& fragment);

struct Goal {
    enum class Kind {
        RatioAtMost,  // ratio <= high
        RatioWithin,  // low <= ratio <= high
        RatioAtLeast, // ratio >= low
        AtMost,       // the figure <= high, in its unit
    };
    Kind kind;
    double low = 0;
    double high = 0;
};

// One row: the runs and the baseline's, paired by index, and for a
// wall-clock figure each pair's round.
struct Figure {
    std::string group; // "1", "2", ...
    std::string name;
    std::string unit;
    int decimals = 1;
    std::vector<double> measured;
    std::string baselineName; // empty: none
    std::vector<double> baseline;
    Goal goal;
    std::vector<int> rounds = {}; // empty: not taken in rounds
};

// A row whose runs are yet to be taken.
Figure emptyFigure(const std::string& group, const std::string& name, const std::string& unit,
                   int decimals, const std::string& baselineName, Goal goal);

// The median of the paired ratios and its interval, widened to hold the
// medians of the rounds of 6 pairs or more but the lowest and the highest
// (of three or more). Empty without a baseline or a pair.
struct Ratio {
    double median = 0;
    Interval interval;
};
std::optional<Ratio> ratioOf(const Figure& figure);

enum class Verdict { Met, Missed, WithinNoise, NotMeasured };
// On the ratio's interval, or for a goal in the figure's unit the whole
// range of its runs: met or missed only when all of it is on one side.
Verdict verdictOf(const Figure& figure);
std::string verdictText(Verdict verdict);

// `heading`, then the figures as a Markdown table, one row each.
std::string reportText(const std::string& heading, const std::vector<Figure>& figures);

} // namespace bench
