// simboard: runs a program against a simulated AVR USB board and prints every
// request the board receives, one line each, as it arrives.
//
//   simboard [OPTIONS] -- PROGRAM [ARGS...]
//
// The program runs as a child with the testbed in its environment; simboard
// ends with the child's exit status.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "Numbers.h"
#include "SimBoard.h"
#include "Spawn.h"

namespace {

// Control runs once from top to bottom in main(): the options are parsed into one struct, the
// signals are blocked, the log is opened, the simulated devices are added, a listener is set to
// print their requests, and the child is started and waited for. The order matters, since the
// child's environment comes from the finished testbed and the testbed has to outlive the child.
// Usage errors travel as exceptions from the parsing helpers to main(), which turns them into exit
// status 2. Other failures end with status 1, or 127 when the program cannot be started.
constexpr int kUsageError = 2;
constexpr int kCannotRun = 127;

const char* const kUsage =
    "usage: simboard [OPTIONS] -- PROGRAM [ARGS...]\n"
    "Runs PROGRAM against a simulated AVR USB board (16c0:05dc) behind a root hub and\n"
    "prints every request the board receives, one line each.\n"
    "\n"
    "  --no-board         no board, only the root hub (and --others)\n"
    "  --boards N         N boards, 0 to 20 (default 1)\n"
    "  --others N         N other USB devices before the boards, 0 to 20 (default 0)\n"
    "  --reply HEX        reply bytes to vendor requests other than the echo, e.g. 2a,\n"
    "                     or \"\" for none (default 00: one status byte)\n"
    "  --fail             vendor requests fail (stall)\n"
    "  --hang             vendor requests get no answer until their time-out\n"
    "  --swap-echo        the echo request answers with its two bytes swapped\n"
    "  --unplug-after N   the board is pulled after answering N vendor requests\n"
    "  --refuse           the boards' nodes refuse an open for writing, as without\n"
    "                     the udev rule\n"
    "  --malformed N      N other devices with broken descriptors, 0 to 20 (default 0)\n"
    "  --usbasp WHERE     a device with the board's IDs that reports the strings of\n"
    "                     the USB programmer USBasp (\"www.fischl.de\", \"USBasp\"):\n"
    "                     first (before the boards), last (after them) or later\n"
    "                     (plugged in when simboard gets SIGUSR1)\n"
    "  --log FILE         write the requests to FILE instead of standard output,\n"
    "                     which is then the program's alone\n"
    "  --help             show this text\n"
    "\n"
    "SIGUSR2 pulls the first board and plugs it in again at another port (without\n"
    "a board, it plugs one in). Each\n"
    "plug and pull of a signal is written to the log as a line \"simboard: ...\".\n"
    "The exit status is PROGRAM's (128 + signal number if a signal ended it).\n";

struct Options {
    int boards = 1;
    int others = 0;
    int malformed = 0;
    bool refuse = false;
    std::string usbasp; // "", "first", "last" or "later"
    std::string log;    // empty: standard output
    simboard::VendorBehaviour vendor;
    std::vector<std::string> program;
    bool help = false;
};

// A type of its own lets main() answer a wrong command line with the usage text, apart from other
// runtime errors.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Both bounds are allowed values. Callers pass bounds that fit an int, so the narrowing cast loses
// nothing.
int parseCount(const std::string& option, const std::string& text, int low, int high)
{
    if (std::optional<long long> value = numbers::parseWhole(text, low, high))
        return static_cast<int>(*value);
    throw UsageError(option + " needs a number from " + std::to_string(low) + " to " +
                     std::to_string(high) + ", not \"" + text + "\"");
}

// Spaces and colons are dropped before the digits are paired, so "2a:01" becomes "2a01" and then
// the bytes 0x2a and 0x01. Empty text gives an empty reply, which is a valid choice and not an
// error.
std::vector<std::uint8_t> parseHex(const std::string& text)
{
    std::string digits;
    for (char c : text) {
        if (c == ' ' || c == ':')
            continue;
        // The cast is needed because isxdigit() is undefined for a negative char, which a
        // non-ASCII byte can be.
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            throw UsageError("--reply needs hexadecimal bytes, not \"" + text + "\"");
        digits += c;
    }
    if (digits.size() % 2 != 0)
        throw UsageError("--reply needs whole bytes (two hex digits each), not \"" + text + "\"");
    if (digits.size() / 2 > 12)
        throw UsageError("--reply takes at most 12 bytes");
    std::vector<std::uint8_t> bytes;
    // Each pair is known to be two hex digits by now, so stoi() cannot throw here and the result
    // fits a byte.
    for (std::size_t i = 0; i < digits.size(); i += 2)
        bytes.push_back(static_cast<std::uint8_t>(std::stoi(digits.substr(i, 2), nullptr, 16)));
    return bytes;
}

Options parseOptions(int argc, char** argv)
{
    Options options;
    int i = 1;
    auto value = [&](const std::string& option, const std::string& inline_, bool hasInline) {
        if (hasInline)
            return inline_;
        if (i + 1 >= argc)
            throw UsageError(option + " needs a value");
        return std::string(argv[++i]);
    };
    for (; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--") {
            ++i;
            break;
        }
        std::string name = arg;
        std::string inline_;
        bool hasInline = false;
        if (auto eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
            name = arg.substr(0, eq);
            inline_ = arg.substr(eq + 1);
            hasInline = true;
        }
        if (name == "--help" || name == "-h") {
            options.help = true;
            return options;
        } else if (name == "--no-board") {
            options.boards = 0;
        } else if (name == "--boards") {
            options.boards = parseCount(name, value(name, inline_, hasInline), 0, 20);
        } else if (name == "--others") {
            options.others = parseCount(name, value(name, inline_, hasInline), 0, 20);
        } else if (name == "--reply") {
            options.vendor.reply = parseHex(value(name, inline_, hasInline));
        } else if (name == "--fail") {
            options.vendor.kind = simboard::VendorBehaviour::Kind::Fail;
        } else if (name == "--hang") {
            options.vendor.kind = simboard::VendorBehaviour::Kind::Hang;
        } else if (name == "--swap-echo") {
            options.vendor.swapEcho = true;
        } else if (name == "--refuse") {
            options.refuse = true;
        } else if (name == "--malformed") {
            options.malformed = parseCount(name, value(name, inline_, hasInline), 0, 20);
        } else if (name == "--usbasp") {
            options.usbasp = value(name, inline_, hasInline);
            if (options.usbasp != "first" && options.usbasp != "last" && options.usbasp != "later")
                throw UsageError("--usbasp is first, last or later, not \"" + options.usbasp +
                                 "\"");
        } else if (name == "--log") {
            options.log = value(name, inline_, hasInline);
            if (options.log.empty())
                throw UsageError("--log needs a file name");
        } else if (name == "--unplug-after") {
            options.vendor.unplugAfter =
                parseCount(name, value(name, inline_, hasInline), 1, 1000000);
        } else {
            throw UsageError("unknown option \"" + arg + "\"");
        }
    }
    for (; i < argc; ++i)
        options.program.emplace_back(argv[i]);
    if (options.program.empty())
        throw UsageError("no program given after --");
    return options;
}

// The child's environment: ours with the testbed's entries put in; what our
// own caller preloaded is kept after the testbed's libraries.
std::vector<std::string> childEnvironment(const simboard::Testbed& testbed)
{
    std::vector<std::string> entries = testbed.childEnvironment();
    const std::string testbedPreload = simboard::preloadLibraries();
    const char* preload = std::getenv("LD_PRELOAD");
    std::string callerPreload = preload != nullptr ? preload : "";
    if (callerPreload.rfind(testbedPreload, 0) == 0)
        callerPreload.erase(0, testbedPreload.size()); // what runUnderPreload() added
    if (!callerPreload.empty() && callerPreload.front() == ':')
        callerPreload.erase(0, 1);
    for (std::string& entry : entries) {
        if (entry.rfind("LD_PRELOAD=", 0) == 0 && !callerPreload.empty())
            entry += ":" + callerPreload;
    }
    return spawn::environmentWith(entries);
}

// Follows the shell's convention: a child ended by SIGTERM (15) gives 143.
int exitStatus(int status)
{
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return 1;
}

// A device that reports the USBasp's strings.
simboard::Device& addUsbasp(simboard::Testbed& testbed)
{
    simboard::DeviceSpec spec;
    spec.manufacturer = simboard::kUsbaspManufacturer;
    spec.productName = simboard::kUsbaspProduct;
    return testbed.addBoard(spec);
}

// Waits for the child, passing on to it the signals that a process sent to
// simboard (but SIGUSR1 and SIGUSR2, which `plug` takes). Signals from the
// terminal (Ctrl-C) reach the child directly, as it shares simboard's
// process group.
template <typename Plug> int waitForChild(pid_t child, const sigset_t& signals, Plug plug)
{
    for (;;) {
        siginfo_t info{};
        int signal = sigwaitinfo(&signals, &info);
        if (signal < 0)
            continue;
        if (signal == SIGCHLD) {
            int status = 0;
            if (waitpid(child, &status, WNOHANG) == child)
                return exitStatus(status);
            continue;
        }
        if (signal == SIGUSR1 || signal == SIGUSR2)
            plug(signal);
        else if (info.si_code == SI_USER || info.si_code == SI_QUEUE)
            kill(child, signal);
    }
}

} // namespace

int main(int argc, char** argv)
{
    simboard::runUnderPreload(argv);
    Options options;
    try {
        options = parseOptions(argc, argv);
    } catch (const UsageError& e) {
        std::fprintf(stderr, "simboard: %s\n%s", e.what(), kUsage);
        return kUsageError;
    }
    if (options.help) {
        std::fputs(kUsage, stdout);
        return 0;
    }

    // Blocked before the testbed starts its worker thread, so that the thread
    // inherits the mask and these signals come to sigwaitinfo() only.
    sigset_t signals;
    sigemptyset(&signals);
    for (int signal : {SIGCHLD, SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2})
        sigaddset(&signals, signal);
    sigprocmask(SIG_BLOCK, &signals, nullptr);

    // Opened before the testbed, so that a bad path ends simboard before the
    // program starts; closed by the end of the process.
    std::FILE* log = stdout;
    if (!options.log.empty()) {
        log = std::fopen(options.log.c_str(), "we"); // not inherited by the program
        if (log == nullptr) {
            std::fprintf(stderr, "simboard: cannot write %s: %s\n", options.log.c_str(),
                         std::strerror(errno));
            return 1;
        }
    }

    try {
        simboard::Testbed testbed;
        for (int i = 0; i < options.others; ++i)
            testbed.addOther(0x1209, static_cast<std::uint16_t>(0x0001 + i));
        for (int i = 0; i < options.malformed; ++i) {
            const simboard::Malformed kind =
                simboard::kAllMalformed[static_cast<std::size_t>(i) %
                                        std::size(simboard::kAllMalformed)];
            const simboard::Device& device = testbed.addMalformed(kind);
            std::fprintf(stderr, "simboard: another device at %s with %s\n",
                         device.devicePath().c_str(), simboard::describe(kind));
        }
        auto announceUsbasp = [](const simboard::Device& usbasp) {
            std::fprintf(stderr,
                         "simboard: USBasp (\"www.fischl.de\", \"USBasp\") at %s (port %s)\n",
                         usbasp.devicePath().c_str(), usbasp.sysName().c_str());
        };
        if (options.usbasp == "first")
            announceUsbasp(addUsbasp(testbed));
        std::vector<simboard::Device*> boards;
        for (int i = 0; i < options.boards; ++i) {
            simboard::DeviceSpec spec;
            spec.openable = !options.refuse;
            simboard::Device& board = testbed.addBoard(spec);
            board.setVendorBehaviour(options.vendor);
            boards.push_back(&board);
            std::fprintf(stderr, "simboard: board 16c0:05dc at %s (port %s)%s\n",
                         board.devicePath().c_str(), board.sysName().c_str(),
                         options.refuse ? ", refusing writes" : "");
        }
        if (boards.empty())
            std::fprintf(stderr, "simboard: no board\n");
        if (options.usbasp == "last")
            announceUsbasp(addUsbasp(testbed));
        bool prefixNode =
            options.boards + options.others + options.malformed > 1 || !options.usbasp.empty();
        testbed.setListener([prefixNode, log](const simboard::Request& request) {
            std::string line = request.describe();
            if (prefixNode)
                line = request.node + ": " + line;
            std::fprintf(log, "%s\n", line.c_str());
            std::fflush(log);
        });

        // The testbed's threads run: the child starts the one safe way. It
        // stays in simboard's process group and starts with a clean signal
        // mask, as the signals simboard waits for are blocked here.
        spawn::ChildSpec spec;
        spec.argv = options.program;
        spec.environment = childEnvironment(testbed);
        spec.stdinFd = spawn::kInherit;
        spec.dropFileAccessOverride = true;
        pid_t child = -1;
        try {
            const spawn::StartedChild started = spawn::startChild(spec);
            close(started.pidfd);
            child = started.pid;
        } catch (const std::runtime_error& e) {
            std::fprintf(stderr, "simboard: %s\n", e.what());
            return kCannotRun;
        }
        // What the signals plug in and pull, said in the log.
        bool usbaspHeld = options.usbasp == "later";
        auto plug = [&](int signal) {
            if (signal == SIGUSR1 && usbaspHeld) {
                usbaspHeld = false;
                const simboard::Device& usbasp = addUsbasp(testbed);
                std::fprintf(log, "simboard: plugged in the USBasp at %s (port %s)\n",
                             usbasp.node().c_str(), usbasp.sysName().c_str());
            } else if (signal == SIGUSR2) {
                std::string pulled;
                if (!boards.empty()) {
                    boards.front()->unplug();
                    pulled = "pulled the board at " + boards.front()->node() + " (port " +
                             boards.front()->sysName() + "), ";
                }
                simboard::DeviceSpec again;
                again.openable = !options.refuse;
                simboard::Device& board = testbed.addBoard(again);
                board.setVendorBehaviour(options.vendor);
                if (boards.empty())
                    boards.push_back(&board);
                boards.front() = &board;
                std::fprintf(log, "simboard: %splugged in the board at %s (port %s)\n",
                             pulled.c_str(), board.node().c_str(), board.sysName().c_str());
            }
            std::fflush(log);
        };
        int status = waitForChild(child, signals, plug);
        std::fflush(log);
        return status;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
