// What an errno from the board's node, its interface or a transfer means,
// in avrusb's words: the one mapping from an errno to a cause, the errno's
// symbolic name and the reason a transfer failed.
#pragma once

#include <string>

namespace avrusb {

// Whether a device with the board's IDs could be opened, its configuration
// selected and its interface claimed.
enum class Access { Ok, Refused, Busy, Gone, Failed };
const char* accessName(Access access); // "ok", "access refused", "busy", "gone", "failed"
const char* accessKey(Access access);  // "ok", "refused", "busy", "gone", "failed"

// What the errno (positive) of a failed open, configuration selection or
// claim says about the board; 0 is Ok.
Access accessOf(int error);

// The errno's symbolic name, "ETIMEDOUT"; "E" and the number when the C
// library knows none.
std::string errnoName(int negativeErrno);

// A failed transfer's reason in words: "timed out after 200 ms", "stalled",
// "device gone", or the C library's text.
std::string failureReason(int negativeErrno, int timeoutMs);

} // namespace avrusb
