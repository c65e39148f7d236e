#include "Programs.h"

#include "ProgramUnderTest.h"

namespace faults {

const std::string kBoxTitle = u8"Błąd!";

Program ostrevan()
{
    return {"ostrevan", OSTREVAN_BINARY, "Ostrevan"};
}

Program lumivor()
{
    return {"lumivor", LUMIVOR_BINARY, "AVR - USB"};
}

namespace {

std::vector<std::string> commandLine(const Program& program,
                                     const std::vector<std::string>& wrapper)
{
    std::vector<std::string> argv = wrapper;
    argv.push_back(program.binary);
    return argv;
}

} // namespace

RunningProgram::RunningProgram(const Program& program, const simboard::Testbed& testbed,
                               const std::vector<std::string>& wrapper)
    : program_(program),
      child_(commandLine(program, wrapper), harness::programEnvironment(testbed.childEnvironment()))
{
}

harness::Window RunningProgram::waitForDialog(harness::XSession& x,
                                              std::chrono::milliseconds timeout)
{
    return x.waitForWindow(program_.title, timeout).value_or(harness::Window{});
}

} // namespace faults
