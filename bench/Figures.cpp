/*
 * Turns repeated runs and the text that tools and children print into figures, verdicts and a
 * Markdown report, working on its arguments alone and keeping nothing between calls. One half
 * reads text: callgrind files, loader statistics, a status text and the children's marks become
 * numbers from which figures can be built. The other half judges: reportText gathers the sections'
 * figures and markdownTable writes a row for each, asking ratioOf and verdictOf, which rest on
 * medianInterval and summarize. Where a number cannot be had, the functions mostly return an empty
 * optional, which the table shows as "n/a", so that a missing figure is not mistaken for a zero.
 */
#include "Figures.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <stdexcept>

#include "Numbers.h"

namespace bench {

// Takes its values by copy because it sorts them; the caller's order, which pairs runs with their
// baselines, stays as it was.
Summary summarize(std::vector<double> values)
{
    Summary summary;
    summary.count = values.size();
    // The zeros returned here are no measurement: a caller has to look at count first, as
    // formatSummary does.
    if (values.empty())
        return summary;
    std::sort(values.begin(), values.end());
    std::size_t middle = values.size() / 2;
    // For 1, 2, 3, 4 the middle is index 2, so the median is (2 + 3) / 2 = 2.5; for three values
    // it is the one at index 1.
    summary.median =
        values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
    summary.min = values.front();
    summary.max = values.back();
    return summary;
}

std::string formatNumber(double value, int decimals)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

std::string formatSummary(const Summary& summary, int decimals)
{
    if (summary.count == 0)
        return "n/a";
    return formatNumber(summary.median, decimals) + " (" + formatNumber(summary.min, decimals) +
           "–" + formatNumber(summary.max, decimals) + ")";
}

namespace {

// The fewest values that have a 95 % interval of their median narrower than
// their whole range.
constexpr std::size_t kFewest = 6;

} // namespace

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

namespace {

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

// The lines of a text, without their line ends.
std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

bool startsWith(const std::string& text, const std::string& prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

// Callgrind shortens repeated names: "(12) name" the first time, "(12)"
// after. One table per kind of name (objects, files, functions).
class CompressedNames {
public:
    // Has to see the names in the order of the file, since a bare "(12)" is looked up among the
    // ones stored so far. A spec without a leading parenthesis is a plain name and is returned
    // unchanged.
    std::string operator()(const std::string& spec)
    {
        if (spec.empty() || spec[0] != '(')
            return spec;
        // The first closing parenthesis ends the number; a function's name may bring its own, as
        // in "(12) ns::f(int)".
        const std::size_t close = spec.find(')');
        if (close == std::string::npos)
            return spec;
        const std::string id = spec.substr(0, close + 1);
        if (close + 1 < spec.size())
            names_[id] = spec.substr(std::min(close + 2, spec.size()));
        // Covers both forms: the name just stored, or the one stored earlier under this number. A
        // number not met before gives an empty name.
        return names_[id];
    }

private:
    std::map<std::string, std::string> names_;
};

// Reads a callgrind output file line by line and calls `cost(object,
// function, events, isCall, callee)` for every cost line: a function's own
// cost (isCall false), or the cost of one call it makes, the callee's whole
// cost (isCall true).
template <typename OnCost> void forEachCallgrindCost(const std::string& text, OnCost cost)
{
    // Two tables, because objects and functions are numbered separately: "(1)" may stand for one
    // of each.
    CompressedNames objects, functions;
    // These carry over from line to line: a cost line names neither its object nor its function,
    // but belongs to the last ones announced.
    std::string object, function, callee;
    std::size_t positions = 1;
    bool callCostNext = false;
    for (const std::string& line : linesOf(text)) {
        if (line.empty())
            continue;
        if (startsWith(line, "positions:")) {
            std::istringstream words(line.substr(10));
            std::string word;
            // Counts the position columns that precede the events in a cost line: "positions:
            // instr line" gives 2. Without such a line the count stays 1.
            positions = 0;
            while (words >> word)
                ++positions;
        } else if (startsWith(line, "ob=")) {
            object = objects(line.substr(3));
        } else if (startsWith(line, "cob=")) {
            // The callee's object is not reported, but the name must still be stored: this line
            // may be the one that spells it out, and a later "ob=" then gives the number only.
            objects(line.substr(4));
        } else if (startsWith(line, "fn=")) {
            function = functions(line.substr(3));
        } else if (startsWith(line, "cfn=")) {
            callee = functions(line.substr(4));
        } else if (startsWith(line, "calls=")) {
            // The cost line that follows holds the cost of the call, not the function's own; the
            // flag is cleared after that one line.
            callCostNext = true;
        } else if (std::isdigit(static_cast<unsigned char>(line[0])) || line[0] == '+' ||
                   line[0] == '-' || line[0] == '*') {
            // A cost line starts with a position, either a number or one relative to the previous
            // line ("+3", "-3", "*").
            std::istringstream words(line);
            std::string word;
            // Skips the positions, so that the next word is the first event count: with one
            // position, "+3 120" yields 120. Further event columns are not read.
            for (std::size_t i = 0; i < positions && words >> word; ++i) {
            }
            std::uint64_t events = 0;
            words >> events;
            cost(object, function, events, callCostNext, callee);
            callCostNext = false;
        }
    }
}

} // namespace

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
    if (auto totals = numberAfterLineKey(text, "totals:"))
        return totals;
    return numberAfterLineKey(text, "summary:");
}

std::map<std::string, std::uint64_t> callgrindSelfByObject(const std::string& text)
{
    std::map<std::string, std::uint64_t> costs;
    forEachCallgrindCost(text, [&](const std::string& object, const std::string&,
                                   std::uint64_t events, bool isCall, const std::string&) {
        // A call's cost is left out because the callee's own cost lines bring the same events,
        // under the callee's object; adding both would count them twice.
        if (!isCall)
            costs[object] += events;
    });
    return costs;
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

std::uint64_t totalWithout(const std::map<std::string, std::uint64_t>& costs,
                           const std::vector<std::string>& left)
{
    std::uint64_t total = 0;
    for (const auto& [object, events] : costs) {
        // The parts are plain substrings of the path, not patterns; an empty one would match every
        // object and leave a total of 0.
        const bool leftOut = std::any_of(left.begin(), left.end(), [&](const std::string& part) {
            return object.find(part) != std::string::npos;
        });
        if (!leftOut)
            total += events;
    }
    return total;
}

std::map<std::string, std::uint64_t>
medianByObject(const std::vector<std::map<std::string, std::uint64_t>>& runs)
{
    std::map<std::string, std::vector<double>> values;
    for (const auto& costs : runs) {
        // Naming the key is enough to create its list. All objects of all runs must be known
        // before the values are filled in below.
        for (const auto& [object, events] : costs)
            values[object];
    }
    for (auto& [object, list] : values) {
        // Every list gets one value per run, zeros included: an object that cost 900 in one run of
        // three has the median 0, not 900.
        for (const auto& costs : runs) {
            const auto found = costs.find(object);
            list.push_back(found == costs.end() ? 0.0 : static_cast<double>(found->second));
        }
    }
    std::map<std::string, std::uint64_t> medians;
    // With an even number of runs the median may end in a half, which is rounded away from zero: 3
    // and 4 give 4.
    for (const auto& [object, list] : values)
        medians[object] = static_cast<std::uint64_t>(std::llround(summarize(list).median));
    return medians;
}

// Adds both maps into one table keyed by file name, then sorts a list made from it.
std::vector<ObjectCosts> byObjectBeyond(const std::map<std::string, std::uint64_t>& measured,
                                        const std::map<std::string, std::uint64_t>& baseline,
                                        const std::vector<std::string>& left)
{
    std::map<std::string, ObjectCosts> byName;
    // The pointer to member chooses the column to add to, so both maps go through the same filter
    // and the same naming.
    const auto add = [&](const std::map<std::string, std::uint64_t>& costs,
                         std::uint64_t ObjectCosts::*field) {
        for (const auto& [path, events] : costs) {
            if (std::any_of(left.begin(), left.end(), [&](const std::string& part) {
                    return path.find(part) != std::string::npos;
                }))
                continue;
            // Without a slash find_last_of gives npos, and npos + 1 wraps to 0, so the whole path
            // is the name.
            const std::string name = path.substr(path.find_last_of('/') + 1);
            ObjectCosts& entry = byName[name];
            entry.object = name;
            // Adds instead of assigning, since two paths may end in the same file name.
            entry.*field += events;
        }
    };
    add(measured, &ObjectCosts::measured);
    add(baseline, &ObjectCosts::baseline);
    std::vector<ObjectCosts> list;
    for (const auto& [name, entry] : byName)
        list.push_back(entry);
    const auto beyond = [](const ObjectCosts& c) {
        // Signed, because an object may cost less than in the baseline: 100 against 300 must give
        // -200 and sort last, not wrap to a huge number.
        return static_cast<std::int64_t>(c.measured) - static_cast<std::int64_t>(c.baseline);
    };
    // The list comes out of the map ordered by name; a stable sort keeps that order among equal
    // differences.
    std::stable_sort(list.begin(), list.end(), [&](const ObjectCosts& a, const ObjectCosts& b) {
        return beyond(a) > beyond(b);
    });
    return list;
}

std::optional<long> peakResidentKb(const std::string& statusText)
{
    // "VmHWM:   20480 kB" gives 20480; the unit is not looked at.
    auto value = numberAfterLineKey(statusText, "VmHWM:");
    if (!value)
        return std::nullopt;
    return static_cast<long>(*value);
}

// Returns the number of the first matching line, so when several processes print the same
// statistic the earliest one counts.
std::optional<long> loaderStatistic(const std::string& output, const std::string& name)
{
    for (const std::string& line : linesOf(output)) {
        // The process number, then a colon and a tab.
        std::size_t at = 0;
        while (at < line.size() &&
               (line[at] == ' ' || std::isdigit(static_cast<unsigned char>(line[at]))))
            ++at;
        if (at == 0 || at >= line.size() || line[at] != ':')
            continue;
        ++at;
        while (at < line.size() && std::isspace(static_cast<unsigned char>(line[at])))
            ++at;
        // The name must start right after the blanks and be followed by ": ", so "number of
        // relocations" matches neither "final number of relocations" nor "number of relocations
        // from cache".
        if (line.compare(at, name.size() + 2, name + ": ") != 0)
            continue;
        const char* start = line.c_str() + at + name.size() + 2;
        char* end = nullptr;
        const long value = std::strtol(start, &end, 10);
        if (end != start)
            return value;
    }
    return std::nullopt;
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

namespace {

// The equals sign belongs to the prefix, so a variable whose name merely begins the same way is
// not taken for this one.
const std::string kPreload = "LD_PRELOAD=";

// The libraries of an LD_PRELOAD value, which separates them by colons or
// spaces.
std::vector<std::string> preloadList(const std::string& value)
{
    std::vector<std::string> libraries;
    std::string library;
    // The added colon closes the last library, which would otherwise be lost. Empty pieces, as
    // from two separators in a row, are dropped.
    for (char c : value + ":") {
        if (c == ':' || c == ' ') {
            if (!library.empty())
                libraries.push_back(library);
            library.clear();
        } else {
            library += c;
        }
    }
    return libraries;
}

std::string joined(const std::vector<std::string>& libraries)
{
    std::string value;
    for (const std::string& library : libraries)
        value += (value.empty() ? "" : ":") + library;
    return value;
}

// Gives the first such entry, or end(). The iterator points into `env` and is void once the vector
// grows.
std::vector<std::string>::iterator preloadEntry(std::vector<std::string>& env)
{
    return std::find_if(env.begin(), env.end(),
                        [](const std::string& entry) { return startsWith(entry, kPreload); });
}

} // namespace

std::vector<std::string> withPreloaded(std::vector<std::string> env, const std::string& library)
{
    auto entry = preloadEntry(env);
    if (entry == env.end()) {
        env.push_back(kPreload + library);
        return env;
    }
    std::vector<std::string> libraries = preloadList(entry->substr(kPreload.size()));
    // The loader searches preloaded libraries in their order, so those already listed keep
    // precedence over the added one.
    libraries.push_back(library);
    *entry = kPreload + joined(libraries);
    return env;
}

std::vector<std::string> withoutPreloaded(std::vector<std::string> env, const std::string& fragment)
{
    auto entry = preloadEntry(env);
    if (entry == env.end())
        return env;
    std::vector<std::string> libraries = preloadList(entry->substr(kPreload.size()));
    // When no library is left the entry stays in place with an empty value.
    libraries.erase(std::remove_if(libraries.begin(), libraries.end(),
                                   [&](const std::string& library) {
                                       return library.find(fragment) != std::string::npos;
                                   }),
                    libraries.end());
    *entry = kPreload + joined(libraries);
    return env;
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
    // The rounds' own medians, but the lowest and the highest: the pairs
    // take turns, so a load that changes slowly touches both halves of a
    // pair alike, but a ratio that moved with the load from round to round
    // widens the interval this way, while one round that the machine
    // disturbed does not decide. A round of a few pairs has no median to
    // speak of and counts only among all pairs.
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

// Reduces every kind of goal to one comparison, the measured range against an allowed range from
// low to high.
Verdict verdictOf(const Figure& figure)
{
    const Goal& goal = figure.goal;
    if (goal.kind == Goal::Kind::None)
        return Verdict::None;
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
    // The side that a goal does not limit becomes infinite, so the comparisons below need no case
    // for each kind.
    const double low = below ? goal.low : -HUGE_VAL;
    const double high = goal.kind == Goal::Kind::RatioAtLeast ? HUGE_VAL : goal.high;
    // For 0.95 to 1.05, an interval of 0.97–1.02 is met, 1.06–1.10 missed and 1.03–1.08 within
    // noise. For an upper limit of 0 on the figure itself, runs of 0, 0 and 1 are within noise; it
    // is missed only when every run is above 0.
    if (range.low >= low && range.high <= high)
        return Verdict::Met;
    if (range.high < low || range.low > high)
        return Verdict::Missed;
    return Verdict::WithinNoise;
}

std::string verdictText(Verdict verdict)
{
    switch (verdict) {
    case Verdict::None:
        return "—";
    case Verdict::Met:
        return "met";
    case Verdict::Missed:
        return "**missed**";
    case Verdict::WithinNoise:
        return "within noise";
    case Verdict::NotMeasured:
        return "n/a";
    }
    // Reached only by a value outside the enumeration. With no default in the switch, a compiler
    // can warn when a new verdict lacks its case.
    return "n/a";
}

namespace {

std::string withUnit(const std::vector<double>& values, int decimals, const std::string& unit)
{
    if (values.empty())
        return "n/a";
    return formatSummary(summarize(values), decimals) + (unit.empty() ? "" : " " + unit);
}

// Ratio goals are written with two decimals and a "×"; a goal on the figure itself takes the
// figure's decimals and unit, to read like the measured column.
std::string goalText(const Figure& figure)
{
    const Goal& goal = figure.goal;
    switch (goal.kind) {
    case Goal::Kind::None:
        return "—";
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

std::string markdownTable(const std::vector<Figure>& figures)
{
    std::ostringstream out;
    // Eight columns, the last one without a title for the verdict; the separator line and every
    // row must keep the same number of cells.
    out << "| # | Figure | Median (min–max) | Baseline | Baseline median (min–max) | Ratio "
           "(interval) | Goal | |\n";
    out << "|---|---|---|---|---|---|---|---|\n";
    for (const Figure& f : figures) {
        const bool compared = !f.baselineName.empty();
        // Names and units go in unescaped, so a "|" in one of them would split its cell.
        out << "| " << f.group << " | " << f.name << " | "
            << withUnit(f.measured, f.decimals, f.unit) << " | "
            << (compared ? f.baselineName : "—") << " | "
            << (compared ? withUnit(f.baseline, f.decimals, f.unit) : "—") << " | " << ratioText(f)
            << " | " << goalText(f) << " | " << verdictText(verdictOf(f)) << " |\n";
    }
    return out.str();
}

std::string reportText(const std::string& heading, const std::vector<Section>& sections)
{
    std::vector<Figure> figures;
    std::vector<std::string> notes, method;
    // Everything is collected first, so that all sections share one table and their notes and
    // methods follow it in the same order.
    for (const Section& section : sections) {
        figures.insert(figures.end(), section.figures.begin(), section.figures.end());
        notes.insert(notes.end(), section.notes.begin(), section.notes.end());
        method.insert(method.end(), section.method.begin(), section.method.end());
    }
    std::ostringstream out;
    out << heading << "\n\n" << markdownTable(figures);
    // Without notes, or without methods below, the block is left out together with its blank line
    // or heading.
    if (!notes.empty()) {
        out << "\n";
        for (const std::string& note : notes)
            out << "- " << note << "\n";
    }
    if (!method.empty()) {
        out << "\nHow the figures are taken:\n\n";
        for (const std::string& line : method)
            out << "- " << line << "\n";
    }
    return out.str();
}

} // namespace bench
