#include "Broker.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <stdexcept>

#include "Waiting.h"

namespace mqtttest {
namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr milliseconds kStartTimeout{30000};

void run(const std::vector<std::string>& argv)
{
    const harness::Finished done = harness::runToEnd(argv, {}, milliseconds(30000));
    if (done.status != 0)
        throw std::runtime_error(argv.front() + " failed: " + done.output);
}

void write(const std::string& path, const std::string& text)
{
    std::ofstream out(path);
    out << text;
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

// A port that was free a moment ago: the kernel's choice for port 0.
int freePort()
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("no free loopback port");
    close(fd);
    return ntohs(address.sin_port);
}

std::vector<std::string> newKey(const std::string& key)
{
    return {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", key};
}

} // namespace

bool accepts(int port)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    const bool connected =
        fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    if (fd >= 0)
        close(fd);
    return connected;
}

Certificates makeCertificates(const std::string& folder)
{
    Certificates c{folder + "/ca.crt",     folder + "/server.crt", folder + "/server.key",
                   folder + "/client.crt", folder + "/client.key", folder + "/other-ca.crt"};
    if (fs::exists(c.clientCert))
        return c;
    const std::string caKey = folder + "/ca.key";
    auto req = [](std::vector<std::string> head, const std::vector<std::string>& tail) {
        head.insert(head.end(), tail.begin(), tail.end());
        return head;
    };
    run(req({"openssl", "req", "-x509", "-days", "2", "-subj", "/CN=avrusb test CA", "-out", c.ca},
            newKey(caKey)));
    run(req({"openssl", "req", "-x509", "-days", "2", "-subj", "/CN=another CA", "-out", c.otherCa},
            newKey(folder + "/other-ca.key")));
    write(folder + "/server.ext", "subjectAltName=DNS:localhost,IP:127.0.0.1\n");
    for (const auto& [name, cert, key] : {std::tuple{"localhost", c.serverCert, c.serverKey},
                                          std::tuple{"avrusb", c.clientCert, c.clientKey}}) {
        const std::string request = cert + ".csr";
        run(req({"openssl", "req", "-new", "-subj", std::string("/CN=") + name, "-out", request},
                newKey(key)));
        std::vector<std::string> sign = {"openssl", "x509",        "-req", "-days", "2",
                                         "-in",     request,       "-CA",  c.ca,    "-CAkey",
                                         caKey,     "-set_serial", "1",    "-out",  cert};
        if (std::string(name) == "localhost") {
            sign.push_back("-extfile");
            sign.push_back(folder + "/server.ext");
        }
        run(sign);
    }
    return c;
}

Broker::Broker(BrokerOptions options) : options_(std::move(options))
{
    logPath_ = folder_.path() + "/mosquitto.log";
    if (options_.tls)
        certificates_ = makeCertificates(folder_.path());
    if (options_.passwords) {
        const std::string file = folder_.path() + "/passwd";
        bool first = true;
        for (const User& user : {kBridgeUser, kHomeAssistantUser, kViewerUser}) {
            std::vector<std::string> argv = {"mosquitto_passwd", "-b"};
            if (first)
                argv.push_back("-c");
            argv.insert(argv.end(), {file, user.name, user.password});
            run(argv);
            first = false;
        }
    }
    // A port someone else took in the meantime makes the broker end at once:
    // then others.
    for (int attempt = 0;; ++attempt) {
        port_ = freePort();
        tlsPort_ = freePort();
        certPort_ = freePort();
        otherPort_ = freePort();
        try {
            launch(options_);
            return;
        } catch (const std::runtime_error&) {
            if (attempt == 4)
                throw;
        }
    }
}

Broker::~Broker()
{
    stop();
}

void Broker::launch(const BrokerOptions& options)
{
    std::string conf;
    if (geteuid() == 0)
        conf += "user root\n"; // it would switch to the user mosquitto, who cannot read our files
    if (!options.otherPortOnly)
        conf += "listener " + std::to_string(port_) + " 127.0.0.1\n";
    conf += "listener " + std::to_string(otherPort_) + " 127.0.0.1\n";
    if (options.tls) {
        const std::string files = "cafile " + certificates_.ca + "\ncertfile " +
                                  certificates_.serverCert + "\nkeyfile " +
                                  certificates_.serverKey + "\n";
        conf += "listener " + std::to_string(tlsPort_) + " 127.0.0.1\n" + files;
        // Here a client certificate of the CA logs its holder in by its name.
        conf += "listener " + std::to_string(certPort_) + " 127.0.0.1\n" + files;
        conf += "require_certificate true\nuse_identity_as_username true\n";
    }
    // The extra lines may say who logs in themselves (the README's do).
    const bool ownLogin = std::any_of(options.extra.begin(), options.extra.end(), [](auto& l) {
        return l.rfind("allow_anonymous", 0) == 0 || l.rfind("password_file", 0) == 0;
    });
    // Each message at once: without it a PUBACK the client has not yet
    // acknowledged holds back the next message to it (Nagle's algorithm).
    if (std::none_of(options.extra.begin(), options.extra.end(),
                     [](auto& l) { return l.rfind("set_tcp_nodelay", 0) == 0; }))
        conf += "set_tcp_nodelay true\n";
    if (!ownLogin)
        conf += options.passwords
                    ? "allow_anonymous false\npassword_file " + folder_.path() + "/passwd\n"
                    : "allow_anonymous true\n";
    if (options.persistent)
        conf +=
            "persistence true\npersistence_location " + folder_.path() + "/\nautosave_interval 0\n";
    for (const std::string& line : options.extra)
        conf += line + "\n";
    conf += "log_dest file " + logPath_ + "\n";
    conf += "log_type error\nlog_type warning\nlog_type notice\nlog_type information\n";
    const std::string confPath = folder_.path() + "/mosquitto.conf";
    write(confPath, conf);

    // It writes that it runs into its log once its listeners are open (its
    // standard output is buffered); a port it could not take ends it first.
    const std::size_t logged = log().size();
    const int changes = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (changes < 0 ||
        inotify_add_watch(changes, folder_.path().c_str(), IN_MODIFY | IN_CREATE) < 0)
        throw std::runtime_error("inotify");
    spawn::ChildSpec spec;
    spec.argv = {"mosquitto", "-c", confPath};
    // Not a program under test: it runs as on any machine, without the
    // simulated board's preload libraries.
    spec.environment = spawn::environmentWith({}, {"LD_PRELOAD", "UMOCKDEV_DIR"});
    // What it says before its log is open (a configuration it refuses).
    const int said = open((folder_.path() + "/mosquitto.out").c_str(),
                          O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    spec.stdoutFd = said;
    spec.stderrFd = said;
    try {
        process_ = std::make_unique<harness::Process>(spec);
    } catch (...) {
        close(changes);
        close(said);
        throw;
    }
    close(said);
    const Clock::time_point deadline = Clock::now() + kStartTimeout;
    bool running = false;
    while (!running && harness::waitReadable({changes, process_->pidfd()}, deadline) == 0) {
        char events[4096];
        while (read(changes, events, sizeof events) > 0) {
        }
        running = log().find(" running\n", logged) != std::string::npos;
    }
    close(changes);
    if (!running || !accepts(options.otherPortOnly ? otherPort_ : port_)) {
        process_.reset();
        std::ifstream out(folder_.path() + "/mosquitto.out");
        throw std::runtime_error(
            "mosquitto did not start: " +
            std::string(std::istreambuf_iterator<char>(out), std::istreambuf_iterator<char>()) +
            log());
    }
}

void Broker::stop()
{
    if (process_) {
        process_->stop();
        process_.reset();
    }
}

void Broker::start()
{
    start(options_);
}

void Broker::start(const BrokerOptions& options)
{
    stop();
    launch(options);
}

std::string Broker::log() const
{
    std::ifstream in(logPath_);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace mqtttest
