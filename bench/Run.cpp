// The benchmark (README.md): one Markdown table on standard output and in the
// file given with --out; it fails only when something could not be measured.
#include <sched.h>

#include <algorithm>
#include <ctime>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <stdexcept>

#include "Bench.h"
#include "Numbers.h"
#include "SimBoard.h"
#include "XServer.h"

namespace {

using namespace bench;

// In the order of the table.
const struct {
    const char* name;
    std::unique_ptr<Part> (*make)(Bench&);
} kParts[] = {{"startup", startupPart},
              {"attach", attachPart},
              {"clicks", clicksPart},
              {"drag", dragPart},
              {"commandline", commandLinePart}};

Options parseOptions(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const std::string value = i + 1 < argc ? argv[i + 1] : "";
        const auto count = numbers::parseWhole(value, 1, 1000);
        const bool part = std::any_of(std::begin(kParts), std::end(kParts),
                                      [&](const auto& p) { return value == p.name; });
        if (count && (arg == "--runs" || arg == "--rounds" || arg == "--callgrind-runs")) {
            (arg == "--runs"     ? options.runs
             : arg == "--rounds" ? options.rounds
                                 : options.callgrindRuns) = static_cast<int>(*count);
            ++i;
        } else if (arg == "--verbose") {
            options.verbose = true;
        } else if (arg == "--out" && !value.empty()) {
            options.out = argv[++i];
        } else if (arg == "--only" && part) {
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

// The machine's load shows in the wall-clock figures: the report names it.
std::string loadAverage()
{
    const std::string text = readFile("/proc/loadavg");
    return text.substr(0, text.find(' '));
}

std::string heading(const Options& options, const std::string& loadAtStart)
{
    cpu_set_t cores;
    sched_getaffinity(0, sizeof cores, &cores);
    char today[32];
    const std::time_t now = std::time(nullptr);
    std::strftime(today, sizeof today, "%Y-%m-%d", std::gmtime(&now));
    std::ostringstream text;
    text << "Run on " << today << ", " << CPU_COUNT(&cores) << " cores (`nproc`), Release build, "
         << "the wall-clock figures in " << options.rounds << " rounds at the scale "
         << options.runs << ", " << options.callgrindRuns
         << " runs per instruction figure; load average " << loadAtStart << " at the start and "
         << loadAverage() << " at the end.";
    return text.str();
}

int run(const Options& options)
{
    const std::string loadAtStart = loadAverage();
    harness::sharedXServer();
    Bench bench(options);
    std::vector<std::pair<std::string, std::unique_ptr<Part>>> parts;
    for (const auto& part : kParts) {
        const auto& only = options.only;
        if (only.empty() || std::find(only.begin(), only.end(), part.name) != only.end())
            parts.emplace_back(part.name, part.make(bench));
    }
    for (int round = 0; round < options.rounds; ++round) {
        for (const auto& [name, part] : parts) {
            bench.progress("round " + std::to_string(round + 1) + " of " +
                           std::to_string(options.rounds) + ": " + name);
            part->round(round);
        }
    }
    std::vector<Figure> figures;
    for (const auto& [name, part] : parts) {
        bench.progress("finishing: " + name);
        const std::vector<Figure> more = part->finish();
        figures.insert(figures.end(), more.begin(), more.end());
    }
    const std::string report = reportText(heading(options, loadAtStart), figures);
    std::cout << report;
    if (!options.out.empty()) {
        std::ofstream out(options.out);
        out << "# Benchmark results\n\nWritten by `scripts/bench`; what each figure is, its "
               "baseline and how the verdicts are reached: [README.md](README.md).\n\n"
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
