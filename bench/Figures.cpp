#include "Figures.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace bench {

Summary summarize(std::vector<double> values)
{
    Summary summary;
    summary.count = values.size();
    if (values.empty())
        return summary;
    std::sort(values.begin(), values.end());
    std::size_t middle = values.size() / 2;
    summary.median =
        values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
    summary.min = values.front();
    summary.max = values.back();
    return summary;
}

Summary scaled(const Summary& summary, double factor)
{
    return {summary.median * factor, summary.min * factor, summary.max * factor, summary.count};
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

// The number after `key` at the start of a line, e.g. "totals: 123".
std::optional<std::uint64_t> numberAfterLineKey(const std::string& text, const std::string& key)
{
    std::size_t at = 0;
    while ((at = text.find(key, at)) != std::string::npos) {
        if (at == 0 || text[at - 1] == '\n') {
            const char* start = text.c_str() + at + key.size();
            char* end = nullptr;
            unsigned long long value = std::strtoull(start, &end, 10);
            if (end != start)
                return value;
        }
        at += key.size();
    }
    return std::nullopt;
}

// Where the value of field `key` of one flat JSON object begins: just after
// its colon.
std::optional<std::size_t> fieldValueStart(const std::string& object, const std::string& key)
{
    std::string quoted = "\"" + key + "\"";
    std::size_t at = object.find(quoted);
    if (at == std::string::npos)
        return std::nullopt;
    at = object.find(':', at + quoted.size());
    if (at == std::string::npos)
        return std::nullopt;
    return at + 1;
}

// The text of string field `key` in one flat JSON object, or empty.
std::optional<std::string> stringField(const std::string& object, const std::string& key)
{
    std::optional<std::size_t> at = fieldValueStart(object, key);
    if (!at)
        return std::nullopt;
    std::size_t open = object.find('"', *at);
    if (open == std::string::npos)
        return std::nullopt;
    std::size_t close = object.find('"', open + 1);
    if (close == std::string::npos)
        return std::nullopt;
    return object.substr(open + 1, close - open - 1);
}

std::optional<double> numberField(const std::string& object, const std::string& key)
{
    std::optional<std::size_t> at = fieldValueStart(object, key);
    if (!at)
        return std::nullopt;
    const char* start = object.c_str() + *at;
    char* end = nullptr;
    double value = std::strtod(start, &end);
    if (end == start)
        return std::nullopt;
    return value;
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
    std::string operator()(const std::string& spec)
    {
        if (spec.empty() || spec[0] != '(')
            return spec;
        const std::size_t close = spec.find(')');
        if (close == std::string::npos)
            return spec;
        const std::string id = spec.substr(0, close + 1);
        if (close + 1 < spec.size())
            names_[id] = spec.substr(std::min(close + 2, spec.size()));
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
    CompressedNames objects, functions;
    std::string object, function, callee;
    std::size_t positions = 1;
    bool callCostNext = false;
    for (const std::string& line : linesOf(text)) {
        if (line.empty())
            continue;
        if (startsWith(line, "positions:")) {
            std::istringstream words(line.substr(10));
            std::string word;
            positions = 0;
            while (words >> word)
                ++positions;
        } else if (startsWith(line, "ob=")) {
            object = objects(line.substr(3));
        } else if (startsWith(line, "cob=")) {
            objects(line.substr(4));
        } else if (startsWith(line, "fn=")) {
            function = functions(line.substr(3));
        } else if (startsWith(line, "cfn=")) {
            callee = functions(line.substr(4));
        } else if (startsWith(line, "calls=")) {
            callCostNext = true;
        } else if (std::isdigit(static_cast<unsigned char>(line[0])) || line[0] == '+' ||
                   line[0] == '-' || line[0] == '*') {
            std::istringstream words(line);
            std::string word;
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
        if (!isCall)
            costs[object] += events;
    });
    return costs;
}

std::optional<std::uint64_t> callgrindInclusive(const std::string& text,
                                                const std::string& function)
{
    std::optional<std::uint64_t> total;
    forEachCallgrindCost(text, [&](const std::string&, const std::string& in, std::uint64_t events,
                                   bool isCall, const std::string& callee) {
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
        for (const auto& [object, events] : costs)
            values[object];
    }
    for (auto& [object, list] : values) {
        for (const auto& costs : runs) {
            const auto found = costs.find(object);
            list.push_back(found == costs.end() ? 0.0 : static_cast<double>(found->second));
        }
    }
    std::map<std::string, std::uint64_t> medians;
    for (const auto& [object, list] : values)
        medians[object] = static_cast<std::uint64_t>(std::llround(summarize(list).median));
    return medians;
}

std::vector<ObjectCosts> byObjectBeyond(const std::map<std::string, std::uint64_t>& measured,
                                        const std::map<std::string, std::uint64_t>& baseline,
                                        const std::vector<std::string>& left)
{
    std::map<std::string, ObjectCosts> byName;
    const auto add = [&](const std::map<std::string, std::uint64_t>& costs,
                         std::uint64_t ObjectCosts::*field) {
        for (const auto& [path, events] : costs) {
            if (std::any_of(left.begin(), left.end(), [&](const std::string& part) {
                    return path.find(part) != std::string::npos;
                }))
                continue;
            const std::string name = path.substr(path.find_last_of('/') + 1);
            ObjectCosts& entry = byName[name];
            entry.object = name;
            entry.*field += events;
        }
    };
    add(measured, &ObjectCosts::measured);
    add(baseline, &ObjectCosts::baseline);
    std::vector<ObjectCosts> list;
    for (const auto& [name, entry] : byName)
        list.push_back(entry);
    const auto beyond = [](const ObjectCosts& c) {
        return static_cast<std::int64_t>(c.measured) - static_cast<std::int64_t>(c.baseline);
    };
    std::stable_sort(list.begin(), list.end(), [&](const ObjectCosts& a, const ObjectCosts& b) {
        return beyond(a) > beyond(b);
    });
    return list;
}

std::optional<double> benchmarkAggregate(const std::string& json, const std::string& run,
                                         const std::string& aggregate, const std::string& field)
{
    std::size_t list = json.find("\"benchmarks\"");
    if (list == std::string::npos)
        return std::nullopt;
    // Every entry of the list is a flat object.
    std::size_t open = list;
    while ((open = json.find('{', open)) != std::string::npos) {
        std::size_t close = json.find('}', open);
        if (close == std::string::npos)
            break;
        std::string object = json.substr(open, close - open + 1);
        if (stringField(object, "run_name") == run &&
            stringField(object, "aggregate_name") == aggregate)
            return numberField(object, field);
        open = close;
    }
    return std::nullopt;
}

std::optional<long> peakResidentKb(const std::string& statusText)
{
    auto value = numberAfterLineKey(statusText, "VmHWM:");
    if (!value)
        return std::nullopt;
    return static_cast<long>(*value);
}

long residentKbOf(const std::string& smaps, const std::vector<std::string>& fragments)
{
    long total = 0;
    bool counted = false;
    for (const std::string& line : linesOf(smaps)) {
        // A mapping's first line: "start-end perms offset dev inode [path]".
        const std::size_t dash = line.find('-');
        if (dash != std::string::npos && dash > 0 &&
            std::all_of(line.begin(), line.begin() + static_cast<std::ptrdiff_t>(dash),
                        [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); })) {
            counted = std::any_of(fragments.begin(), fragments.end(), [&](const std::string& f) {
                return line.find(f, dash) != std::string::npos;
            });
        } else if (counted && startsWith(line, "Rss:")) {
            total += std::strtol(line.c_str() + 4, nullptr, 10);
        }
    }
    return total;
}

std::optional<Settled> parseSettled(const std::string& text)
{
    std::istringstream in(text);
    Settled settled;
    if (!(in >> settled.nanoseconds >> settled.peakKb))
        return std::nullopt;
    return settled;
}

std::string settledLine(const Settled& settled)
{
    return std::to_string(settled.nanoseconds) + " " + std::to_string(settled.peakKb) + "\n";
}

std::optional<double> reportedNumber(const std::string& output, const std::string& key)
{
    for (const std::string& line : linesOf(output)) {
        if (!startsWith(line, key + " "))
            continue;
        const char* start = line.c_str() + key.size() + 1;
        char* end = nullptr;
        const double value = std::strtod(start, &end);
        if (end != start)
            return value;
    }
    return std::nullopt;
}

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

SliderEvents parseThumbtrack(const std::string& output)
{
    SliderEvents events;
    for (const std::string& line : linesOf(output)) {
        std::istringstream words(line);
        std::string word;
        long long nanoseconds = 0;
        int value = 0;
        if (words >> word && word == "thumbtrack" && words >> nanoseconds >> value) {
            events.seconds.push_back(static_cast<double>(nanoseconds) / 1e9);
            events.values.push_back(value);
        }
    }
    return events;
}

std::size_t countWithin(const std::vector<double>& times, double from, double to)
{
    return static_cast<std::size_t>(
        std::count_if(times.begin(), times.end(), [&](double t) { return t >= from && t <= to; }));
}

double ratePerSecond(std::size_t count, double seconds)
{
    return seconds > 0 ? static_cast<double>(count) / seconds : 0;
}

DragCount countDrag(const DragTimes& drag, const std::vector<double>& times,
                    const std::vector<int>& values)
{
    DragCount count;
    count.pacedMotions = drag.pacedMotions.size();
    if (!drag.pacedMotions.empty()) {
        // The paced part runs from its first motion until the flood begins.
        const std::size_t paced = countWithin(times, drag.pacedMotions.front(), drag.floodStart);
        count.pacedMissed = count.pacedMotions - std::min(paced, count.pacedMotions);
    }
    count.floodRate = ratePerSecond(countWithin(times, drag.floodStart, drag.floodEnd),
                                    drag.floodEnd - drag.floodStart);
    if (!values.empty())
        count.lastValue = values.back();
    return count;
}

namespace {

const std::string kPreload = "LD_PRELOAD=";

// The libraries of an LD_PRELOAD value, which separates them by colons or
// spaces.
std::vector<std::string> preloadList(const std::string& value)
{
    std::vector<std::string> libraries;
    std::string library;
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
    libraries.erase(std::remove_if(libraries.begin(), libraries.end(),
                                   [&](const std::string& library) {
                                       return library.find(fragment) != std::string::npos;
                                   }),
                    libraries.end());
    *entry = kPreload + joined(libraries);
    return env;
}

Figure figureOf(const std::string& group, const std::string& name, const std::string& unit,
                int decimals, const Summary& measured, const std::string& baselineName,
                const Summary& baseline, const Goal& goal)
{
    Figure figure;
    figure.group = group;
    figure.name = name;
    figure.unit = unit;
    figure.decimals = decimals;
    figure.measured = measured;
    figure.baselineName = baselineName;
    figure.baseline = baseline;
    figure.goal = goal;
    return figure;
}

std::optional<double> ratioOf(const Figure& figure)
{
    if (figure.baselineName.empty() || figure.measured.count == 0 || figure.baseline.count == 0 ||
        figure.baseline.median == 0)
        return std::nullopt;
    return figure.measured.median / figure.baseline.median;
}

std::optional<bool> goalMet(const Figure& figure)
{
    const Goal& goal = figure.goal;
    if (goal.kind == Goal::Kind::None)
        return std::nullopt;
    if (goal.kind == Goal::Kind::AtMost) {
        if (figure.measured.count == 0)
            return std::nullopt;
        return figure.measured.median <= goal.high;
    }
    const std::optional<double> ratio = ratioOf(figure);
    if (!ratio)
        return std::nullopt;
    if (goal.kind == Goal::Kind::RatioWithin)
        return *ratio >= goal.low && *ratio <= goal.high;
    return *ratio <= goal.high;
}

namespace {

std::string withUnit(const Summary& summary, int decimals, const std::string& unit)
{
    if (summary.count == 0)
        return "n/a";
    return formatSummary(summary, decimals) + (unit.empty() ? "" : " " + unit);
}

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
    case Goal::Kind::AtMost:
        return "≤ " + formatNumber(goal.high, figure.decimals) +
               (figure.unit.empty() ? "" : " " + figure.unit);
    }
    return "—";
}

} // namespace

Row tableRow(const Figure& figure)
{
    Row row;
    row.number = figure.group;
    row.figure = figure.name;
    row.measured = withUnit(figure.measured, figure.decimals, figure.unit);
    const bool compared = !figure.baselineName.empty();
    row.baseline = compared ? figure.baselineName : "—";
    row.baselineMeasured = compared ? withUnit(figure.baseline, figure.decimals, figure.unit) : "—";
    const std::optional<double> ratio = ratioOf(figure);
    row.ratio = ratio ? formatNumber(*ratio, figure.ratioDecimals) + "×" : compared ? "n/a" : "—";
    row.goal = goalText(figure);
    const std::optional<bool> met = goalMet(figure);
    if (met)
        row.verdict = *met ? "met" : "**missed**";
    else
        row.verdict = figure.goal.kind == Goal::Kind::None ? "—" : "n/a";
    return row;
}

std::string markdownTable(const std::vector<Row>& rows)
{
    std::ostringstream out;
    out << "| # | Figure | Median (min–max) | Baseline | Baseline median (min–max) | Ratio | Goal "
           "| |\n";
    out << "|---|---|---|---|---|---|---|---|\n";
    for (const Row& row : rows) {
        out << "| " << row.number << " | " << row.figure << " | " << row.measured << " | "
            << row.baseline << " | " << row.baselineMeasured << " | " << row.ratio << " | "
            << row.goal << " | " << row.verdict << " |\n";
    }
    return out.str();
}

} // namespace bench
