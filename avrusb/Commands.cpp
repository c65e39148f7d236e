#include "Commands.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

#include "Arrivals.h"
#include "Board.h"
#include "Failures.h"
#include "Output.h"
#include "Report.h"
#include "Script.h"
#include "Session.h"
#include "Signals.h"
#include "Text.h"
#include "UsbCompat.h"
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
std::string outputOf(const Report& report, std::optional<LineNumber> line = std::nullopt)
{
    return report.invocation.json ? jsonOutput(report, line) : textOutput(report);
}

// Waits until `fd` has something to read (or its end), or a signal came:
// false then.
bool readable(int fd)
{
    for (;;) {
        pollfd watched{fd, POLLIN, 0};
        const int ready = usbcompat::waitForEvents(&watched, 1, -1);
        if (ready == -EINTR)
            return false;
        if (ready != 0)
            return true; // ready, or poll() failed: the read says what it is
    }
}

// " at line 3"; while the script is read, nothing has been sent yet.
std::string atLine(LineNumber line, bool reading = false)
{
    return " at line " + std::to_string(line) +
           (reading ? " of the script, before anything was sent" : "");
}

// The script's first word, when it is serve's "batch": not a line of run.
bool namesBatch(const std::string& text)
{
    const std::size_t start = text.find_first_not_of(" \t");
    return start != std::string::npos && text.compare(start, 5, "batch") == 0 &&
           (text.size() == start + 5 || std::strchr(" \t#", text[start + 5]) != nullptr);
}

} // namespace

bool emit(const std::string& text)
{
    if (outputError != 0)
        return false;
    if (text.empty())
        return true; // nothing to wait for, nothing to write (a pause, a stop)
    // A reader that does not read leaves the write waiting; the wait for it
    // ends by a signal, as every wait does.
    pollfd output{STDOUT_FILENO, POLLOUT, 0};
    int ready = 0;
    while ((ready = usbcompat::waitForEvents(&output, 1, -1)) == 0) {
    }
    if (ready == -EINTR)
        return false;
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() ||
        std::fflush(stdout) != 0) {
        outputError = errno != 0 ? errno : EIO;
        return false;
    }
    return true;
}

bool outputFailed()
{
    return outputError != 0;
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

void endBySignal(Session* session, bool stopAtEnd, const std::string& where)
{
    std::fputs(("avrusb: interrupted" + where + "\n").c_str(), stderr);
    if (session != nullptr) {
        if (stopAtEnd) {
            signals::allowTransfers();
            std::fputs(stopAtEndLine(session->stopAtEnd()).c_str(), stderr);
        }
        session->close();
    }
    signals::endByCaught();
}

int runCommand(const Invocation& invocation)
{
    setVerbose(invocation.verbose);
    std::unique_ptr<Arrivals> arrivals = arrivalsFor(invocation);
    const Waiting waiting = waitingFor(invocation, arrivals.get());
    Session session(invocation);
    Report report;
    if (invocation.command == Command::List) {
        report.invocation = invocation;
        report.failure = listBoards(invocation, report.listed);
        while (report.listed.empty() && waiting.arrivals && waiting.arrivals->wait(waiting.until))
            report.failure = listBoards(invocation, report.listed);
        if (report.listed.empty() && report.failure && report.failure->status == Status::NoBoard)
            report.failure = unseenBoard({}).value_or(*report.failure);
    } else {
        report = session.carryOut(invocation, waiting);
    }
    // A signal: the transfer it cancelled, or the wait it ended, is no outcome
    // to report.
    if (signals::caught() != 0)
        endBySignal(&session, false, "");
    session.close();
    emit(outputOf(report));
    if (signals::caught() != 0)
        endBySignal(nullptr, false, "");
    for (const ListedDevice& d : report.listed) {
        if (d.dialogs && d.otherProduct != nullptr)
            std::fputs(dialogsTakeOtherProduct(d).c_str(), stderr);
    }
    if (report.failure)
        printError(*report.failure);
    return finish(static_cast<int>(exitStatus(report)));
}

int runScript(const Invocation& invocation)
{
    setVerbose(invocation.verbose);
    const bool fromInput = invocation.script == "-";
    const int fd = fromInput ? STDIN_FILENO : open(invocation.script.c_str(), O_RDONLY | O_CLOEXEC);
    const std::string what =
        fromInput ? "the script on standard input" : text::shown(invocation.script);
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
    if (fromInput && isatty(fd) == 1)
        std::fputs("avrusb: reading the script from the terminal, one command a line; Ctrl-D at "
                   "the start of a line ends it\n",
                   stderr);

    // The whole script first, each command in a few words: a line that
    // cannot be carried out stops it before anything is opened or sent, and
    // stops the reading too (nothing after it would change that).
    std::deque<ScriptCommand> commands;
    std::optional<ParsedLine> refused;
    LineSplitter splitter;
    auto take = [&](const ScriptLine& line) {
        if (refused)
            return;
        ParsedLine parsed = parseLine(line, invocation);
        if (!line.tooLong && !notUtf8At(line.text) && namesBatch(line.text))
            parsed.refusal = "line " + std::to_string(line.number) +
                             ": batch is a line of serve, not of a script for run";
        if (parsed.refusal)
            refused = std::move(parsed);
        else if (parsed.invocation)
            commands.emplace_back(*parsed.invocation, line.number);
    };
    int readError = 0;
    while (!refused) {
        if (!readable(fd))
            endBySignal(nullptr, false, atLine(splitter.reading(), true));
        const int got = readLines(fd, splitter, take);
        if (got == -EAGAIN)
            continue;
        if (got <= 0) {
            readError = -got;
            break;
        }
        if (const LineNumber overlong = splitter.overlong(); overlong != 0 && !refused)
            take(ScriptLine{overlong, {}, true});
    }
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
    LineNumber done = 0; // the last line carried out and printed
    for (const ScriptCommand& line : commands) {
        // A signal that comes between lines is met by the next one: its wait
        // or its transfer ends at once, and nothing of it is sent.
        const Report report = session.carryOut(line.invocation(invocation), waiting);
        if (signals::caught() != 0)
            endBySignal(&session, invocation.stopAtEnd, atLine(line.line()));
        if (!emit(outputOf(report, line.line())) && signals::caught() != 0)
            endBySignal(&session, invocation.stopAtEnd, atLine(line.line()));
        done = line.line();
        if (report.failure) {
            printError(*report.failure, "line " + std::to_string(line.line()) + ": ");
            status = static_cast<int>(report.failure->status);
            break;
        }
        if (outputError != 0)
            break;
    }
    if (signals::caught() != 0)
        endBySignal(&session, invocation.stopAtEnd, " after line " + std::to_string(done));
    // Ended early, by a failure or output that could not be written: the
    // fail-safe when asked for; a run that came to its end sends nothing more.
    if (invocation.stopAtEnd && (status != 0 || outputError != 0)) {
        const Report stopped = session.stopAtEnd();
        if (invocation.json)
            emit(jsonStopAtEnd(stopped));
        std::fputs(stopAtEndLine(stopped).c_str(), stderr);
    }
    session.close();
    return finish(status);
}

} // namespace avrusb
