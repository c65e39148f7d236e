// The board's protocol: how it is recognised, the vendor requests it takes
// and what their values mean, and the shape and time-outs of a request.
//
// Every request is a vendor-class, device-to-host control transfer to the
// device (request type 0xC0) with index 0 and a 12-byte data stage, of which
// the value field carries 16 bits. Only the echo relies on a reply.
#pragma once

#include <cstdint>
#include <string>

namespace protocol {

constexpr int kVendorId = 0x16C0;
constexpr int kProductId = 0x05DC;

constexpr int kRequestType = 0xC0; // device-to-host, vendor, device
constexpr int kReplySize = 12;
constexpr int kRequestTimeoutMs = 5000;

// String descriptors, read only when discovery is given names.
constexpr int kLanguageEnUs = 0x0409;
constexpr int kStringTimeoutMs = 1000;

// The vendor requests, by number. No other number is ever sent.
enum Request : int {
    kEcho = 0,          // value: a test value, echoed low byte first
    kOutputPattern = 1, // value: the output pattern, 0-15 (Outputs.h)
    kSteppingMode = 4,  // value: the mode's index, 0-2
    kDirection = 5,     // value: kRight or kLeft
    kStepPeriod = 6,    // value: the step period, 0 stops the motor
    kServo = 9,         // value: the servo value, kServoMin-kServoMax
};

// Directions of request 5.
constexpr int kRight = 0;
constexpr int kLeft = 1;

// Stepping modes of request 4, by their index.
constexpr int kModeFull = 0; // "pełnokrokowy"
constexpr int kModeHalf = 1; // "półkrokowy"
constexpr int kModeWave = 2; // "falowy"

// The step period that stops the motor.
constexpr int kStop = 0;

// The servo value for a position of the slider (0 to kServoPositions):
// 1500 to 3000 in steps of 15.
constexpr int kServoPositions = 100;
constexpr int kServoMin = 1500;
constexpr int kServoMax = 3000;
constexpr int kServoStep = 15;
constexpr int servoValue(int sliderPosition)
{
    return kServoStep * sliderPosition + kServoMin;
}
// The slider position a servo value came from.
constexpr int servoPosition(int value)
{
    return (value - kServoMin) / kServoStep;
}

// The 16 bits of a value that reach the board.
constexpr std::uint16_t wireValue(int value)
{
    return static_cast<std::uint16_t>(value & 0xFFFF);
}

// The request's name ("step period"), or null for a number the programs
// never send.
const char* requestName(int request);

// One request in words, e.g. "request 6 (step period) value 1785",
// "request 1 (output pattern) value 9 (A+ B-)", "request 5 (direction)
// value 1 (left)".
std::string describe(int request, unsigned value);

} // namespace protocol
