// avrusb's command line: the commands, their arguments and options, and the
// strict reading of numbers. Nothing here touches a board, so a refused
// argument is known before anything is opened or sent.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "Actions.h"
#include "Protocol.h"

namespace avrusb {

enum class Command {
    List,
    Mode,
    Turn,
    Stop,
    Servo,
    Outputs,
    Echo,
    Send,
    Speed,
    Wait, // a pause, in a script above all
    Run,
    Serve,
    Help,
    Version
};

// --device: a board by its bus and device number ("1:5", "001:005") or by
// the port it is plugged into ("1-2.3"), which stays the same across replugs.
struct DeviceChoice {
    enum class Kind { First, BusDevice, Port };
    Kind kind = Kind::First;
    int bus = 0;
    int device = 0;
    std::string port;
    std::string text; // as given
};

// A command line as read. The commands' ranges and defaults are those of the
// command table (CommandTable.h), which the parser applies.
struct Invocation {
    Command command = Command::Help;
    DeviceChoice device;
    std::optional<std::string> manufacturer; // --manufacturer: UTF-8, compared whole
    std::optional<std::string> product;      // --product
    bool json = false;
    int timeoutMs = protocol::kRequestTimeoutMs; // --timeout
    int waitSeconds = 0;    // --wait: how long to wait for a board to be plugged in
    bool verbose = false;   // --verbose: each request and reply on standard error
    bool stopAtEnd = false; // --stop-at-end (run, serve): the stop and outputs off at an early end

    int mode = 0;      // mode, turn, speed: the stepping mode's index
    int direction = 0; // turn: protocol::kRight or kLeft
    int rpm = 0;       // turn, speed
    int steps = 0;
    int servoPosition = 0; // servo: 0 to protocol::kServoPositions
    int pattern = 0;       // outputs: 0 to 15
    int echoCount = 0;
    bool seeded = false; // echo --seed given
    unsigned seed = 0;
    int request = 0; // send
    int value = 0;
    int pauseMs = 0;    // wait
    std::string script; // run: the file, "-" for standard input
};

// A command line that cannot be carried out; what() says why, in one line,
// without the program's name.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Reads the arguments after the program's name. Throws UsageError.
Invocation parseCommandLine(const std::vector<std::string>& args);

// `avrusb [global options] mqtt ...`: the arguments for avrusb-mqtt (all
// but the word "mqtt"), when the command is mqtt; nothing otherwise.
std::optional<std::vector<std::string>> mqttArguments(const std::vector<std::string>& args);

// One line of a script (run, serve): the words of a command line without
// "avrusb" and without the global options, split at spaces and tabs, "#"
// starting a comment. Nothing for a line without words. The invocation
// takes the global options from `globals`. Throws UsageError.
std::optional<Invocation> parseScriptLine(const std::string& line, const Invocation& globals);

// The name of the command a refused script line names, when its first word
// is one ("turn"); empty otherwise.
std::string commandNamed(const std::string& line);

// --device's value: BUS:DEV or a port path. Throws UsageError.
DeviceChoice parseDevice(const std::string& text);

// A whole decimal number from `low` to `high`: digits only, no sign, no
// spaces, no other base. Throws UsageError naming `what` and the range.
long long parseNumber(const std::string& text, long long low, long long high,
                      const std::string& what);

// The command's name as typed ("turn").
const char* commandName(Command command);

// How long a string read may take: the protocol's time-out for strings
// (1000 ms), as discovery has it, or --timeout when that is shorter.
int stringTimeoutMs(const Invocation& invocation);

// Whether the command talks to a board (all but speed, wait, run, serve,
// help and version: run and serve open it for their lines).
bool needsBoard(Command command);

// The vendor requests the command sends, in order: empty for list, echo
// (whose values come from the echo test), speed, help and version.
std::vector<actions::VendorRequest> requestsOf(const Invocation& invocation);

// The direction's name on the command line ("left", "right").
const char* directionName(int direction);

// The stepping mode's name on the command line ("full", "half", "wave").
const char* modeName(int mode);

// The text in double quotes, with quotes, backslashes, control, format and
// line-separator characters escaped, so that it stays on one line and reads
// as it is: "a\nb" (text::quoted()).
std::string quoted(const std::string& text);

// --help and the usage line shown after a usage error.
std::string helpText();
std::string usageHint();

} // namespace avrusb
