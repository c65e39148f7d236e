#include "Commands.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "Arrivals.h"
#include "Board.h"
#include "Failures.h"
#include "Output.h"
#include "Report.h"
#include "Script.h"
#include "Session.h"
#include "usb.h"

namespace avrusb {
namespace {

// errno of the first write to standard output that failed, 0 while none did.
int outputError = 0;

void printError(const Failure& failure, const std::string& where = {})
{
    std::fputs(errorLine(where.empty() ? failure : Failure{failure.status, where + failure.message})
                   .c_str(),
               stderr);
}

// Listens for arrivals only when the command may wait for one.
std::unique_ptr<Arrivals> arrivalsFor(const Invocation& invocation)
{
    if (invocation.waitSeconds == 0)
        return nullptr;
    usb_init();
    return std::make_unique<Arrivals>();
}

// What a command prints, as the command line asked for it.
std::string outputOf(const Report& report, std::optional<int> line = std::nullopt)
{
    return report.invocation.json ? jsonOutput(report, line) : textOutput(report);
}

// Reads a script or a session from `fd`, handing each line to `take` as it
// is complete. Returns 0, or the errno of a failed read.
template <typename Take> int readLines(int fd, Take take)
{
    LineSplitter splitter;
    std::vector<ScriptLine> lines;
    char buffer[16384];
    for (;;) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return errno;
        if (got == 0)
            break;
        lines.clear();
        splitter.feed(buffer, static_cast<std::size_t>(got), lines);
        for (ScriptLine& line : lines)
            take(std::move(line));
    }
    if (std::optional<ScriptLine> last = splitter.finish())
        take(std::move(*last));
    return 0;
}

} // namespace

bool emit(const std::string& text)
{
    if (outputError != 0)
        return false;
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() ||
        std::fflush(stdout) != 0) {
        outputError = errno != 0 ? errno : EIO;
        return false;
    }
    return true;
}

int finish(int status)
{
    if (outputError == 0 && std::fflush(stdout) != 0)
        outputError = errno != 0 ? errno : EIO;
    if (outputError == 0)
        return status;
    std::fprintf(stderr, "avrusb: cannot write to standard output: %s\n",
                 std::strerror(outputError));
    return static_cast<int>(Status::Failure);
}

int runCommand(const Invocation& invocation)
{
    setVerbose(invocation.verbose);
    std::unique_ptr<Arrivals> arrivals = arrivalsFor(invocation);
    const Waiting waiting = waitingFor(invocation, arrivals.get());
    Report report;
    if (invocation.command == Command::List) {
        report.invocation = invocation;
        const int stringTimeout = stringTimeoutMs(invocation);
        report.failure = listBoards(stringTimeout, report.listed);
        while (report.listed.empty() && waiting.arrivals && waiting.arrivals->wait(waiting.until))
            report.failure = listBoards(stringTimeout, report.listed);
        if (report.listed.empty() && report.failure && report.failure->status == Status::NoBoard)
            report.failure = unseenBoard({}).value_or(*report.failure);
    } else {
        Session session(invocation);
        report = session.carryOut(invocation, waiting);
        session.close();
    }
    emit(outputOf(report));
    if (report.failure)
        printError(*report.failure);
    return finish(static_cast<int>(exitStatus(report)));
}

int runScript(const Invocation& invocation)
{
    setVerbose(invocation.verbose);
    const bool fromInput = invocation.script == "-";
    const int fd = fromInput ? STDIN_FILENO : open(invocation.script.c_str(), O_RDONLY | O_CLOEXEC);
    const std::string what = fromInput ? "the script on standard input" : invocation.script;
    const Failure unreadable{Status::Failure, "cannot read " + what + ": "};
    auto refuseFile = [&](int error) {
        Report report;
        report.invocation = invocation;
        report.failure = Failure{unreadable.status, unreadable.message + std::strerror(error)};
        if (invocation.json)
            emit(jsonOutput(report));
        printError(*report.failure);
        return finish(static_cast<int>(report.failure->status));
    };
    if (fd < 0)
        return refuseFile(errno);

    // The whole script first: a line that cannot be carried out stops it
    // before anything is opened or sent.
    std::vector<ParsedLine> commands;
    std::optional<ParsedLine> refused;
    const int readError = readLines(fd, [&](ScriptLine line) {
        if (refused)
            return;
        ParsedLine parsed = parseLine(line, invocation);
        if (parsed.refusal)
            refused = std::move(parsed);
        else if (parsed.invocation)
            commands.push_back(std::move(parsed));
    });
    if (!fromInput)
        close(fd);
    if (readError != 0)
        return refuseFile(readError);
    if (refused) {
        std::fprintf(stderr, "avrusb: %s; %s\n", refused->refusal->c_str(), usageHint().c_str());
        return static_cast<int>(Status::Usage);
    }

    std::unique_ptr<Arrivals> arrivals = arrivalsFor(invocation);
    const Waiting waiting = waitingFor(invocation, arrivals.get());
    Session session(invocation);
    int status = 0;
    for (const ParsedLine& line : commands) {
        const Report report = session.carryOut(*line.invocation, waiting);
        emit(outputOf(report, line.number));
        if (report.failure) {
            printError(*report.failure, "line " + std::to_string(line.number) + ": ");
            status = static_cast<int>(report.failure->status);
            break;
        }
        if (outputError != 0)
            break;
    }
    session.close();
    return finish(status);
}

namespace {

// The lines of standard input, read by a thread of their own so that the
// session can sleep in libusb-1.0's event handling meanwhile. Shared with
// that thread, which may outlive the session when the output fails.
struct Inbox {
    std::mutex mutex;
    std::deque<ScriptLine> lines;
    bool ended = false;
    int readError = 0;
    bool abandoned = false; // the session has gone: wake nobody
};

} // namespace

int serve(const Invocation& invocation)
{
    setVerbose(invocation.verbose);
    usb_init();
    Arrivals arrivals;
    Session session(invocation);
    session.open({waitingFor(invocation, nullptr).until, &arrivals});

    auto inbox = std::make_shared<Inbox>();
    // The session wakes under the inbox's lock, so that once it has been
    // abandoned no wake can reach the Arrivals that went with it.
    std::thread reader([inbox, &arrivals] {
        const int error = readLines(STDIN_FILENO, [&](ScriptLine line) {
            std::lock_guard<std::mutex> lock(inbox->mutex);
            inbox->lines.push_back(std::move(line));
            if (!inbox->abandoned)
                arrivals.wake();
        });
        std::lock_guard<std::mutex> lock(inbox->mutex);
        inbox->ended = true;
        inbox->readError = error;
        if (!inbox->abandoned)
            arrivals.wake();
    });

    auto answer = [&](const ScriptLine& line) {
        const ParsedLine parsed = parseLine(line, invocation);
        if (parsed.refusal)
            return emit(jsonLineRefused(parsed.command, *parsed.refusal, parsed.number));
        if (!parsed.invocation)
            return emit(jsonEmptyLine(parsed.number));
        // Between lines the board is opened without waiting: a line is
        // answered at once, and an arrival reopens it by itself.
        const Report report = session.carryOut(*parsed.invocation);
        return emit(jsonOutput(report, parsed.number));
    };

    int readError = 0;
    bool writing = true;
    for (;;) {
        std::optional<ScriptLine> line;
        bool ended = false;
        {
            std::lock_guard<std::mutex> lock(inbox->mutex);
            if (!inbox->lines.empty()) {
                line = std::move(inbox->lines.front());
                inbox->lines.pop_front();
            } else {
                ended = inbox->ended;
                readError = inbox->readError;
            }
        }
        if (line) {
            writing = answer(*line);
            if (!writing)
                break;
            continue;
        }
        if (ended)
            break;
        // Asleep until a line comes or a board is plugged in; a board that
        // comes back is opened at once, not only at the next command.
        if (arrivals.wait(Arrivals::Clock::time_point::max()) && !session.isOpen())
            session.open();
    }
    session.close();
    if (writing) {
        reader.join();
    } else {
        // Nobody reads the answers: the reader may stay blocked on its
        // input, and ends with the process.
        {
            std::lock_guard<std::mutex> lock(inbox->mutex);
            inbox->abandoned = true;
        }
        reader.detach();
    }
    if (readError != 0) {
        std::fprintf(stderr, "avrusb: cannot read standard input: %s\n", std::strerror(readError));
        return finish(static_cast<int>(Status::Failure));
    }
    return finish(0);
}

} // namespace avrusb
