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
// A mismatch must end the process with status 1 at once. When the reply
// about to be returned leaves a mismatch in the buffer, the stand-in forks:
// the child returns it and must exit(1) before anything else happens; the
// parent checks that, and leaves the echo test by an exception so that the
// fuzzer lives on. Every other reply must keep the test going, and its
// count must follow the rule.
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "FuzzInput.h"
#include "ReplyLength.h"
#include "USBfunDetail.h"
#include "UsbStandIn.h"

namespace {

constexpr int kReturnedInChild = 3; // the echo test returned after a mismatch
bool inChild = false;

struct EchoEnded {};

// Runs first among the exit handlers of the child, so the status that
// exit() was given is the child's status.
void keepExitStatus(int status, void*)
{
    _exit(status);
}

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
        if (inChild)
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

        std::fflush(nullptr);
        const pid_t child = fork();
        if (child < 0)
            standin::fail("fork failed");
        if (child == 0) {
            inChild = true;
            on_exit(keepExitStatus, nullptr);
            return returned;
        }
        // libFuzzer's timer signal can interrupt the wait.
        int status = 0;
        pid_t waited;
        do
            waited = waitpid(child, &status, 0);
        while (waited < 0 && errno == EINTR);
        if (waited != child)
            standin::fail("waiting for the echo test's child failed");
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 1)
            standin::fail("a mismatched echo (0x%02X%02X for 0x%04X) ended the test with wait "
                          "status 0x%X, not exit status 1",
                          buffer[1], buffer[0], s.value, static_cast<unsigned>(status));
        throw EchoEnded{};
    });
    usb_dev_handle* device = standin::openBoard();

    randSource = &in;
    try {
        const int result = usbfun::echoTest(iterations, device, rule);
        if (inChild)
            _exit(kReturnedInChild);
        const int transfers = iterations > 0 ? iterations : 0;
        if (standin::counts().transfers != transfers)
            standin::fail("%d transfers for %d iterations", standin::counts().transfers,
                          iterations);
        if (result != expectedCount)
            standin::fail("echo test returned %d, expected %d", result, expectedCount);
    } catch (const EchoEnded&) {
    }
    randSource = nullptr;
    usb_close(device);
    return 0;
}
