// avrusb-mqtt: the AVR USB board on an MQTT broker, found by Home Assistant
// by itself. See avrusb-mqtt(1).
#include <csignal>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Bridge.h"
#include "Options.h"
#include "Report.h"
#include "StandardStreams.h"

#ifndef AVRUSB_VERSION
#error "AVRUSB_VERSION must give the program's version"
#endif

namespace {

using avrusb::UsageError;

// The whole of a file the options name, or why it cannot be read.
std::string readFile(const std::string& path, const std::string& what)
{
    std::FILE* in = std::fopen(path.c_str(), "re");
    if (in == nullptr)
        throw UsageError("cannot read " + what + " " + path + ": " + std::strerror(errno));
    std::string text;
    char buffer[4096];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, in)) > 0)
        text.append(buffer, got);
    const bool failed = std::ferror(in) != 0;
    std::fclose(in);
    if (failed)
        throw UsageError("cannot read " + what + " " + path);
    return text;
}

// The password: from --password-file, or from the service's credential
// when a user is named; never from the command line or the configuration.
std::string passwordOf(const mqtt::Options& options)
{
    if (!options.passwordFile.empty())
        return mqtt::passwordOf(readFile(options.passwordFile, "the password file"),
                                options.passwordFile);
    const char* credentials = std::getenv("CREDENTIALS_DIRECTORY");
    if (options.user.empty() || credentials == nullptr)
        return {};
    const std::string path = std::string(credentials) + "/" + mqtt::kPasswordCredential;
    std::FILE* in = std::fopen(path.c_str(), "re");
    if (in == nullptr)
        return {};
    std::fclose(in);
    return mqtt::passwordOf(readFile(path, "the systemd credential"),
                            "the systemd credential " + std::string(mqtt::kPasswordCredential) +
                                " (the file its unit's LoadCredential= names)");
}

} // namespace

int main(int argc, char** argv)
{
    avrusb::openClosedStandardStreams();
    // A broker that closes the connection must not end the bridge.
    std::signal(SIGPIPE, SIG_IGN);
    mqtt::Options options;
    std::string password;
    try {
        const std::vector<mqtt::Setting> commandLine =
            mqtt::readCommandLine(std::vector<std::string>(argv + 1, argv + argc));
        std::vector<mqtt::Setting> file;
        if (std::optional<std::string> config = mqtt::configFileOf(commandLine))
            file = mqtt::readConfigFile(readFile(*config, "the configuration file"), *config);
        options = mqtt::combine(file, commandLine);
        if (options.help) {
            std::fputs(mqtt::helpText().c_str(), stdout);
            return 0;
        }
        if (options.version) {
            std::puts("avrusb-mqtt " AVRUSB_VERSION);
            return 0;
        }
        password = passwordOf(options);
    } catch (const UsageError& e) {
        std::fprintf(stderr, "avrusb-mqtt: %s; try 'avrusb-mqtt --help'\n", e.what());
        return static_cast<int>(avrusb::Status::Usage);
    }
    if (options.check)
        return mqtt::runCheck(options, password);
    if (options.remove)
        return mqtt::runRemove(options, password);
    return mqtt::runBridge(options, password);
}
