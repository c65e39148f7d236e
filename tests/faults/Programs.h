// The two programs as the fault and memory tests start them: against a
// testbed, in the harness's program environment, optionally under a wrapper
// command such as valgrind.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "Harness.h"
#include "SimBoard.h"

namespace faults {

struct Program {
    std::string name;
    std::string binary;
    std::string title; // of its dialog, UTF-8
};

Program ostrevan();
Program lumivor();

// The title of the no-device message box of both programs.
extern const std::string kBoxTitle;

class RunningProgram {
public:
    RunningProgram(const Program& program, const simboard::Testbed& testbed,
                   const std::vector<std::string>& wrapper = {});

    harness::ChildProcess& process() { return child_; }

    // The dialog once it is mapped, or a window with id 0.
    harness::Window waitForDialog(harness::XSession& x, std::chrono::milliseconds timeout);

private:
    const Program program_;
    harness::ChildProcess child_;
};

} // namespace faults
