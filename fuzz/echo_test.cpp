// Fuzz target: the echo test (test_polaczenia) against replies from the
// input, under both programs' counting rules.
//
// Input: a byte choosing the counting rule and the number of iterations
// (-8 to 23), then one entry per iteration: the next value of rand() (four
// bytes), a code byte and the reply bytes. The code's low five bits choose
// the reply length (ReplyLength.h); bit 5 puts the test value into the first
// two delivered bytes, bit 6 does so with the bytes swapped, so that proper,
// swapped and garbage echoes all occur.
//
// A mismatch must end the process with status 1 at once: the reply that
// leaves a mismatch in the buffer must be followed by exit(1) before
// anything else happens. This target's exit() comes back to it from the
// echo test instead of ending the fuzzer, and checks the status. Every other
// reply must keep the test going, and its count must follow the rule.
#include <dlfcn.h>

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "FuzzInput.h"
#include "ReplyLength.h"
#include "USBfunDetail.h"
#include "UsbStandIn.h"

namespace {

// Where exit() comes back to while the echo test runs, and what it was given.
std::jmp_buf echoExit;
bool inEchoTest = false;
int exitStatus = -1;
// The last reply left a mismatch in the buffer: the echo test must end now.
bool mismatchReturned = false;

FuzzInput* randSource = nullptr;
int lastRand = -1;

} // namespace

// Stand-in for the C runtime's rand(), for this fuzz target only: the test
// values come from the input as well, so that repeated values, and values
// whose bytes equal what an earlier reply left in the buffer, occur as often
// as the fuzzer wants them.
extern "C" int rand() noexcept
{
    lastRand = randSource != nullptr ? randSource->int32() & RAND_MAX : 0;
    return lastRand;
}

// Stand-in for the C runtime's exit(), for this fuzz target only: while the
// echo test runs, its exit(1) at a mismatch returns to the fuzz target with
// the status, so that the fuzzer lives on (the echo test's frames hold
// nothing to unwind); any other exit is the C runtime's own.
extern "C" void exit(int status) noexcept
{
    if (inEchoTest) {
        inEchoTest = false;
        exitStatus = status;
        std::longjmp(echoExit, 1);
    }
    using Exit = void (*)(int);
    static const Exit runtimeExit = reinterpret_cast<Exit>(dlsym(RTLD_NEXT, "exit"));
    runtimeExit(status);
    std::_Exit(status);
}

namespace {

bool counted(int returned, usbfun::EchoCount rule)
{
    return rule == usbfun::EchoCount::ShortReplies ? returned < 2 : returned < 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzInput in(data, size);
    const std::uint8_t setup = in.byte();
    const auto rule =
        (setup & 0x80) ? usbfun::EchoCount::FailedTransfers : usbfun::EchoCount::ShortReplies;
    const int iterations = (setup & 0x1F) - 8;

    int expectedCount = 0;
    standin::serve(standin::Board{}, [&](const standin::Setup& s, char* bytes) {
        if (mismatchReturned)
            standin::fail("the echo test went on after a mismatched echo");
        if (s.requestType != usbfun::kVendorRequestType || s.request != 0 || s.value < 0 ||
            s.value > 0xFFFF || s.index != 0 || s.size != protocol::kReplySize ||
            s.timeout != protocol::kRequestTimeoutMs)
            standin::fail("echo request went out as type 0x%02X request %d value %d index %d "
                          "size %d timeout %d",
                          s.requestType, s.request, s.value, s.index, s.size, s.timeout);
        if (s.value != (lastRand & 0xFFFF))
            standin::fail("test value %d is not the low 16 bits of rand()'s %d", s.value, lastRand);
        lastRand = -1;
        const std::uint8_t code = in.byte();
        const int returned = replyLength(code & 0x1F);
        const int count = bytesDelivered(returned, s.size);
        std::vector<std::uint8_t> reply = in.bytes(static_cast<std::size_t>(count));
        reply.resize(static_cast<std::size_t>(count));
        const std::uint8_t low = s.value & 0xFF;
        const std::uint8_t high = s.value >> 8;
        if (code & 0x60) {
            const bool swapped = (code & 0x40) != 0;
            if (count > 0)
                reply[0] = swapped ? high : low;
            if (count > 1)
                reply[1] = swapped ? low : high;
        }
        std::copy(reply.begin(), reply.end(), bytes);
        if (counted(returned, rule))
            ++expectedCount;

        // The buffer is the caller's 12 bytes; what it now holds first is
        // what the echo test compares, delivered now or left from before.
        const auto* buffer = reinterpret_cast<const std::uint8_t*>(bytes);
        if (buffer[0] == low && buffer[1] == high)
            return returned;

        mismatchReturned = true;
        return returned;
    });
    usb_dev_handle* device = standin::openBoard();

    randSource = &in;
    mismatchReturned = false;
    exitStatus = -1;
    inEchoTest = true;
    if (setjmp(echoExit) == 0) {
        const int result = usbfun::echoTest(iterations, device, rule);
        inEchoTest = false;
        if (mismatchReturned)
            standin::fail("the echo test returned after a mismatched echo");
        const int transfers = iterations > 0 ? iterations : 0;
        if (standin::counts().transfers != transfers)
            standin::fail("%d transfers for %d iterations", standin::counts().transfers,
                          iterations);
        if (result != expectedCount)
            standin::fail("echo test returned %d, expected %d", result, expectedCount);
    } else {
        if (!mismatchReturned)
            standin::fail("the echo test ended the process (status %d) without a mismatch",
                          exitStatus);
        if (exitStatus != 1)
            standin::fail("a mismatched echo ended the test with status %d, not 1", exitStatus);
    }
    randSource = nullptr;
    usb_close(device);
    return 0;
}
