// The benchmark: each program's start-up and memory, the attach loop, clicks
// and slider drag, and the command-line tool's runs, each figure beside a
// baseline measured in the same run, the toolkit's own cost of the same
// controls or the device library's own cost of the same work. Prints one
// Markdown table with notes and methods, and writes it, with the date and
// the machine, to the file given with --out. It never fails because a
// figure is slow or misses its goal; it fails only when something could not
// be measured at all.
//
// Usage: bench_run [--runs N] [--rounds N] [--callgrind-runs N] [--only PART]...
//                  [--out FILE] [--verbose]
//   --runs    the scale of the pairs each round takes of a wall-clock figure
//   --rounds  how many rounds the wall-clock figures are taken in
//   --only    measure only this part (startup, attach, clicks, drag, commandline)
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>

#include "Bench.h"
#include "Numbers.h"
#include "Parts.h"
#include "SimBoard.h"
#include "XServer.h"

namespace {

using namespace bench;

const std::string kParts[] = {"startup", "attach", "clicks", "drag", "commandline"};

Options parseOptions(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        std::optional<long long> count;
        if ((arg == "--runs" || arg == "--rounds" || arg == "--callgrind-runs") && i + 1 < argc &&
            (count = numbers::parseWhole(argv[i + 1], 1, 1000))) {
            (arg == "--runs"     ? options.runs
             : arg == "--rounds" ? options.rounds
                                 : options.callgrindRuns) = static_cast<int>(*count);
            ++i;
        } else if (arg == "--verbose") {
            options.verbose = true;
        } else if (arg == "--out" && i + 1 < argc) {
            options.out = argv[++i];
        } else if (arg == "--only" && i + 1 < argc &&
                   std::count(std::begin(kParts), std::end(kParts), argv[i + 1]) > 0) {
            options.only.push_back(argv[++i]);
        } else {
            std::cerr << "usage: bench_run [--runs N] [--rounds N] [--callgrind-runs N] "
                         "[--only PART]... [--out FILE] [--verbose]\n(N from 1 to 1000; PART one "
                         "of startup, attach, clicks, drag, commandline)\n";
            std::exit(2);
        }
    }
    return options;
}

int coreCount()
{
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        return CPU_COUNT(&set);
    return static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN));
}

std::string today()
{
    std::time_t now = std::time(nullptr);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d", std::gmtime(&now));
    return text;
}

// The first figure of /proc/loadavg: other work on the machine shows in the
// wall-clock figures, so the report names it.
std::string loadAverage()
{
    std::istringstream in(readFile("/proc/loadavg"));
    std::string first;
    in >> first;
    return first.empty() ? "unknown" : first;
}

int run(const Options& options)
{
    const std::string loadAtStart = loadAverage();
    harness::sharedXServer();
    Bench bench(options);

    // In the order of the table, and of kParts.
    std::unique_ptr<Part> (*const make[])(Bench&) = {startupPart, attachPart, clicksPart, dragPart,
                                                     commandLinePart};
    std::vector<std::unique_ptr<Part>> parts;
    std::vector<std::string> names;
    for (std::size_t i = 0; i < std::size(kParts); ++i) {
        const auto& only = options.only;
        if (only.empty() || std::find(only.begin(), only.end(), kParts[i]) != only.end()) {
            parts.push_back(make[i](bench));
            names.push_back(kParts[i]);
        }
    }
    for (int round = 0; round < options.rounds; ++round) {
        for (std::size_t i = 0; i < parts.size(); ++i) {
            bench.progress("round " + std::to_string(round + 1) + " of " +
                           std::to_string(options.rounds) + ": " + names[i]);
            parts[i]->round(round);
        }
    }
    std::vector<Section> sections;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        bench.progress("finishing: " + names[i]);
        sections.push_back(parts[i]->finish());
    }

    std::ostringstream heading;
    heading << "Run on " << today() << ", " << coreCount() << " cores (`nproc`), Release build, "
            << "the wall-clock figures in " << options.rounds << " rounds at the scale "
            << options.runs << ", " << options.callgrindRuns
            << " runs per instruction figure; load average " << loadAtStart << " at the start and "
            << loadAverage() << " at the end.";
    const std::string report = reportText(heading.str(), sections);
    std::cout << report;
    if (!options.out.empty()) {
        std::ofstream out(options.out);
        out << "# Benchmark results\n\n"
               "Written by `scripts/bench`; each figure is the median of repeated runs, with "
               "the smallest and largest in brackets. A ratio is the median of the ratios of "
               "paired runs (one of each taken in turn), with the interval where it lies: the "
               "95 % confidence interval of that median (the whole range of the ratios with "
               "fewer than 6 pairs), widened, for a wall-clock figure, to hold the medians of "
               "the rounds of 6 pairs or more but the lowest and the highest (the rounds are "
               "spread over the run, so the machine's load changes between them). A goal is met or "
               "missed only when the whole interval is "
               "on one side of it, and within noise otherwise; a goal in the figure's own unit is "
               "judged on the whole range of its runs.\n\n"
            << report;
        if (!out.flush())
            throw std::runtime_error("cannot write " + options.out);
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    simboard::runUnderPreload(argv);
    const Options options = parseOptions(argc, argv);
    try {
        return run(options);
    } catch (const std::exception& error) {
        std::cerr << "bench: " << error.what() << "\n";
        return 1;
    }
}
