// avrusb's command line: the commands, their arguments and options, and the
// strict reading of numbers. Nothing here touches a board, so a refused
// argument is known before anything is opened or sent.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "Actions.h"
#include "Protocol.h"

namespace avrusb {

enum class Command { List, Mode, Turn, Stop, Servo, Outputs, Echo, Send, Speed, Help, Version };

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

constexpr int kDefaultTimeoutMs = protocol::kRequestTimeoutMs;
constexpr int kMaxTimeoutMs = 600000;
constexpr int kDefaultSteps = 48; // the dialog's steps per revolution at start
constexpr int kMaxRpm = 100;      // the dialog's spin controls' ranges
constexpr int kMaxSteps = 100;
constexpr int kDefaultEchoCount = 100;
constexpr int kMaxEchoCount = 1000000;

struct Invocation {
    Command command = Command::Help;
    DeviceChoice device;
    bool json = false;
    int timeoutMs = kDefaultTimeoutMs;

    int mode = 0;      // mode, turn, speed: the stepping mode's index
    int direction = 0; // turn: protocol::kRight or kLeft
    int rpm = 0;       // turn, speed
    int steps = kDefaultSteps;
    int servoPosition = 0; // servo: 0 to protocol::kServoPositions
    int pattern = 0;       // outputs: 0 to 15
    int echoCount = kDefaultEchoCount;
    bool seeded = false; // echo --seed given
    unsigned seed = 0;
    int request = 0; // send
    int value = 0;
};

// A command line that cannot be carried out; what() says why, in one line,
// without the program's name.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Reads the arguments after the program's name. Throws UsageError.
Invocation parseCommandLine(const std::vector<std::string>& args);

// A whole decimal number from `low` to `high`: digits only, no sign, no
// spaces, no other base. Throws UsageError naming `what` and the range.
long long parseNumber(const std::string& text, long long low, long long high,
                      const std::string& what);

// The command's name as typed ("turn").
const char* commandName(Command command);

// Whether the command talks to a board (all but speed, help and version).
bool needsBoard(Command command);

// The vendor requests the command sends, in order: empty for list, echo
// (whose values come from the echo test), speed, help and version.
std::vector<actions::VendorRequest> requestsOf(const Invocation& invocation);

// The stepping mode's name on the command line ("full", "half", "wave").
const char* modeName(int mode);

// --help and the usage line shown after a usage error.
std::string helpText();
std::string usageHint();

} // namespace avrusb
