// A small program built with one program's copy of the device link, for the
// tests that run the link in a child process against a testbed:
//
//   usb_link_probe attach                     finds the board, sends request
//                                             6 with value 1785, prints "reply: R"
//   usb_link_probe echo ITERATIONS [SEED]     finds the board, seeds rand()
//                                             if asked, runs the echo test and
//                                             prints "echo test: COUNT"
//
// When no board is found it prints "discovery: CODE" and exits with that code.
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Numbers.h"
#include "Protocol.h"
#include "USBfun.h"

namespace {

constexpr int kVendor = protocol::kVendorId;
constexpr int kProduct = protocol::kProductId;

int usage()
{
    std::fprintf(stderr, "usage: usb_link_probe attach | echo ITERATIONS [SEED]\n");
    return 64;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return usage();
    bool echo = std::strcmp(argv[1], "echo") == 0;
    if (!echo && std::strcmp(argv[1], "attach") != 0)
        return usage();
    if (echo && argc < 3)
        return usage();

    int result = nawiaz_kontakt(&handle, kVendor, nullptr, kProduct, nullptr);
    if (result != 0) {
        std::printf("discovery: %d\n", result);
        return result;
    }
    if (!echo) {
        std::printf("reply: %d\n", wyslij_instrukcje(6, 1785, handle));
        usb_close(handle);
        return 0;
    }
    const auto iterations = numbers::parseWhole(argv[2], 0, INT_MAX);
    const auto seed = argc > 3 ? numbers::parseWhole(argv[3], 0, UINT_MAX) : 1;
    if (!iterations || !seed)
        return usage();
    if (argc > 3)
        std::srand(static_cast<unsigned>(*seed));
    std::fflush(stdout);
    std::printf("echo test: %d\n", test_polaczenia(static_cast<int>(*iterations), handle));
    usb_close(handle);
    return 0;
}
