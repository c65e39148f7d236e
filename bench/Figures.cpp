#include "Figures.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <stdexcept>

#include "Numbers.h"

namespace bench {

namespace {

// The fewest values whose 95 % interval is narrower than their range.
constexpr std::size_t kFewest = 6;

// The number after `key` at the start of a line, e.g. "totals: 123".
std::optional<std::uint64_t> numberAfterLineKey(const std::string& text, const std::string& key)
{
    std::size_t at = 0;
    while ((at = text.find(key, at)) != std::string::npos) {
        // The key also counts only at a line start, so the same word in the middle of a line is
        // passed over and the search goes on.
        if (at == 0 || text[at - 1] == '\n') {
            const char* start = text.c_str() + at + key.size();
            char* end = nullptr;
            unsigned long long value = std::strtoull(start, &end, 10);
            // strtoull skips blanks before the number and stops after its last digit, so a unit
            // behind it does no harm. Without a digit end stays at start, and a later line may
            // still match.
            if (end != start)
                return value;
        }
        // Moving on by the key's length ends the loop only for a key that is not empty; the
        // callers pass fixed, non-empty ones.
        at += key.size();
    }
    return std::nullopt;
}

bool startsWith(const std::string& text, const std::string& prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

// Calls `cost(object, function, events, isCall, callee)` for each cost line
// of a callgrind file written with uncompressed names: a function's own cost,
// or (isCall) the whole cost of a call it makes.
template <typename OnCost> void forEachCallgrindCost(const std::string& text, OnCost cost)
{
    std::string object, function, callee;
    std::size_t positions = 1;
    bool callCostNext = false;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (line.empty())
            continue;
        if (startsWith(line, "positions:")) {
            std::istringstream words(line.substr(10));
            positions = static_cast<std::size_t>(
                std::distance(std::istream_iterator<std::string>(words), {}));
        } else if (startsWith(line, "ob=")) {
            object = line.substr(3);
        } else if (startsWith(line, "fn=")) {
            function = line.substr(3);
        } else if (startsWith(line, "cfn=")) {
            callee = line.substr(4);
        } else if (startsWith(line, "calls=")) {
            callCostNext = true;
        } else if (std::isdigit(static_cast<unsigned char>(line[0])) || line[0] == '+' ||
                   line[0] == '-' || line[0] == '*') {
            std::istringstream words(line);
            std::string word;
            for (std::size_t i = 0; i < positions; ++i)
                words >> word;
            std::uint64_t events = 0;
            words >> events;
            cost(object, function, events, callCostNext, callee);
            callCostNext = false;
        }
    }
}

// `env` with its LD_PRELOAD libraries (separated by colons or spaces) passed
// through `edit`, and an entry made when `make` is true and there is none.
template <typename Edit>
std::vector<std::string> preloading(std::vector<std::string> env, bool make, Edit edit)
{
    const std::string key = "LD_PRELOAD=";
    auto entry = std::find_if(env.begin(), env.end(),
                              [&](const std::string& e) { return startsWith(e, key); });
    if (entry == env.end() && !make)
        return env;
    if (entry == env.end())
        entry = env.insert(env.end(), key);
    std::string list = entry->substr(key.size());
    std::replace(list.begin(), list.end(), ':', ' ');
    std::istringstream words(list);
    std::vector<std::string> libraries{std::istream_iterator<std::string>(words), {}};
    edit(libraries);
    *entry = key;
    for (const std::string& library : libraries)
        *entry += (*entry == key ? "" : ":") + library;
    return env;
}

// "12.3 (11.9–13.0) ms": median and range.
std::string withUnit(const std::vector<double>& values, int decimals, const std::string& unit)
{
    if (values.empty())
        return "n/a";
    const Summary s = summarize(values);
    return formatNumber(s.median, decimals) + " (" + formatNumber(s.min, decimals) + "–" +
           formatNumber(s.max, decimals) + ")" + (unit.empty() ? "" : " " + unit);
}

std::string goalText(const Figure& figure)
{
    const Goal& goal = figure.goal;
    switch (goal.kind) {
    case Goal::Kind::RatioAtMost:
        return "≤ " + formatNumber(goal.high, 2) + "×";
    case Goal::Kind::RatioWithin:
        return formatNumber(goal.low, 2) + "–" + formatNumber(goal.high, 2) + "×";
    case Goal::Kind::RatioAtLeast:
        return "≥ " + formatNumber(goal.low, 2) + "×";
    case Goal::Kind::AtMost:
        return "≤ " + formatNumber(goal.high, figure.decimals) +
               (figure.unit.empty() ? "" : " " + figure.unit);
    }
    return "—";
}

// A dash means that there is nothing to compare with, "n/a" that a baseline is named but no pair
// could be used.
std::string ratioText(const Figure& figure)
{
    if (figure.baselineName.empty())
        return "—";
    const std::optional<Ratio> ratio = ratioOf(figure);
    if (!ratio)
        return "n/a";
    return formatNumber(ratio->median, 3) + "× (" + formatNumber(ratio->interval.low, 3) + "–" +
           formatNumber(ratio->interval.high, 3) + ")";
}

} // namespace

Summary summarize(std::vector<double> values)
{
    if (values.empty())
        return {};
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    const double median =
        values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
    return {median, values.front(), values.back(), values.size()};
}

std::string formatNumber(double value, int decimals)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

// Works on a sorted copy. A single value skips the loop and is both ends of its own interval.
std::optional<Interval> medianInterval(std::vector<double> values)
{
    if (values.empty())
        return std::nullopt;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    // The median lies below the k-th smallest value with the probability
    // that fewer than k of n fair coins come up heads: take the largest k
    // that leaves at most 2.5 % on each side, or the whole range.
    std::size_t k = 1;
    double below = 0;
    // Stopping before n / 2 keeps k at or below the middle, so the low end can never pass the high
    // one.
    for (std::size_t j = 0; j < n / 2; ++j) {
        // Adds the chance of exactly j heads, C(n, j) / 2^n. It is computed through logarithms
        // because the factorials themselves would overflow a double for large n.
        below += std::exp(std::lgamma(n + 1.0) - std::lgamma(j + 1.0) - std::lgamma(n - j + 1.0) -
                          static_cast<double>(n) * std::log(2.0));
        // For n = 25 the sum is 0.0216 up to j = 7 and 0.0539 with j = 8, so the loop ends with k
        // = 8.
        if (below > 0.025)
            break;
        k = j + 1;
    }
    // The k-th smallest and the k-th largest value: with 25 values and k = 8 these are indices 7
    // and 17, leaving seven out on each side.
    return Interval{values[k - 1], values[n - k]};
}

// Writes what marks() reads back, e.g. "bench settled 5 7" and a newline; the newline is needed,
// since marks() ignores a line without one.
std::string markLine(const std::string& name, const std::vector<long long>& numbers)
{
    std::string line = "bench " + name;
    for (long long number : numbers)
        line += " " + std::to_string(number);
    return line + "\n";
}

std::vector<std::vector<long long>> marks(const std::string& output, const std::string& name)
{
    // The blank at the end keeps a name from matching a longer one that begins with it.
    const std::string key = "bench " + name + " ";
    std::vector<std::vector<long long>> found;
    std::size_t start = 0;
    // Only text up to a newline is taken. A child stopped while printing may leave "12" of "1234",
    // which would otherwise pass for a number.
    for (std::size_t end; (end = output.find('\n', start)) != std::string::npos; start = end + 1) {
        const std::string line = output.substr(start, end - start);
        if (!startsWith(line, key))
            continue;
        std::istringstream words(line.substr(key.size()));
        std::vector<long long> numbers;
        for (std::string word; words >> word;) {
            const auto number = numbers::parseWhole(word, 0, LLONG_MAX);
            // One bad word ends the reading of the whole output, rather than leaving a mark with
            // fewer numbers than its reader expects.
            if (!number)
                throw std::runtime_error("a child printed a malformed line: " + line);
            numbers.push_back(*number);
        }
        found.push_back(numbers);
    }
    return found;
}

std::optional<std::uint64_t> callgrindTotal(const std::string& text)
{
    const auto totals = numberAfterLineKey(text, "totals:");
    return totals ? totals : numberAfterLineKey(text, "summary:");
}

std::uint64_t callgrindTotalWithout(const std::string& text,
                                    const std::vector<std::string>& leftOut)
{
    std::uint64_t total = 0;
    forEachCallgrindCost(text, [&](const std::string& object, const std::string&,
                                   std::uint64_t events, bool isCall, const std::string&) {
        if (!isCall && std::none_of(leftOut.begin(), leftOut.end(), [&](const std::string& part) {
                return object.find(part) != std::string::npos;
            }))
            total += events;
    });
    return total;
}

// Adds the function's own cost lines and the cost of each call it makes: 10 of its own and a call
// worth 90 give 100. Nothing below the callees needs following, since a call's cost already
// includes it.
std::optional<std::uint64_t> callgrindInclusive(const std::string& text,
                                                const std::string& function)
{
    std::optional<std::uint64_t> total;
    forEachCallgrindCost(text, [&](const std::string&, const std::string& in, std::uint64_t events,
                                   bool isCall, const std::string& callee) {
        // The total gets a value at the first cost line of this function, so a function that is
        // named but cost 0 differs from one that is absent.
        if (in != function)
            return;
        // A call to itself is counted where it runs, as its own cost.
        total = total.value_or(0) + (isCall && callee == function ? 0 : events);
    });
    return total;
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::optional<long> peakResidentKb(const std::string& statusText)
{
    const auto value = numberAfterLineKey(statusText, "VmHWM:");
    return value ? std::optional<long>(static_cast<long>(*value)) : std::nullopt;
}

// The times must be on the same clock and in the same unit as the drag's, and the values in order
// of arrival, as the last one is taken for the end of the drag.
DragCount countDrag(const DragTimes& drag, const std::vector<double>& times,
                    const std::vector<int>& values)
{
    // Both ends are included, so an event exactly at the start of the flood counts in both parts.
    const auto within = [&](double from, double to) {
        return static_cast<std::size_t>(std::count_if(
            times.begin(), times.end(), [&](double t) { return t >= from && t <= to; }));
    };
    DragCount count;
    if (!drag.pacedMotions.empty()) {
        // The paced part runs from its first motion until the flood begins.
        const std::size_t paced = within(drag.pacedMotions.front(), drag.floodStart);
        // 24 motions and 23 events give 1 missed. The minimum keeps extra events from taking the
        // unsigned difference below zero, where it would wrap.
        count.pacedMissed = drag.pacedMotions.size() - std::min(paced, drag.pacedMotions.size());
    }
    const double flood = drag.floodEnd - drag.floodStart;
    // A drag without a timed flood keeps the rate 0 instead of dividing by zero.
    if (flood > 0)
        count.floodRate = static_cast<double>(within(drag.floodStart, drag.floodEnd)) / flood;
    if (!values.empty())
        count.lastValue = values.back();
    return count;
}

std::vector<std::string> withPreloaded(std::vector<std::string> env, const std::string& library)
{
    return preloading(std::move(env), true, [&](auto& list) { list.push_back(library); });
}

std::vector<std::string> withoutPreloaded(std::vector<std::string> env, const std::string& fragment)
{
    return preloading(std::move(env), false, [&](auto& list) {
        list.erase(std::remove_if(
                       list.begin(), list.end(),
                       [&](const std::string& l) { return l.find(fragment) != std::string::npos; }),
                   list.end());
    });
}

Figure emptyFigure(const std::string& group, const std::string& name, const std::string& unit,
                   int decimals, const std::string& baselineName, Goal goal)
{
    return {group, name, unit, decimals, {}, baselineName, {}, goal};
}

// Divides each run by the baseline run of the same index, so the two lists must be in the order in
// which the pairs were taken. Runs beyond the shorter list have no partner and are ignored.
std::optional<Ratio> ratioOf(const Figure& figure)
{
    if (figure.baselineName.empty())
        return std::nullopt;
    std::map<int, std::vector<double>> byRound;
    std::vector<double> ratios;
    for (std::size_t i = 0; i < std::min(figure.measured.size(), figure.baseline.size()); ++i) {
        // A baseline of 0 has no ratio. The pair is skipped, and index i still leads to the right
        // round for the pairs after it.
        if (figure.baseline[i] == 0)
            continue;
        ratios.push_back(figure.measured[i] / figure.baseline[i]);
        // A pair without a round still counts among all ratios.
        if (i < figure.rounds.size())
            byRound[figure.rounds[i]].push_back(ratios.back());
    }
    auto interval = medianInterval(ratios);
    if (!interval)
        return std::nullopt;
    // A slowly changing load touches both halves of a pair alike, but not
    // every round alike; one disturbed round does not decide.
    std::vector<double> medians;
    for (const auto& [round, inRound] : byRound) {
        if (inRound.size() >= kFewest)
            medians.push_back(summarize(inRound).median);
    }
    // The map is ordered by round, not by median, so the medians need sorting before the ends can
    // be cut off.
    std::sort(medians.begin(), medians.end());
    // Of round medians 0.97, 1.00, 1.01, 1.05 and 1.30 the middle three stay. One or two medians
    // are kept as they are, since cutting would leave nothing.
    if (medians.size() >= 3) {
        medians.pop_back();
        medians.erase(medians.begin());
    }
    if (!medians.empty()) {
        // Can only widen: an interval of 0.98–1.02 with kept medians from 1.00 to 1.05 becomes
        // 0.98–1.05.
        interval->low = std::min(interval->low, medians.front());
        interval->high = std::max(interval->high, medians.back());
    }
    return Ratio{summarize(ratios).median, *interval};
}

Verdict verdictOf(const Figure& figure)
{
    const Goal& goal = figure.goal;
    Interval range;
    if (goal.kind == Goal::Kind::AtMost) {
        if (figure.measured.empty())
            return Verdict::NotMeasured;
        const Summary summary = summarize(figure.measured);
        range = {summary.min, summary.max};
    } else {
        const std::optional<Ratio> ratio = ratioOf(figure);
        if (!ratio)
            return Verdict::NotMeasured;
        range = ratio->interval;
    }
    const bool below =
        goal.kind == Goal::Kind::RatioWithin || goal.kind == Goal::Kind::RatioAtLeast;
    const double low = below ? goal.low : -HUGE_VAL;
    const double high = goal.kind == Goal::Kind::RatioAtLeast ? HUGE_VAL : goal.high;
    if (range.low >= low && range.high <= high)
        return Verdict::Met;
    if (range.high < low || range.low > high)
        return Verdict::Missed;
    return Verdict::WithinNoise;
}

std::string verdictText(Verdict verdict)
{
    // In the order of Verdict.
    const char* const texts[] = {"met", "**missed**", "within noise", "n/a"};
    return texts[static_cast<int>(verdict)];
}

std::string reportText(const std::string& heading, const std::vector<Figure>& figures)
{
    std::ostringstream out;
    out << heading
        << "\n\n| # | Figure | Median (min–max) | Baseline | Baseline median (min–max) "
           "| Ratio (interval) | Goal | |\n|---|---|---|---|---|---|---|---|\n";
    for (const Figure& f : figures) {
        const bool compared = !f.baselineName.empty();
        out << "| " << f.group << " | " << f.name << " | "
            << withUnit(f.measured, f.decimals, f.unit) << " | "
            << (compared ? f.baselineName : "—") << " | "
            << (compared ? withUnit(f.baseline, f.decimals, f.unit) : "—") << " | " << ratioText(f)
            << " | " << goalText(f) << " | " << verdictText(verdictOf(f)) << " |\n";
    }
    return out.str();
}

} // namespace bench
