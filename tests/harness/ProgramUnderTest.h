// A program under test, run as a child process in the C locale.
#pragma once

#include <string>
#include <vector>

#include "Process.h"

namespace harness {

// The environment entries for a program under test: `extraEnv` (a testbed's,
// say), then the C locale, so that its texts must come out right without a
// UTF-8 locale, GTK on the X server of DISPLAY and no accessibility bus.
std::vector<std::string> programEnvironment(std::vector<std::string> extraEnv);

// The program `binary` with `arguments`, running with
// programEnvironment(extraEnv), under `wrapper` (a command such as valgrind
// and its options) if one is given; killed on destruction if it is still
// running. The one way the tests and the benchmark start a program.
class ProgramUnderTest {
public:
    ProgramUnderTest(const std::string& binary, std::vector<std::string> extraEnv,
                     const std::vector<std::string>& wrapper = {},
                     const std::vector<std::string>& arguments = {});

    ChildProcess& process() { return child_; }

private:
    ChildProcess child_;
};

} // namespace harness
