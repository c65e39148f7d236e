#include "Figures.h"

#include <algorithm>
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

} // namespace

std::optional<std::uint64_t> callgrindTotal(const std::string& text)
{
    if (auto totals = numberAfterLineKey(text, "totals:"))
        return totals;
    return numberAfterLineKey(text, "summary:");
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

std::size_t countWithin(const std::vector<double>& times, double from, double to)
{
    return static_cast<std::size_t>(
        std::count_if(times.begin(), times.end(), [&](double t) { return t >= from && t <= to; }));
}

double ratePerSecond(std::size_t count, double seconds)
{
    return seconds > 0 ? static_cast<double>(count) / seconds : 0;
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
