// Without a board: the attach loop (100 discovery calls that find nothing)
// against the device library's own 100 enumerations, at 16 and at 100 other
// devices.
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "Board.h"
#include "Parts.h"

namespace bench {
namespace {

// A run costs milliseconds, so each round takes this many pairs of each for
// each unit of --runs.
constexpr int kPairsPerRun = 30;

// The other devices on the smaller and the larger bus.
constexpr int kOthers[2] = {16, 100};

// Index 0 is the attach loop and 1 the library's scans. kCounted, the results of a round and the
// instruction counts use the same order, so a change here must be made in all of them.
const Paths::Member kChildren[] = {&Paths::attachLoop, &Paths::scans};
// The functions whose instructions are counted in them.
const char* const kCounted[] = {"bench_attach_loop", "bench_scan_calls"};

// Each round() adds wall times for both buses; finish() counts the instructions and turns
// everything into figures, so it comes after the last round.
class AttachPart : public Part {
public:
    explicit AttachPart(Bench& bench) : bench_(bench) {}

    void round(int round) override
    {
        for (std::size_t bus = 0; bus < 2; ++bus) {
            // The environment is taken from the testbed once the other devices are on it, and the
            // testbed stays alive until the last child of this bus has ended.
            simboard::Testbed testbed;
            addOthers(testbed, kOthers[bus]);
            const std::vector<std::string> env = umockdevOnly(testbed);
            const auto times = inTurn<double>(2, pairs(), [&](std::size_t c) {
                harness::ProgramUnderTest child(bench_.paths().*kChildren[c], env);
                const auto status = child.process().waitExit(milliseconds(30000));
                const auto elapsed = marks(child.process().output(), "elapsed");
                // A child counts only if it exits with 0 and prints exactly one "elapsed" mark
                // with one value. Anything else throws and ends the whole benchmark, so a failed
                // run cannot slip in as a fast one.
                if (status != 0 || elapsed.size() != 1 || elapsed[0].size() != 1)
                    throw std::runtime_error(bench_.paths().*kChildren[c] + " failed\n" +
                                             child.process().output());
                // The mark is in nanoseconds and the figure in milliseconds: 2500000 becomes 2.5.
                return static_cast<double>(elapsed[0][0]) / 1e6;
            });
            for (std::size_t c = 0; c < 2; ++c)
                milliseconds_[bus][c].insert(milliseconds_[bus][c].end(), times[c].begin(),
                                             times[c].end());
            // One round number per pair, kept parallel to the times above, so that a figure can
            // tell which round a pair came from. With 30 pairs a round, the first 30 entries are 0
            // and the next 30 are 1.
            rounds_[bus].insert(rounds_[bus].end(), times[0].size(), round);
        }
    }

    Section finish() override
    {
        Section section;
        // Both figures share this goal: the attach loop may cost at most 1.05 times the library's
        // own scans, so 10.5 ms against 10 ms still meets it.
        const Goal goal{Goal::Kind::RatioAtMost, 0, 1.05};
        for (std::size_t bus = 0; bus < 2; ++bus) {
            // Millions of instructions without the stand-ins.
            std::vector<double> own[2];
            // One testbed serves all callgrind runs on this bus. Instruction counts do not follow
            // the machine's load, so they need no spreading over rounds.
            simboard::Testbed testbed;
            addOthers(testbed, kOthers[bus]);
            const std::vector<std::string> env = umockdevOnly(testbed);
            for (int run = 0; run < bench_.options().callgrindRuns; ++run) {
                for (std::size_t c = 0; c < 2; ++c) {
                    const std::string& binary = bench_.paths().*kChildren[c];
                    const auto dump = callgrindRun(binary, {}, env, kCounted[c]);
                    if (!dump)
                        throw std::runtime_error("callgrind of " + binary + " failed");
                    own[c].push_back(
                        static_cast<double>(totalWithout(callgrindSelfByObject(*dump), kStandIns)) /
                        1e6);
                }
            }
            const std::string others = std::to_string(kOthers[bus]) + " other devices";
            const std::string baseline = "libusb_init() + 100 × libusb_get_device_list(), same bus";
            const std::string name = "Attach loop without a board (100 discovery calls), " + others;
            section.figures.push_back({"3", name + ": instructions, umockdev left out", "M instr.",
                                       2, own[0], baseline, own[1], goal});
            // Unlike the instruction figure, this one passes the rounds along with its times, as
            // only wall-clock runs are taken in rounds.
            section.figures.push_back({"3", name + ": wall time under umockdev", "ms", 2,
                                       milliseconds_[bus][0], baseline, milliseconds_[bus][1], goal,
                                       rounds_[bus]});
        }
        // The numbers of runs, pairs and rounds are put in from the options, so the text states
        // what this run really did.
        section.method = {
            "Attach loop: `bench_attach_loop` calls `usbfun::attachBoard(nawiaz_kontakt)` as the "
            "programs do (100 discovery calls, none finding the board); the baseline "
            "`bench_scans` calls `libusb_init()` and 100 × `libusb_get_device_list()` and "
            "`libusb_free_device_list()`. Each runs in a process of its own on the same testbed "
            "(no board; the other devices half on bus 1, half on bus 2) under umockdev's "
            "preload library only: the simulator's scan counting, which waits for the testbed "
            "at every enumeration, is not loaded.",
            "Attach loop instructions: callgrind inside the function (all threads), counted per "
            "object; umockdev's library is left out and the kernel is never counted, so what "
            "remains is what the process runs on a real machine: our code, libusb, libudev, "
            "the C library. " +
                std::to_string(bench_.options().callgrindRuns) +
                " runs each. Wall time: steady_clock around the same function in native runs, " +
                std::to_string(pairs()) + " pairs in each of the " +
                std::to_string(bench_.options().rounds) +
                " rounds, taking turns after one of each not counted; its system calls reach "
                "the real kernel, on umockdev's files in /tmp instead of sysfs and through "
                "umockdev's wrappers.",
        };
        return section;
    }

private:
    // Also quoted in the method text. The command line allows --runs up to 1000, so at most 30000
    // pairs a round.
    int pairs() const { return kPairsPerRun * bench_.options().runs; }

    // Must outlive the part; run() in Run.cpp declares the bench before the parts for that.
    Bench& bench_;
    std::vector<double> milliseconds_[2][2]; // by bus, then attach loop and library
    // By bus: the round in which each pair was taken.
    std::vector<int> rounds_[2];
};

} // namespace

std::unique_ptr<Part> attachPart(Bench& bench)
{
    return std::make_unique<AttachPart>(bench);
}

} // namespace bench
