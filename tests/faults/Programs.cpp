#include "Programs.h"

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

std::string describe(const std::vector<simboard::Request>& requests)
{
    std::string text;
    for (const simboard::Request& request : requests)
        text += "\n  " + request.describe();
    return text.empty() ? " none" : text;
}

std::vector<simboard::Request> vendorRequests(const simboard::Testbed& testbed, int request)
{
    std::vector<simboard::Request> found;
    for (const simboard::Request& r : testbed.vendorRequests())
        if (r.bRequest == request)
            found.push_back(r);
    return found;
}

namespace {

std::vector<std::string> commandLine(const Program& program,
                                     const std::vector<std::string>& wrapper)
{
    std::vector<std::string> argv = wrapper;
    argv.push_back(program.binary);
    return argv;
}

std::vector<std::string> environment(const simboard::Testbed& testbed)
{
    std::vector<std::string> entries = testbed.childEnvironment();
    // No accessibility bus: there is none under Xvfb, and looking for one
    // only slows start-up down.
    entries.insert(entries.end(), {"LC_ALL=C", "LANG=C", "NO_AT_BRIDGE=1", "GDK_BACKEND=x11"});
    return entries;
}

} // namespace

RunningProgram::RunningProgram(const Program& program, const simboard::Testbed& testbed,
                               const std::vector<std::string>& wrapper)
    : program_(program), testbed_(testbed),
      child_(commandLine(program, wrapper), environment(testbed))
{
}

harness::Window RunningProgram::waitForDialog(harness::XSession& x,
                                              std::chrono::milliseconds timeout)
{
    return x.waitForWindow(program_.title, timeout).value_or(harness::Window{});
}

bool RunningProgram::waitForClaim(std::chrono::milliseconds timeout) const
{
    return harness::waitUntil(
        [&] {
            for (const simboard::Request& request : testbed_.requests())
                if (request.kind == simboard::Request::Kind::ClaimInterface)
                    return true;
            return false;
        },
        timeout);
}

void clickAt(harness::XSession& x, const harness::Window& dialog, int x0, int y0)
{
    x.click(dialog.x + x0, dialog.y + y0);
}

} // namespace faults
