#include "Options.h"

#include <algorithm>
#include <map>

#include "CommandTable.h"
#include "Script.h"
#include "Topics.h"

namespace mqtt {
namespace {

using avrusb::UsageError;

// The bridge's own options. The global options of avrusb's command table
// come beside them.
struct OptionSpec {
    const char* name;
    bool takesValue;
    bool inFile; // may stand in the configuration file
};

const std::vector<OptionSpec>& ownOptions()
{
    static const std::vector<OptionSpec> table = {
        {"broker", true, true},           {"name", true, true},          {"prefix", true, true},
        {"discovery-prefix", true, true}, {"config", true, false},       {"tls-ca", true, true},
        {"tls-cert", true, true},         {"tls-key", true, true},       {"user", true, true},
        {"password-file", true, true},    {"remove", false, false},      {"check", false, false},
        {"stop-at-end", false, true},     {"offline-grace", true, true}, {"help", false, false},
        {"version", false, false},
    };
    return table;
}

std::optional<OptionSpec> optionNamed(const std::string& name)
{
    for (const OptionSpec& spec : ownOptions()) {
        if (name == spec.name)
            return spec;
    }
    // avrusb's global options but --json (the bridge prints no JSON), and
    // --help and --version, which are the bridge's own.
    const avrusb::Argument* global = avrusb::findOption(name);
    if (global == nullptr || !global->global || name == "json" || name == "help" ||
        name == "version")
        return std::nullopt;
    return OptionSpec{nullptr, global->kind != avrusb::ValueKind::None, true};
}

bool isGlobal(const std::string& name)
{
    std::optional<OptionSpec> spec = optionNamed(name);
    return spec && spec->name == nullptr;
}

const std::string kPasswordRefused =
    "the password is never given as an option: write it into a file that only the bridge may "
    "read and name that file with --password-file FILE, or give it to the service as the "
    "systemd credential mqtt-password";

// "--name" on the command line, "name" in the file.
std::string label(const Setting& s)
{
    return s.origin.empty() ? "--" + s.name : s.name;
}

// The start of a message about the setting: "" or "FILE line 3: ".
std::string where(const Setting& s)
{
    return s.origin.empty() ? "" : s.origin + ": ";
}

[[noreturn]] void refuse(const Setting& s, const std::string& message)
{
    throw UsageError(where(s) + label(s) + " " + message);
}

std::optional<std::size_t> controlAt(const std::string& text)
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7F)
            return i;
    }
    return std::nullopt;
}

// HOST, HOST:PORT, [IPV6]:PORT, or a bare IPv6 address.
void readBroker(const Setting& s, Options& options, bool& portGiven)
{
    const std::string form = "is HOST or HOST:PORT (a port from 1 to 65535; an IPv6 address in "
                             "brackets before a port), not " +
                             avrusb::quoted(s.value);
    std::string host = s.value;
    std::string port;
    if (!host.empty() && host.front() == '[') {
        const std::size_t close = host.find(']');
        if (close == std::string::npos)
            refuse(s, form);
        const std::string after = host.substr(close + 1);
        host = host.substr(1, close - 1);
        if (!after.empty()) {
            if (after.front() != ':')
                refuse(s, form);
            port = after.substr(1);
            if (port.empty())
                refuse(s, form);
        }
    } else if (std::count(host.begin(), host.end(), ':') == 1) {
        port = host.substr(host.find(':') + 1);
        host = host.substr(0, host.find(':'));
        if (port.empty())
            refuse(s, form);
    }
    if (host.empty() || controlAt(host) || host.find_first_of(" /") != std::string::npos)
        refuse(s, form);
    options.host = host;
    if (!port.empty()) {
        try {
            options.port = static_cast<int>(avrusb::parseNumber(port, 1, 65535, "its port"));
        } catch (const UsageError&) {
            refuse(s, form);
        }
        portGiven = true;
    }
}

std::string text(const Setting& s, const std::string& what)
{
    if (s.value.empty())
        refuse(s, "needs " + what);
    if (avrusb::notUtf8At(s.value) || controlAt(s.value))
        refuse(s, "is " + what + " in UTF-8 without control characters");
    return s.value;
}

// Where the command line and the file disagree, the command line wins.
std::map<std::string, Setting> merged(const std::vector<Setting>& file,
                                      const std::vector<Setting>& commandLine)
{
    std::map<std::string, Setting> all;
    for (const Setting& s : file)
        all[s.name] = s;
    for (const Setting& s : commandLine)
        all[s.name] = s;
    return all;
}

// The global options in avrusb's own words, each checked by avrusb's
// parser on its own first, so that a refusal names the line it came from.
avrusb::Invocation boardOptions(const std::map<std::string, Setting>& all)
{
    std::vector<std::string> words;
    for (const auto& [name, s] : all) {
        if (!isGlobal(name))
            continue;
        const std::string word =
            optionNamed(name)->takesValue ? "--" + name + "=" + s.value : "--" + name;
        try {
            avrusb::parseCommandLine({word, "serve"});
        } catch (const UsageError& e) {
            throw UsageError(where(s) + e.what());
        }
        words.push_back(word);
    }
    words.push_back("serve");
    return avrusb::parseCommandLine(words);
}

} // namespace

std::vector<Setting> readCommandLine(const std::vector<std::string>& args)
{
    std::vector<Setting> settings;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "-h") {
            settings.push_back({"help", "", ""});
            continue;
        }
        if (arg == "--") {
            if (i + 1 < args.size())
                throw UsageError("avrusb-mqtt takes no arguments, not " +
                                 avrusb::quoted(args[i + 1]));
            break;
        }
        if (arg.rfind("--", 0) != 0) {
            if (arg.size() > 1 && arg[0] == '-')
                throw UsageError("unknown option " + avrusb::quoted(arg));
            throw UsageError("avrusb-mqtt takes no arguments, not " + avrusb::quoted(arg));
        }
        const std::size_t eq = arg.find('=');
        Setting s{arg.substr(2, eq == std::string::npos ? eq : eq - 2), "", ""};
        if (s.name == "password")
            throw UsageError(kPasswordRefused);
        const std::optional<OptionSpec> spec = optionNamed(s.name);
        if (!spec)
            throw UsageError("unknown option " + avrusb::quoted("--" + s.name));
        if (std::any_of(settings.begin(), settings.end(),
                        [&](const Setting& other) { return other.name == s.name; }))
            throw UsageError("--" + s.name + " is given twice");
        if (!spec->takesValue) {
            if (eq != std::string::npos)
                throw UsageError("--" + s.name + " takes no value");
        } else if (eq != std::string::npos) {
            s.value = arg.substr(eq + 1);
        } else if (i + 1 < args.size() && args[i + 1] != "--") {
            s.value = args[++i];
        } else {
            throw UsageError("--" + s.name + " needs a value");
        }
        settings.push_back(s);
    }
    return settings;
}

std::vector<Setting> readConfigFile(const std::string& text, const std::string& path)
{
    // A byte-order mark at the very start is not part of the first line.
    std::size_t start = text.rfind("\xEF\xBB\xBF", 0) == 0 ? 3 : 0;
    std::vector<std::string> lines;
    while (start < text.size()) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }

    std::vector<Setting> settings;
    std::map<std::string, std::size_t> seenOn;
    for (std::size_t number = 1; number <= lines.size(); ++number) {
        std::string line = lines[number - 1];
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const std::string origin = path + " line " + std::to_string(number);
        if (std::optional<std::size_t> at = avrusb::notUtf8At(line))
            throw UsageError(origin + " is not UTF-8 text: byte " + std::to_string(*at + 1));
        const std::size_t first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[first] == '#')
            continue;
        const std::size_t nameEnd = std::min(line.find_first_of(" \t", first), line.size());
        Setting s{line.substr(first, nameEnd - first), "", origin};
        const std::size_t valueStart = line.find_first_not_of(" \t", nameEnd);
        if (valueStart != std::string::npos)
            s.value = line.substr(valueStart, line.find_last_not_of(" \t") - valueStart + 1);
        if (s.name.rfind("--", 0) == 0)
            throw UsageError(origin + ": options are named without \"--\" here: " +
                             avrusb::quoted(s.name.substr(2)) + ", not " + avrusb::quoted(s.name));
        if (s.name == "password")
            throw UsageError(origin + ": " + kPasswordRefused);
        const std::optional<OptionSpec> spec = optionNamed(s.name);
        if (!spec)
            throw UsageError(origin + ": unknown option " + avrusb::quoted(s.name));
        if (!spec->inFile)
            throw UsageError(origin + ": " + s.name + " is given on the command line only");
        if (seenOn.count(s.name) != 0)
            throw UsageError(origin + ": " + s.name + " is given twice (also on line " +
                             std::to_string(seenOn[s.name]) + ")");
        seenOn[s.name] = number;
        if (!spec->takesValue && !s.value.empty())
            throw UsageError(origin + ": " + s.name + " takes no value");
        if (spec->takesValue && s.value.empty())
            throw UsageError(origin + ": " + s.name + " needs a value");
        settings.push_back(s);
    }
    return settings;
}

std::optional<std::string> configFileOf(const std::vector<Setting>& commandLine)
{
    for (const Setting& s : commandLine) {
        if (s.name == "config")
            return s.value;
    }
    return std::nullopt;
}

Options combine(const std::vector<Setting>& file, const std::vector<Setting>& commandLine)
{
    const std::map<std::string, Setting> all = merged(file, commandLine);
    auto given = [&](const std::string& name) -> const Setting* {
        auto found = all.find(name);
        return found != all.end() ? &found->second : nullptr;
    };
    Options options;
    options.help = given("help") != nullptr;
    options.version = given("version") != nullptr;
    if (options.help || options.version)
        return options;

    bool portGiven = false;
    if (const Setting* s = given("broker"))
        readBroker(*s, options, portGiven);
    if (const Setting* s = given("name"))
        options.name = text(*s, "the board's name");
    for (auto [name, field] : {std::pair{"prefix", &options.prefix},
                               std::pair{"discovery-prefix", &options.discoveryPrefix}}) {
        if (const Setting* s = given(name)) {
            if (std::optional<std::string> problem = prefixProblem(s->value))
                refuse(*s, "is a topic prefix such as \"avrusb\" or \"home/avrusb\", not " +
                               avrusb::quoted(s->value) + ": " + *problem);
            *field = s->value;
        }
    }
    if (const Setting* s = given("config"))
        options.config = text(*s, "a file");
    for (auto [name, field] :
         {std::pair{"tls-ca", &options.tlsCa}, std::pair{"tls-cert", &options.tlsCert},
          std::pair{"tls-key", &options.tlsKey},
          std::pair{"password-file", &options.passwordFile}}) {
        if (const Setting* s = given(name))
            *field = text(*s, "a file");
    }
    if (const Setting* s = given("user"))
        options.user = text(*s, "a user name");
    options.remove = given("remove") != nullptr;
    options.check = given("check") != nullptr;
    options.stopAtEnd = given("stop-at-end") != nullptr;
    if (const Setting* s = given("offline-grace")) {
        if (!options.stopAtEnd)
            refuse(*s, "needs --stop-at-end: without it nothing is sent when the broker is lost");
        try {
            options.offlineGraceSeconds = static_cast<int>(
                avrusb::parseNumber(s->value, 0, kMaxOfflineGraceSeconds, label(*s)));
        } catch (const UsageError& e) {
            throw UsageError(where(*s) + e.what());
        }
    }

    if (options.tlsCert.empty() != options.tlsKey.empty())
        throw UsageError("--tls-cert and --tls-key go together: the client certificate and its "
                         "key");
    if (!options.tlsCert.empty() && options.tlsCa.empty())
        throw UsageError("--tls-cert and --tls-key need --tls-ca, the certificate that the "
                         "broker's certificate is checked against");
    if (!options.tlsCa.empty() && !portGiven)
        options.port = kDefaultTlsPort;
    if (!options.passwordFile.empty() && options.user.empty())
        throw UsageError("--password-file needs --user, the name the password belongs to");
    if (options.remove && options.check)
        throw UsageError("--remove and --check do not go together");
    if (!options.config.empty() && options.name.empty())
        throw UsageError("a configuration file names its board, so that its topics stay the "
                         "same whatever port it is plugged into: add the line \"name NAME\" "
                         "to " +
                         options.config + ", or give --name");
    options.board = boardOptions(all);
    return options;
}

std::string passwordOf(const std::string& fileText, const std::string& origin)
{
    std::string password = fileText.substr(0, fileText.find('\n'));
    if (!password.empty() && password.back() == '\r')
        password.pop_back();
    if (password.empty())
        throw UsageError(origin + " holds no password on its first line");
    return password;
}

std::string helpText()
{
    return "usage: avrusb-mqtt [--broker HOST[:PORT]] [--name NAME] [--prefix P]\n"
           "                   [--discovery-prefix P] [--config FILE] [--tls-ca FILE]\n"
           "                   [--tls-cert FILE --tls-key FILE] [--user NAME]\n"
           "                   [--password-file FILE] [--stop-at-end [--offline-grace S]]\n"
           "                   [--device BUS:DEV|PORT] [--manufacturer TEXT] [--product TEXT]\n"
           "                   [--timeout MS] [--wait S] [--verbose]\n"
           "                   [--remove | --check]\n"
           "       avrusb [OPTIONS] mqtt [OPTIONS]\n"
           "Puts the AVR USB board on an MQTT broker, where Home Assistant finds it by\n"
           "itself: a command topic <prefix>/<board>/<thing>/set for each output, the\n"
           "pattern, the stepping mode, the speed, the steps, the servo and the buttons,\n"
           "and the states of what was set.\n"
           "\n"
           "options:\n"
           "  --broker HOST[:PORT]   the broker (default localhost:1883; 8883 with --tls-ca)\n"
           "  --name NAME            the board's name in the topics and in Home Assistant\n"
           "                         (default: its serial number, or else its port path,\n"
           "                         which changes with the port; required with --config)\n"
           "  --prefix P             the topics' prefix (default avrusb)\n"
           "  --discovery-prefix P   Home Assistant's discovery prefix (default\n"
           "                         homeassistant)\n"
           "  --config FILE          options from FILE, one \"name value\" a line; the\n"
           "                         command line wins\n"
           "  --tls-ca FILE          connect with TLS, checking the broker against FILE\n"
           "  --tls-cert FILE, --tls-key FILE\n"
           "                         log in with this client certificate and key\n"
           "  --user NAME            log in as NAME\n"
           "  --password-file FILE   the password, the first line of FILE (or the systemd\n"
           "                         credential mqtt-password); never on the command line\n"
           "  --stop-at-end          stop the motor and switch the outputs off at the end,\n"
           "                         and when the broker is lost for longer than\n"
           "  --offline-grace S      S seconds (0 to 86400, default 30)\n"
           "  --device, --manufacturer, --product, --timeout, --wait, --verbose\n"
           "                         as for every avrusb command (--wait: how long --check\n"
           "                         and --remove wait for the board)\n"
           "  --remove               remove the board from Home Assistant (empty retained\n"
           "                         payloads on its topics), then end\n"
           "  --check                read the options, log in to the broker, open the board,\n"
           "                         say how it went, then end\n"
           "  --help, --version\n"
           "\n"
           "exit status: 0 done (--check, --remove); 1 another failure; 2 a wrong option,\n"
           "or a file the options name that cannot be read; 4 the broker refused the login;\n"
           "--check also 3 to 6 and 8 as avrusb's for the board. SIGTERM, SIGINT and\n"
           "SIGHUP end the bridge by that signal, once it has said it is offline.\n"
           "See avrusb-mqtt(1).\n";
}

} // namespace mqtt
