#include "Session.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "Arrivals.h"
#include "Failures.h"
#include "Outputs.h"
#include "UsbCompat.h"

namespace avrusb {
namespace {

// Whether a transfer of the report found the board gone: its handle is of
// no use any more, only a new open after it is back.
bool boardWentAway(const Report& report)
{
    for (const Transfer& t : report.transfers) {
        if (t.result < 0 && transferFault(t.result) == TransferFault::Gone)
            return true;
    }
    const usbfun::EchoRun* echo = report.echo ? &report.echo->run : nullptr;
    return echo != nullptr && echo->mismatch && echo->received < 0 &&
           transferFault(echo->received) == TransferFault::Gone;
}

// wait MS: a pause that a signal ends (the USB layer's interrupt).
void pause(int ms)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (auto now = std::chrono::steady_clock::now(); now < until;
         now = std::chrono::steady_clock::now()) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - now).count();
        if (usbcompat::waitForEvents(nullptr, 0, static_cast<int>(left)) == -EINTR)
            return;
    }
}

} // namespace

Waiting waitingFor(const Invocation& globals, Arrivals* arrivals)
{
    return {std::chrono::steady_clock::now() + std::chrono::seconds(globals.waitSeconds),
            globals.waitSeconds > 0 ? arrivals : nullptr};
}

Session::Session(const Invocation& globals) : globals_(globals) {}

Session::~Session()
{
    close();
}

bool Session::isOpen() const
{
    return board_.handle != nullptr;
}

std::optional<Failure> Session::open(const Waiting& waiting)
{
    if (isOpen())
        return std::nullopt;
    for (;;) {
        Wanted wanted = wantedBy(globals_);
        wanted.followed = followed_;
        std::optional<Failure> failure = openBoard(wanted, board_);
        if (!failure) {
            followed_ = board_.identity;
            return failure;
        }
        if (failure->status != Status::NoBoard)
            return failure;
        if (waiting.arrivals == nullptr || !waiting.arrivals->wait(waiting.until))
            return unseenBoard(globals_.device).value_or(*failure);
    }
}

Report Session::carryOut(const Invocation& command, const Waiting& waiting)
{
    Report report;
    report.invocation = command;
    if (needsBoard(command.command)) {
        report.failure = open(waiting);
        if (!report.failure) {
            send(report);
            if (boardWentAway(report))
                close();
        }
    } else if (command.command == Command::Wait) {
        pause(command.pauseMs);
    }
    return report;
}

void Session::send(Report& report)
{
    const Invocation& inv = report.invocation;
    report.board = board_.place;
    if (inv.command == Command::Echo) {
        if (inv.seeded)
            std::srand(inv.seed);
        report.echo = runEcho(board_.handle, inv.echoCount, inv.timeoutMs);
        report.failure = echoFailure(board_.place, *report.echo, inv.timeoutMs);
        return;
    }
    // Every request goes out, whatever became of the one before, as from
    // the dialogs; the first failure is reported.
    for (const actions::VendorRequest& request : requestsOf(inv))
        report.transfers.push_back(sendRequest(board_.handle, request, inv.timeoutMs));
    report.failure = firstTransferFailure(report);
}

Report Session::stopAtEnd()
{
    Report report;
    report.invocation = globals_;
    report.invocation.command = Command::Stop;
    if (!isOpen())
        return report;
    report.board = board_.place;
    for (const actions::VendorRequest& request :
         {actions::stop(), actions::setOutputs(outputs::fromPattern(0))})
        report.transfers.push_back(sendRequest(board_.handle, request, globals_.timeoutMs));
    report.failure = firstTransferFailure(report);
    if (boardWentAway(report))
        close();
    return report;
}

void Session::close()
{
    closeBoard(board_);
}

} // namespace avrusb
