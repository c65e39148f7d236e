// avrusb: the command line beside Ostrevan and Lumivor, for scripting,
// testing and diagnosing the AVR USB board. See avrusb(1).
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Cli.h"
#include "Commands.h"
#include "Report.h"
#include "Signals.h"

#ifndef AVRUSB_VERSION
#error "AVRUSB_VERSION must give the program's version"
#endif

namespace {

// Opens /dev/null on each of descriptors 0, 1 and 2 that the program was
// started without, before anything else can take it: libusb-1.0's own
// descriptors would otherwise become standard output, and what is printed
// would go into them. Returns whether standard output was one of them.
bool openClosedStandardStreams()
{
    bool outputClosed = false;
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        outputClosed = outputClosed || fd == STDOUT_FILENO;
        const int opened = open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (opened >= 0 && opened != fd) {
            dup2(opened, fd);
            close(opened);
        }
    }
    return outputClosed;
}

} // namespace

int main(int argc, char** argv)
{
    using namespace avrusb;
    const bool outputClosed = openClosedStandardStreams();
    signals::catchEnding();
    Invocation invocation;
    try {
        invocation = parseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const UsageError& e) {
        std::fprintf(stderr, "avrusb: %s; %s\n", e.what(), usageHint().c_str());
        return static_cast<int>(Status::Usage);
    }
    // Every command prints (its text or its JSON object, run's and serve's
    // answers, the help): nothing is opened or sent for output that has
    // nowhere to go.
    if (outputClosed) {
        std::fprintf(stderr, "avrusb: cannot write to standard output: %s\n", std::strerror(EBADF));
        return static_cast<int>(Status::Failure);
    }
    switch (invocation.command) {
    case Command::Help:
        emit(helpText());
        return finish(0);
    case Command::Version:
        emit("avrusb " AVRUSB_VERSION "\n");
        return finish(0);
    case Command::Run:
        return runScript(invocation);
    case Command::Serve:
        return serve(invocation);
    default:
        return runCommand(invocation);
    }
}
