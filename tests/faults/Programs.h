// The two programs as the fault and memory tests start them: against a
// testbed, in the C locale, on the harness's X server, optionally under a
// wrapper command such as valgrind.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "Harness.h"
#include "SimBoard.h"

namespace faults {

using namespace std::chrono_literals;

struct Program {
    std::string name;
    std::string binary;
    std::string title; // of its dialog, UTF-8
};

Program ostrevan();
Program lumivor();

// The title of the no-device message box of both programs.
extern const std::string kBoxTitle;

// One line per request, for failure messages.
std::string describe(const std::vector<simboard::Request>& requests);

// Only the vendor requests with this request number, in order.
std::vector<simboard::Request> vendorRequests(const simboard::Testbed& testbed, int request);

class RunningProgram {
public:
    RunningProgram(const Program& program, const simboard::Testbed& testbed,
                   const std::vector<std::string>& wrapper = {});

    harness::ChildProcess& process() { return child_; }

    // Waits for the dialog and for start-up to have claimed interface 0 (or
    // to have given up). Returns the dialog, or a window with id 0.
    harness::Window waitForDialog(harness::XSession& x, std::chrono::milliseconds timeout);
    bool waitForClaim(std::chrono::milliseconds timeout) const;

private:
    const Program program_;
    const simboard::Testbed& testbed_;
    harness::ChildProcess child_;
};

// A click on the centre of a control, given relative to the dialog's client
// area.
void clickAt(harness::XSession& x, const harness::Window& dialog, int x0, int y0);

} // namespace faults
