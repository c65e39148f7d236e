// avrusb-mqtt's options: from its command line and from a configuration
// file of `name value` lines, the command line winning, checked before
// anything is opened or connected. Pure: reading the files is the caller's.
//
// The password never travels as an option: only the name of a file that
// holds it (--password-file), or the systemd credential `mqtt-password`.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Cli.h"

namespace mqtt {

constexpr int kDefaultPort = 1883;
constexpr int kDefaultTlsPort = 8883;
constexpr int kDefaultOfflineGraceSeconds = 30;
constexpr int kMaxOfflineGraceSeconds = 86400;
// The systemd credential that holds the broker password (LoadCredential=).
constexpr const char* kPasswordCredential = "mqtt-password";

// One option as given: its name without "--", its value (empty for a
// flag), and where it stood, for messages ("/etc/avrusb/mqtt.conf line 4").
struct Setting {
    std::string name;
    std::string value;
    std::string origin;
};

struct Options {
    std::string host = "localhost";
    int port = kDefaultPort;
    std::string name; // --name as given; empty: the board's serial number or port
    std::string prefix = "avrusb";
    std::string discoveryPrefix = "homeassistant";
    std::string config; // the configuration file, when one was read
    std::string tlsCa, tlsCert, tlsKey;
    std::string user;
    std::string passwordFile;
    bool remove = false;
    bool check = false;
    bool stopAtEnd = false;
    int offlineGraceSeconds = kDefaultOfflineGraceSeconds;
    bool help = false;
    bool version = false;
    // The options that apply to every avrusb command (--device, --timeout,
    // --wait, --verbose, ...), read by avrusb's own parser.
    avrusb::Invocation board;
};

// The command line after the program's name, in the order given; --help and
// --version as flags. Throws avrusb::UsageError.
std::vector<Setting> readCommandLine(const std::vector<std::string>& args);

// The text of the configuration file `path`: one `name value` a line (the
// long option's name without "--", then spaces or tabs, then the value up
// to the end of the line, without the spaces around it; a flag alone), a
// line that starts with "#" a comment, blank lines ignored. Throws
// avrusb::UsageError naming the line.
std::vector<Setting> readConfigFile(const std::string& text, const std::string& path);

// The file named by --config on the command line, if any.
std::optional<std::string> configFileOf(const std::vector<Setting>& commandLine);

// The options of the file and of the command line, the command line
// winning, checked. Throws avrusb::UsageError.
Options combine(const std::vector<Setting>& file, const std::vector<Setting>& commandLine);

// The broker password from the text of its file: the first line, without
// its line end. Throws avrusb::UsageError when it is empty.
std::string passwordOf(const std::string& fileText, const std::string& origin);

// --help.
std::string helpText();

} // namespace mqtt
