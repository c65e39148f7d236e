// The programs' attach loop without a board (usbfun::attachBoard: 100
// discovery calls, none finding it): prints its own time in ns as the mark
// "elapsed" and exits with 0 when nothing was attached. Under callgrind
// bench_attach_loop() is counted.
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
