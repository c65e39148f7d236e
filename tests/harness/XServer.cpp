#include "XServer.h"

#include <fcntl.h>
#include <unistd.h>

#include <stdexcept>

#include "Process.h"
#include "SystemCalls.h"

namespace harness {

XServer::XServer()
{
    // Xvfb writes the display number it chose once it accepts connections.
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        fail("pipe");
    Fd readEnd(fds[0]);
    {
        Fd writeEnd(fds[1]);
        spawn::ChildSpec spec;
        spec.argv = {"Xvfb",      "-displayfd", std::to_string(fds[1]),
                     "-screen",   "0",          "1280x1024x24",
                     "-nolisten", "tcp",        "-noreset"};
        // The test may run under the simulated board's preload libraries; the
        // X server has no business with them.
        spec.environment = spawn::environmentWith({}, {"LD_PRELOAD", "UMOCKDEV_DIR"});
        spec.stdoutFd = spawn::kDevNull;
        spec.stderrFd = spawn::kDevNull;
        spec.keepFds = {fds[1]};
        process_ = std::make_unique<Process>(std::move(spec));
    }

    // An Xvfb that gives no number in time is stopped by process_.
    const std::optional<std::string> number =
        readLine(readEnd.fd, process_->pidfd(), kChildStartTimeout);
    if (!number || number->empty())
        throw std::runtime_error("Xvfb gave no display number within 30 s, or ended first");
    display_ = ":" + *number;
    setEnvironment("DISPLAY", display_);
}

XServer::~XServer() = default;

XServer& sharedXServer()
{
    static XServer server;
    return server;
}

} // namespace harness
