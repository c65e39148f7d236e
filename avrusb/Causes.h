// What an errno from the board's node, its interface or a transfer means,
// in avrusb's words: the one mapping from an errno to a cause, the errno's
// symbolic name and the reason a transfer failed.
#pragma once

#include <string>

namespace avrusb {

// Whether a device with the board's IDs could be opened, its configuration
// selected and its interface claimed.
// NotUsed: another product with the board's IDs, which avrusb leaves alone.
enum class Access { Ok, Refused, Busy, Gone, Failed, NotUsed };
const char* accessName(Access access); // "ok", "access refused", ..., "not used"
const char* accessKey(Access access);  // "ok", "refused", "busy", "gone", "failed", "not-used"

// What the errno (positive) of a failed open, configuration selection or
// claim says about the board; 0 is Ok.
Access accessOf(int error);

// The errno's symbolic name, "ETIMEDOUT"; "E" and the number when the C
// library knows none.
std::string errnoName(int negativeErrno);

// What a failed transfer's errno says became of it: the one reading of a
// transfer's errno, behind its reason in words, the hint of its message and
// whether a session opens the board again.
enum class TransferFault {
    TimedOut, // ETIMEDOUT: the board did not answer in time
    Stalled,  // EPIPE: the firmware refused the request
    Gone,     // ENODEV, ENOENT: the board went away; its handle is of no use
    Overflow, // EOVERFLOW: more came back than was asked for
    Other,
};
TransferFault transferFault(int negativeErrno);

// A failed transfer's reason in words: "timed out after 200 ms", "stalled",
// "device gone", or the C library's text.
std::string failureReason(int negativeErrno, int timeoutMs);

} // namespace avrusb
