// The programs' attach loop without a board: up to 100 discovery calls back
// to back (usbfun::attachBoard, as both programs call it at start-up), none
// of which finds the board. Prints the loop's own time in nanoseconds as the
// mark "elapsed" (Figures.h) and exits with 0 when nothing was attached, as
// it should be. Under callgrind the instructions of bench_attach_loop() are
// the figure, compared with bench_scans' (the device library's own
// enumeration, as many times).
#include <chrono>
#include <cstdio>

#include "Attach.h"
#include "Figures.h"
#include "USBfun.h"

extern "C" __attribute__((noinline)) int bench_attach_loop()
{
    return usbfun::attachBoard(nawiaz_kontakt).attached ? 1 : 0;
}

int main()
{
    const auto start = std::chrono::steady_clock::now();
    const int attached = bench_attach_loop();
    const auto elapsed = std::chrono::steady_clock::now() - start;
    std::fputs(bench::markLine("elapsed", {std::chrono::nanoseconds(elapsed).count()}).c_str(),
               stdout);
    return attached;
}
