// avrusb: the command line beside Ostrevan and Lumivor, for scripting,
// testing and diagnosing the AVR USB board. See avrusb(1).
#include <cstdio>
#include <string>
#include <vector>

#include "Cli.h"
#include "Commands.h"
#include "Report.h"

#ifndef AVRUSB_VERSION
#error "AVRUSB_VERSION must give the program's version"
#endif

int main(int argc, char** argv)
{
    using namespace avrusb;
    Invocation invocation;
    try {
        invocation = parseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const UsageError& e) {
        std::fprintf(stderr, "avrusb: %s; %s\n", e.what(), usageHint().c_str());
        return static_cast<int>(Status::Usage);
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
