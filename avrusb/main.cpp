// avrusb: the command line beside Ostrevan and Lumivor, for scripting,
// testing and diagnosing the AVR USB board. See avrusb(1).
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Cli.h"
#include "Commands.h"
#include "Report.h"
#include "Signals.h"
#include "StandardStreams.h"

#ifndef AVRUSB_VERSION
#error "AVRUSB_VERSION must give the program's version"
#endif

namespace {

// avrusb mqtt: the MQTT bridge is a program of its own, in a package of its
// own, so that avrusb needs no MQTT or TLS library. It is run in avrusb's
// place, from beside avrusb or else from PATH.
int runMqtt(const std::vector<std::string>& args)
{
    std::vector<std::string> words = {"avrusb-mqtt"};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    std::string folder;
    char self[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length > 0)
        folder = std::string(self, static_cast<std::size_t>(length));
    folder = folder.substr(0, folder.rfind('/'));
    const std::string beside = folder + "/avrusb-mqtt";
    if (!folder.empty() && access(beside.c_str(), X_OK) == 0)
        execv(beside.c_str(), argv.data());
    else
        execvp(argv[0], argv.data());
    const int error = errno;
    if (error == ENOENT)
        std::fprintf(stderr,
                     "avrusb: mqtt needs the MQTT bridge avrusb-mqtt, which is neither beside "
                     "avrusb (in %s) nor on PATH; install the package avrusb-mqtt (sudo apt "
                     "install avrusb-mqtt)\n",
                     folder.c_str());
    else
        std::fprintf(stderr, "avrusb: cannot run avrusb-mqtt: %s\n", std::strerror(error));
    return static_cast<int>(avrusb::Status::Failure);
}

} // namespace

int main(int argc, char** argv)
{
    using namespace avrusb;
    const bool outputClosed = openClosedStandardStreams();
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (std::optional<std::vector<std::string>> mqtt = mqttArguments(args))
        return runMqtt(*mqtt);
    signals::catchEnding();
    Invocation invocation;
    try {
        invocation = parseCommandLine(args);
    } catch (const UsageError& e) {
        std::fprintf(stderr, "avrusb: %s; %s\n", e.what(), usageHint().c_str());
        return static_cast<int>(Status::Usage);
    }
    // Every command prints (its text or its JSON object, run's and serve's
    // answers, the help): nothing is opened or sent for output that has
    // nowhere to go.
    if (outputClosed) {
        std::fprintf(stderr, "avrusb: cannot write to standard output: %s\n", std::strerror(EBADF));
        return static_cast<int>(Status::Failure);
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
