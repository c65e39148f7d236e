// avrusb-mqtt's options: the command line, the configuration file, which of
// the two wins, and every refusal with its message. The password is never
// an option and never appears in a message.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Options.h"

namespace {

using avrusb::UsageError;
using mqtt::combine;
using mqtt::Options;
using mqtt::readCommandLine;
using mqtt::readConfigFile;
using Args = std::vector<std::string>;

Options fromCommandLine(const Args& args)
{
    return combine({}, readCommandLine(args));
}

Options fromBoth(const std::string& file, const Args& args)
{
    return combine(readConfigFile(file, "/etc/avrusb/mqtt.conf"), readCommandLine(args));
}

// The message of the UsageError that `read` throws, or "" when it throws none.
template <typename Read> std::string refusal(Read read)
{
    try {
        read();
    } catch (const UsageError& e) {
        return e.what();
    }
    return "";
}

TEST(MqttOptions, DefaultsWithoutAnyOption)
{
    const Options o = fromCommandLine({});
    EXPECT_EQ(o.host, "localhost");
    EXPECT_EQ(o.port, 1883);
    EXPECT_EQ(o.prefix, "avrusb");
    EXPECT_EQ(o.discoveryPrefix, "homeassistant");
    EXPECT_EQ(o.name, "");
    EXPECT_FALSE(o.stopAtEnd);
    EXPECT_EQ(o.offlineGraceSeconds, 30);
    EXPECT_EQ(o.board.timeoutMs, 5000);
    EXPECT_EQ(o.board.device.kind, avrusb::DeviceChoice::Kind::First);
}

struct BrokerCase {
    Args args;
    std::string host;
    int port;
};

TEST(MqttOptions, TheBrokerAndItsPort)
{
    const BrokerCase cases[] = {
        {{"--broker", "mqtt.local"}, "mqtt.local", 1883},
        {{"--broker=10.0.0.2:1884"}, "10.0.0.2", 1884},
        {{"--broker", "[::1]:1885"}, "::1", 1885},
        {{"--broker", "[fe80::1]"}, "fe80::1", 1883},
        {{"--broker", "fe80::1"}, "fe80::1", 1883},
        // TLS's own port unless one is given.
        {{"--tls-ca", "ca.crt"}, "localhost", 8883},
        {{"--tls-ca", "ca.crt", "--broker", "b:1883"}, "b", 1883},
    };
    for (const BrokerCase& c : cases) {
        const Options o = fromCommandLine(c.args);
        EXPECT_EQ(o.host, c.host) << c.args.back();
        EXPECT_EQ(o.port, c.port) << c.args.back();
    }
}

TEST(MqttOptions, TheBoardSideTakesAvrusbsGlobalOptions)
{
    const Options o = fromCommandLine(
        {"--device", "1-2.3", "--timeout=250", "--verbose", "--name", "kitchen", "--wait", "7"});
    EXPECT_EQ(o.board.device.kind, avrusb::DeviceChoice::Kind::Port);
    EXPECT_EQ(o.board.device.port, "1-2.3");
    EXPECT_EQ(o.board.timeoutMs, 250);
    EXPECT_TRUE(o.board.verbose);
    EXPECT_EQ(o.board.waitSeconds, 7);
    EXPECT_EQ(o.name, "kitchen");
}

TEST(MqttOptions, TheConfigurationFileAndTheCommandLineWinning)
{
    const std::string file = "# the bridge of the kitchen's board\n"
                             "\n"
                             "name Kitchen board #2\n"
                             "  broker   mqtt.local:1884  \r\n"
                             "\tuser bridge\n"
                             "password-file /etc/avrusb/mqtt.password\n"
                             "prefix home/avrusb\n"
                             "stop-at-end\n"
                             "offline-grace 5\n"
                             "timeout 1000\n"
                             "device 1-1";
    const Options fileOnly = fromBoth(file, {});
    EXPECT_EQ(fileOnly.name, "Kitchen board #2") << "a # inside a value is part of it";
    EXPECT_EQ(fileOnly.host, "mqtt.local");
    EXPECT_EQ(fileOnly.port, 1884);
    EXPECT_EQ(fileOnly.user, "bridge");
    EXPECT_EQ(fileOnly.passwordFile, "/etc/avrusb/mqtt.password");
    EXPECT_EQ(fileOnly.prefix, "home/avrusb");
    EXPECT_TRUE(fileOnly.stopAtEnd);
    EXPECT_EQ(fileOnly.offlineGraceSeconds, 5);
    EXPECT_EQ(fileOnly.board.timeoutMs, 1000);
    EXPECT_EQ(fileOnly.board.device.port, "1-1");

    const Options both = fromBoth(file, {"--broker", "other", "--timeout", "300", "--name", "x"});
    EXPECT_EQ(both.host, "other");
    EXPECT_EQ(both.port, 1883) << "the command line's broker, with its own port";
    EXPECT_EQ(both.board.timeoutMs, 300);
    EXPECT_EQ(both.name, "x");
    EXPECT_EQ(both.user, "bridge") << "what the command line leaves, the file gives";
}

TEST(MqttOptions, AFileWithAByteOrderMarkAndNoLastLineEnd)
{
    EXPECT_EQ(fromBoth("\xEF\xBB\xBFname kitchen", {}).name, "kitchen");
    EXPECT_EQ(fromBoth("", {"--name", "a"}).name, "a");
}

TEST(MqttOptions, TheConfigurationFileIsNamedOnTheCommandLine)
{
    EXPECT_EQ(mqtt::configFileOf(readCommandLine({"--config", "/etc/avrusb/mqtt-2.conf"})),
              "/etc/avrusb/mqtt-2.conf");
    EXPECT_FALSE(mqtt::configFileOf(readCommandLine({"--name", "a"})));
}

struct Refused {
    std::string file; // empty: command line only
    Args args;
    std::string message; // a part of it
};

TEST(MqttOptions, RefusedWithWhatIsWrong)
{
    const std::string conf = "/etc/avrusb/mqtt.conf line ";
    // clang-format off
    const Refused cases[] = {
        {"", {"--bogus"}, "unknown option \"--bogus\""},
        {"", {"-x"}, "unknown option \"-x\""},
        {"", {"serve"}, "avrusb-mqtt takes no arguments, not \"serve\""},
        {"", {"--", "x"}, "takes no arguments, not \"x\""},
        {"", {"--json"}, "unknown option \"--json\""},
        {"", {"--name"}, "--name needs a value"},
        {"", {"--check=yes"}, "--check takes no value"},
        {"", {"--name", "a", "--name=b"}, "--name is given twice"},
        {"", {"--name", ""}, "--name needs the board's name"},
        {"", {"--name", "a\nb"}, "--name is the board's name in UTF-8 without control characters"},
        {"", {"--name", "\xff"}, "in UTF-8"},
        {"", {"--broker", "host:"}, "--broker is HOST or HOST:PORT"},
        {"", {"--broker", "host:0"}, "a port from 1 to 65535"},
        {"", {"--broker", "host:65536"}, "not \"host:65536\""},
        {"", {"--broker", "[::1"}, "--broker is HOST"},
        {"", {"--broker", ""}, "--broker is HOST"},
        {"", {"--prefix", "a/+"}, "--prefix is a topic prefix"},
        {"", {"--prefix", "/avrusb"}, "an empty level"},
        {"", {"--discovery-prefix", "ha#"}, "--discovery-prefix is a topic prefix"},
        {"", {"--tls-cert", "c.crt"}, "--tls-cert and --tls-key go together"},
        {"", {"--tls-cert", "c.crt", "--tls-key", "c.key"}, "need --tls-ca"},
        {"", {"--password-file", "p"}, "--password-file needs --user"},
        {"", {"--offline-grace", "5"}, "--offline-grace needs --stop-at-end"},
        {"", {"--stop-at-end", "--offline-grace", "86401"}, "from 0 to 86400"},
        {"", {"--remove", "--check"}, "do not go together"},
        {"", {"--timeout", "0"}, "--timeout is a whole number from 1 to 600000"},
        {"", {"--device", "nowhere"}, "--device is BUS:DEVICE"},
        {"x 1\n", {}, conf + "1: unknown option \"x\""},
        {"\n--name a\n", {}, conf + "2: options are named without \"--\" here: \"name\""},
        {"name a\nname b\n", {}, conf + "2: name is given twice (also on line 1)"},
        {"name\n", {}, conf + "1: name needs a value"},
        {"stop-at-end yes\n", {}, conf + "1: stop-at-end takes no value"},
        {"check\n", {}, conf + "1: check is given on the command line only"},
        {"config /etc/x\n", {}, conf + "1: config is given on the command line only"},
        {"name a\nbroker h:x\n", {}, conf + "2: broker is HOST or HOST:PORT"},
        {"name a\ntimeout 0\n", {}, conf + "2: --timeout is a whole number"},
        {"name a\n\xc3\x28\n", {}, conf + "2 is not UTF-8 text: byte 1"},
    };
    // clang-format on
    for (const Refused& c : cases) {
        const std::string message = refusal([&] {
            if (c.file.empty())
                fromCommandLine(c.args);
            else
                fromBoth(c.file, c.args);
        });
        EXPECT_NE(message.find(c.message), std::string::npos)
            << "file " << c.file << ", args " << (c.args.empty() ? "" : c.args.front())
            << ": got \"" << message << "\"";
    }
}

TEST(MqttOptions, AConfigurationFileMustNameItsBoard)
{
    const std::string message = refusal([] {
        combine(readConfigFile("broker b\n", "/etc/avrusb/mqtt.conf"),
                readCommandLine({"--config", "/etc/avrusb/mqtt.conf"}));
    });
    EXPECT_NE(message.find("add the line \"name NAME\" to /etc/avrusb/mqtt.conf"),
              std::string::npos)
        << message;
    EXPECT_EQ(
        combine(readConfigFile("name kitchen\n", "f"), readCommandLine({"--config", "f"})).config,
        "f");
}

TEST(MqttOptions, APasswordIsNeverAnOptionAndNeverShown)
{
    const std::string secret = "s3cret-Value";
    const std::string messages[] = {
        refusal([&] {
            fromCommandLine({"--password", secret});
        }),
        refusal([&] { fromCommandLine({"--password=" + secret}); }),
        refusal([&] { fromBoth("password " + secret + "\n", {}); }),
    };
    for (const std::string& message : messages) {
        EXPECT_NE(message.find("--password-file FILE"), std::string::npos) << message;
        EXPECT_NE(message.find("systemd credential mqtt-password"), std::string::npos);
        EXPECT_EQ(message.find(secret), std::string::npos) << message;
    }
}

TEST(MqttOptions, ThePasswordIsTheFirstLineOfItsFile)
{
    EXPECT_EQ(mqtt::passwordOf("pa ss\nsecond\n", "f"), "pa ss");
    EXPECT_EQ(mqtt::passwordOf("crlf\r\n", "f"), "crlf");
    EXPECT_EQ(mqtt::passwordOf("no line end", "f"), "no line end");
    EXPECT_EQ(refusal([] { mqtt::passwordOf("\nsecond", "/run/credentials/x/mqtt-password"); }),
              "/run/credentials/x/mqtt-password holds no password on its first line");
}

TEST(MqttOptions, HelpAndVersionNeedNothingElse)
{
    EXPECT_TRUE(fromCommandLine({"--help", "--tls-cert", "c"}).help);
    EXPECT_TRUE(fromCommandLine({"-h"}).help);
    EXPECT_TRUE(fromCommandLine({"--version"}).version);
    EXPECT_NE(mqtt::helpText().find("--password-file FILE"), std::string::npos);
}

} // namespace
