// avrusb serve: the lines of standard input answered in their order, one
// JSON object each, by one thread that sleeps in one poll() over its input,
// libusb-1.0's own descriptors (a board plugged in) and the signals' eventfd.
// A line that arrives costs no round trip to the board: libusb-1.0's events
// are handled only when its descriptors have some. "batch N" makes the next
// N lines one batch: all read and checked before anything of it is answered
// or sent, then carried out up to the first that fails, its answers written
// a few at a time.
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Arrivals.h"
#include "Board.h"
#include "Commands.h"
#include "Output.h"
#include "Report.h"
#include "Script.h"
#include "Session.h"
#include "Signals.h"
#include "UsbCompat.h"
#include "usb.h"

namespace avrusb {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kMaxBatch = 100000;
// Lines read ahead of one that waits for the board, at most; beyond them the
// input is left unread until they are answered.
constexpr std::size_t kReadAhead = 1024;
// How long a batch's answers are kept to be written together, at most.
constexpr std::chrono::milliseconds kHeldFor{100};

// A batch: its line, how many lines it holds, and what became of them.
struct Batch {
    LineNumber line = 0;
    int count = 0;
    int received = 0;
    std::optional<std::string> refusal; // the message of its first refused line
    LineNumber refusedLine = 0;
    // Once its line is answered: the status of the line that stopped it (2
    // for a batch refused or cut short), from which line on every line of it
    // is skipped.
    Status failed = Status::Ok;
    LineNumber failedLine = 0;
    bool cutShort = false; // the input ended before all its lines came
};

// A line read and not yet answered.
struct Entry {
    enum class Kind { Command, Empty, Refused, Batch };
    Kind kind = Kind::Empty;
    LineNumber line = 0;
    std::optional<ScriptCommand> command;
    std::string refusal;          // Refused: the message
    std::string named;            // Refused: the command the line names, "" when none
    std::shared_ptr<Batch> batch; // the batch it belongs to; a Batch line's own
};

// The words of a line up to its comment.
std::vector<std::string> wordsOf(const std::string& text)
{
    std::vector<std::string> words;
    std::string word;
    for (char c : text.substr(0, text.find('#'))) {
        if (c != ' ' && c != '\t') {
            word += c;
            continue;
        }
        if (!word.empty())
            words.push_back(word);
        word.clear();
    }
    if (!word.empty())
        words.push_back(word);
    return words;
}

// "batch N": its N, or why the line is refused; nothing when the line is no
// batch line.
struct BatchLine {
    int count = 0;
    std::string refusal;
};

std::optional<BatchLine> batchLine(const ScriptLine& line)
{
    if (line.tooLong || notUtf8At(line.text))
        return std::nullopt;
    const std::vector<std::string> words = wordsOf(line.text);
    if (words.empty() || words.front() != "batch")
        return std::nullopt;
    const std::string where = "line " + std::to_string(line.number) + ": ";
    BatchLine batch;
    if (words.size() < 2) {
        batch.refusal = where + "batch needs a number of lines from 1 to " +
                        std::to_string(kMaxBatch) + " (batch N)";
    } else if (words.size() > 2) {
        batch.refusal = where + "batch takes a number of lines, not also " + quoted(words[2]);
    } else {
        try {
            batch.count = static_cast<int>(
                parseNumber(words[1], 1, kMaxBatch, "the number of lines of batch"));
        } catch (const UsageError& e) {
            batch.refusal = where + e.what();
        }
    }
    return batch;
}

// Whether the session goes on waiting for its board after a look that found
// none: not for a board that is there and refuses it, or is busy, nor when
// libusb-1.0 could not start.
bool keepsWaiting(const Failure& failure)
{
    return failure.status == Status::NoBoard ||
           (failure.status == Status::Failure && usbcompat::startFailure().empty());
}

class Serve {
public:
    explicit Serve(const Invocation& globals) : globals_(globals), session_(globals) {}

    int run()
    {
        // Opened at once when it is there; with --wait, until its time is up
        // the lines that need a board wait for one, those before them
        // answered meanwhile.
        if (std::optional<Failure> failure = session_.open();
            failure && globals_.waitSeconds > 0 && keepsWaiting(*failure))
            waitUntil_ = Clock::now() + std::chrono::seconds(globals_.waitSeconds);
        for (;;) {
            while (!entries_.empty() && mayAnswerFront()) {
                if (!answerFront())
                    return end();
            }
            if (entries_.empty() && inputEnded_)
                return end();
            if (!writeHeld())
                return end();
            const bool reading = !inputEnded_ && (gathering_ || entries_.size() < kReadAhead);
            pollfd input{STDIN_FILENO, POLLIN, 0};
            const bool arrived = arrivals_.wait(waitUntil_.value_or(Clock::time_point::max()),
                                                reading ? &input : nullptr, reading ? 1 : 0);
            if (signals::caught() != 0)
                interrupted();
            // A board plugged in is opened at once, not only at the next
            // command that needs it.
            if (arrived && !session_.isOpen()) {
                const std::optional<Failure> failure = session_.open();
                if (!failure || !keepsWaiting(*failure))
                    waitUntil_.reset();
            }
            if (waitUntil_ && Clock::now() >= *waitUntil_)
                waitUntil_.reset();
            if (reading && input.revents != 0)
                readInput();
        }
    }

private:
    void readInput()
    {
        const int got =
            readLines(STDIN_FILENO, splitter_, [this](const ScriptLine& line) { take(line); });
        if (got <= 0 && got != -EAGAIN) {
            readError_ = -got;
            inputEnded_ = true;
        }
    }

    // Reads a line into an entry: parsed now, kept in a few words.
    void take(const ScriptLine& line)
    {
        lastRead_ = line.number;
        Entry entry;
        entry.line = line.number;
        entry.batch = gathering_;
        if (std::optional<BatchLine> batch = batchLine(line)) {
            if (!gathering_ && batch->refusal.empty()) {
                entry.kind = Entry::Kind::Batch;
                entry.batch = std::make_shared<Batch>();
                entry.batch->line = line.number;
                entry.batch->count = batch->count;
                gathering_ = entry.batch;
                entries_.push_back(std::move(entry));
                return;
            }
            entry.kind = Entry::Kind::Refused;
            entry.named = "batch";
            entry.refusal = gathering_ ? "line " + std::to_string(line.number) +
                                             ": batch is not allowed in a batch"
                                       : batch->refusal;
        } else {
            ParsedLine parsed = parseLine(line, globals_);
            if (parsed.refusal) {
                entry.kind = Entry::Kind::Refused;
                entry.refusal = std::move(*parsed.refusal);
                entry.named = std::move(parsed.command);
            } else if (parsed.invocation) {
                entry.kind = Entry::Kind::Command;
                entry.command.emplace(*parsed.invocation, line.number);
            }
        }
        if (gathering_) {
            if (entry.kind == Entry::Kind::Refused && !gathering_->refusal) {
                gathering_->refusal = entry.refusal;
                gathering_->refusedLine = line.number;
            }
            if (++gathering_->received == gathering_->count)
                gathering_.reset();
        }
        entries_.push_back(std::move(entry));
    }

    bool mayAnswerFront() const
    {
        const Entry& entry = entries_.front();
        if (entry.kind == Entry::Kind::Batch)
            return entry.batch->received == entry.batch->count || inputEnded_;
        if (entry.batch && entry.batch->failed != Status::Ok)
            return true; // skipped
        return entry.kind != Entry::Kind::Command || !needsBoard(entry.command->command()) ||
               session_.isOpen() || !waitUntil_;
    }

    // Answers the first line; false when the answer could not be written.
    bool answerFront()
    {
        Entry entry = std::move(entries_.front());
        entries_.pop_front();
        answering_ = entry.line;
        const Batch* batch = entry.batch.get();
        const bool skipped =
            entry.kind != Entry::Kind::Batch && batch != nullptr && batch->failed != Status::Ok;
        std::string answer;
        if (skipped && (entry.kind != Entry::Kind::Refused || batch->cutShort)) {
            answer = jsonSkipped(entry.kind == Entry::Kind::Command
                                     ? commandName(entry.command->command())
                                     : entry.named,
                                 batch->failed, batch->failedLine, entry.line);
        } else if (entry.kind == Entry::Kind::Batch) {
            answer = answerBatch(*entry.batch);
        } else if (entry.kind == Entry::Kind::Refused) {
            answer = jsonLineRefused(entry.named, entry.refusal, entry.line);
        } else if (entry.kind == Entry::Kind::Empty) {
            answer = jsonEmptyLine(entry.line);
        } else {
            const Report report = session_.carryOut(entry.command->invocation(globals_));
            if (signals::caught() != 0)
                interrupted();
            if (entry.batch && exitStatus(report) != Status::Ok) {
                entry.batch->failed = exitStatus(report);
                entry.batch->failedLine = entry.line;
            }
            answer = jsonOutput(report, entry.line);
        }
        const bool written = answerOut(entry, answer);
        if (written)
            answering_ = 0; // answered, whatever comes now
        if (signals::caught() != 0)
            interrupted();
        answering_ = 0;
        return written;
    }

    // Writes `answer`, or keeps it with the answers before it while the next
    // line of its batch follows at once: a batch's answers go out together,
    // up to a pipe's atomic write (PIPE_BUF), which waits for no more room
    // than one answer does, so that its reader wakes once for a few lines,
    // not for each. They are written at the batch's end, before a pause,
    // after kHeldFor, and before serve waits or ends.
    bool answerOut(const Entry& entry, const std::string& answer)
    {
        if (held_.size() + answer.size() > PIPE_BUF && !writeHeld())
            return false;
        if (held_.empty())
            heldSince_ = Clock::now();
        held_ += answer;
        const Entry* next = entries_.empty() ? nullptr : &entries_.front();
        const bool more =
            entry.batch && next != nullptr && next->batch == entry.batch &&
            !(next->kind == Entry::Kind::Command && next->command->command() == Command::Wait);
        return more && held_.size() <= PIPE_BUF && Clock::now() - heldSince_ < kHeldFor
                   ? true
                   : writeHeld();
    }

    bool writeHeld()
    {
        const bool written = emit(held_);
        held_.clear();
        return written;
    }

    // The batch's line, once all its lines came (or the input ended):
    // accepted, or refused with every line of it.
    std::string answerBatch(Batch& batch)
    {
        if (batch.received < batch.count) {
            batch.cutShort = true;
            batch.failed = Status::Usage;
            batch.failedLine = batch.line;
            return jsonBatch(batch.count,
                             "line " + std::to_string(batch.line) + ": the input ended after " +
                                 std::to_string(batch.received) + " of the batch's " +
                                 std::to_string(batch.count) + " lines",
                             batch.line);
        }
        if (batch.refusal) {
            batch.failed = Status::Usage;
            batch.failedLine = batch.refusedLine;
        }
        return jsonBatch(batch.count, batch.refusal, batch.line);
    }

    // The end of the input, or of the output: the fail-safe when asked for
    // (its answer the last), the board released.
    int end()
    {
        writeHeld();
        if (globals_.stopAtEnd) {
            const Report stopped = session_.stopAtEnd();
            if (outputFailed())
                std::fputs(stopAtEndLine(stopped).c_str(), stderr);
            else
                emit(jsonStopAtEnd(stopped));
            if (signals::caught() != 0)
                endBySignal(&session_, false, where());
        }
        session_.close();
        if (readError_ != 0 && !outputFailed()) {
            std::fprintf(stderr, "avrusb: cannot read standard input: %s\n",
                         std::strerror(readError_));
            return finish(static_cast<int>(Status::Failure));
        }
        return finish(0);
    }

    // " at line 3" for the line being answered or waited for, " after line
    // 5" between lines.
    std::string where() const
    {
        if (answering_ != 0)
            return " at line " + std::to_string(answering_);
        if (!entries_.empty())
            return " at line " + std::to_string(entries_.front().line);
        if (lastRead_ != 0)
            return " after line " + std::to_string(lastRead_);
        return " before its first line";
    }

    // A signal: nothing more is answered. The answers kept go out first, if
    // the output takes them now (a signal does not wait for the reader).
    [[noreturn]] void interrupted()
    {
        pollfd output{STDOUT_FILENO, POLLOUT, 0};
        if (!held_.empty() && !outputFailed() && poll(&output, 1, 0) > 0 &&
            std::fwrite(held_.data(), 1, held_.size(), stdout) == held_.size())
            std::fflush(stdout);
        endBySignal(&session_, globals_.stopAtEnd, where());
    }

    const Invocation& globals_;
    Arrivals arrivals_;
    Session session_;
    LineSplitter splitter_;
    std::deque<Entry> entries_;
    std::shared_ptr<Batch> gathering_; // the batch whose lines are being read
    bool inputEnded_ = false;
    int readError_ = 0;
    // With --wait, while no board has come: until when the lines that need
    // one wait for it.
    std::optional<Clock::time_point> waitUntil_;
    LineNumber answering_ = 0; // the line being answered, 0 between lines
    LineNumber lastRead_ = 0;
    std::string held_; // answers of a batch kept to be written together
    Clock::time_point heldSince_;
};

} // namespace

int serve(const Invocation& invocation)
{
    setVerbose(invocation.verbose);
    usb_init();
    Serve session(invocation);
    return session.run();
}

} // namespace avrusb
