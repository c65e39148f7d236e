// avrusb: the command line beside Ostrevan and Lumivor, for scripting,
// testing and diagnosing the AVR USB board. See avrusb(1).
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Board.h"
#include "Cli.h"
#include "Failures.h"
#include "Output.h"
#include "Report.h"

#ifndef AVRUSB_VERSION
#error "AVRUSB_VERSION must give the program's version"
#endif

namespace {

using namespace avrusb;

void run(Report& report)
{
    const Invocation& inv = report.invocation;
    if (inv.command == Command::List) {
        report.listed = listBoards();
        report.failure = listVerdict(report.listed);
        return;
    }
    if (!needsBoard(inv.command))
        return;

    OpenedBoard board;
    std::string warning;
    report.failure = openBoard(inv.device, board, warning);
    std::fputs(warning.c_str(), stderr);
    if (report.failure)
        return;
    report.board = board.place;
    if (inv.command == Command::Echo) {
        if (inv.seeded)
            std::srand(inv.seed);
        report.echo = runEcho(board.handle, inv.echoCount, inv.timeoutMs);
        if (report.echo->mismatch)
            report.failure = echoMismatch(board.place, *report.echo, inv.timeoutMs);
    } else {
        // Every request goes out, whatever became of the one before, as
        // from the dialogs; the first failure is reported.
        for (const actions::VendorRequest& request : requestsOf(inv))
            report.transfers.push_back(sendRequest(board.handle, request, inv.timeoutMs));
        report.failure = firstTransferFailure(report);
    }
    closeBoard(board);
}

} // namespace

int main(int argc, char** argv)
{
    Report report;
    try {
        report.invocation = parseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const UsageError& e) {
        std::fprintf(stderr, "avrusb: %s; %s\n", e.what(), usageHint().c_str());
        return static_cast<int>(Status::Usage);
    }
    if (report.invocation.command == Command::Help) {
        std::fputs(helpText().c_str(), stdout);
        return 0;
    }
    if (report.invocation.command == Command::Version) {
        std::puts("avrusb " AVRUSB_VERSION);
        return 0;
    }

    run(report);
    const std::string out = report.invocation.json ? jsonOutput(report) : textOutput(report);
    std::fputs(out.c_str(), stdout);
    std::fflush(stdout);
    if (report.failure)
        std::fputs(errorLine(*report.failure).c_str(), stderr);
    return static_cast<int>(exitStatus(report));
}
