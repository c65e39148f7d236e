// Link-time stand-in for the libusb 0.1 calls, for the fuzz harnesses only.
//
// The fuzz targets link the device link module against this file instead of
// the real library, so that every byte and every length the module receives
// from "the board" comes from the fuzz input. It serves one bus with one
// device, keeps count of what the module did with it (scans, opens, closes,
// transfers) and aborts on any misuse of the library: a transfer or close on
// a handle that is not open, a second close, an open of a device it does not
// serve. The end-to-end tests use the real library and the simulated board;
// this stand-in exists only because a fuzzer needs to choose the replies.
#pragma once

#include "Protocol.h"
#include "usb.h"

#include <cstdint>
#include <functional>

namespace standin {

// The setup fields of one control transfer, as the module passed them.
struct Setup {
    int requestType = 0;
    int request = 0;
    int value = 0;
    int index = 0;
    int size = 0;
    int timeout = 0;
};

// Answers one control transfer: may write up to setup.size bytes into
// `bytes` and returns what usb_control_msg() returns (a byte count, or a
// negative error code).
using ControlHandler = std::function<int(const Setup& setup, char* bytes)>;

struct Board {
    std::uint16_t vendor = protocol::kVendorId;
    std::uint16_t product = protocol::kProductId;
    std::uint8_t iManufacturer = 1;
    std::uint8_t iProduct = 2;
    bool openable = true;
};

struct Counts {
    int inits = 0; // usb_init() calls over the whole process
    int busScans = 0;
    int deviceScans = 0;
    int opens = 0;
    int closes = 0;
    int transfers = 0;
};

// Serves `board` from now on, answering its control transfers with
// `handler`. Forgets every handle still open and clears the counts, except
// the usb_init() count, which lasts as long as the process, like the
// library's own state.
void serve(const Board& board, ControlHandler handler);

const Counts& counts();

// Opens the served device as a program would after discovery, for the
// targets that start from an open handle.
usb_dev_handle* openBoard();

// Prints the message and aborts, so that the fuzzer records the input.
[[noreturn]] void fail(const char* format, ...) __attribute__((format(printf, 1, 2)));

} // namespace standin
