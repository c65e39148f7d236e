// What the bridge makes of the broker's messages, without the broker or the
// board: which commands wait, the avrusb command each one becomes, and what
// is published when it was carried out. One thread at a time (the bridge's
// main thread).
//
// The board tells nothing back, so a state is what the bridge last set,
// never guessed: nothing is published for it before the first set, and a
// request's state only once the board accepted it. RPM and steps send
// nothing by themselves and are published as they are set; a turn uses the
// RPM, steps and mode last set, as the dialog's buttons do.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Cli.h"
#include "Report.h"
#include "Topics.h"

namespace mqtt {

struct Publication {
    std::string topic;
    std::string payload;
    bool retain = true;
    bool operator==(const Publication& other) const
    {
        return topic == other.topic && payload == other.payload && retain == other.retain;
    }
};

// What to do after a message or a request: publish, and say on standard
// error.
struct Outcome {
    std::vector<Publication> publish;
    std::vector<std::string> log;
};

// One command to carry out on the board.
struct Job {
    Thing thing = Thing::Stop;
    avrusb::Invocation invocation;
};

class Controller {
public:
    // `board`: the global options of every command (--device, --timeout, ...).
    Controller(Topics topics, avrusb::Invocation board);

    const Topics& topics() const { return topics_; }

    // A message on `topic` (one of the command topics' subscription). A
    // retained one is only logged: a command is never taken from the
    // broker's memory. A malformed one is refused on the error topic. While
    // a request is carried out, only the newest value of each command topic
    // waits.
    Outcome onCommand(const std::string& topic, const std::string& payload, bool retained);

    bool hasJob() const { return !pending_.empty(); }
    // The command that waited longest, as avrusb would carry it out.
    std::optional<Job> takeJob();
    // What became of it: its state, or the failure on the error topic.
    Outcome onDone(const Job& job, const avrusb::Report& report);
    // Forgets every command that waits (the broker was lost: what it sent
    // before is not carried out later). Returns how many there were.
    std::size_t dropPending();

    // The board came, or went (with why: a failure's one line).
    Outcome boardOnline();
    Outcome boardOffline(const std::string& reason);
    // The stop and outputs off that --stop-at-end sent, each when the board
    // took it.
    Outcome stoppedAtEnd(bool stopped, bool outputsOff);

    // Every retained state known, with both availabilities: what a new
    // connection publishes again.
    std::vector<Publication> retainedStates() const;

private:
    struct Pending {
        Thing thing;
        int value = 0;
        // A turn's settings as they were when its button was pressed.
        int rpm = 0;
        int steps = 0;
        int mode = 0;
    };

    std::vector<Publication> outputStates() const;
    Publication speed() const;
    Outcome refused(const std::string& topic, const std::string& message) const;

    Topics topics_;
    avrusb::Invocation board_;
    std::vector<Pending> pending_;

    // What was set, and so is published.
    std::optional<int> rpm_;
    std::optional<int> steps_;
    std::optional<int> modeAsked_; // the newest mode asked for: a turn's and the speed's base
    std::optional<int> mode_;      // the mode the board took
    std::optional<int> pattern_;
    std::optional<int> servo_;
    std::optional<std::string> motion_;
    bool boardOnline_ = false;
    std::string boardReason_;
};

} // namespace mqtt
