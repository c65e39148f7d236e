/*
 * Turns a binary, its wrapper and its arguments into one child process: the argument vector and
 * the environment are built first, then handed to the child that the object owns.
 */
#include "ProgramUnderTest.h"

#include <utility>

namespace harness {

std::vector<std::string> programEnvironment(std::vector<std::string> extraEnv)
{
    extraEnv.insert(extraEnv.end(), {"LC_ALL=C", "LANG=C", "NO_AT_BRIDGE=1", "GDK_BACKEND=x11"});
    return extraEnv;
}

namespace {

std::vector<std::string> commandLine(const std::string& binary,
                                     const std::vector<std::string>& wrapper,
                                     const std::vector<std::string>& arguments)
{
    // The wrapper stands first, so it is what gets executed: {"env", "A=1"} with "prog" and {"-v"}
    // gives env A=1 prog -v.
    std::vector<std::string> argv = wrapper;
    argv.push_back(binary);
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return argv;
}

} // namespace

ProgramUnderTest::ProgramUnderTest(const std::string& binary, std::vector<std::string> extraEnv,
                                   const std::vector<std::string>& wrapper,
                                   const std::vector<std::string>& arguments)
    : child_(commandLine(binary, wrapper, arguments), programEnvironment(std::move(extraEnv)))
{
}

} // namespace harness
