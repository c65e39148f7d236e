// A real broker for the tests: Debian's mosquitto on a free loopback port,
// with a configuration file of its own, started through the one
// child-starting function and waited for by its own word that it runs,
// then by connecting to it. Optionally a TLS listener with a throw-away
// certificate authority made by openssl for the test, users in a password
// file made by mosquitto_passwd, an ACL, and a folder that keeps retained
// messages and sessions from one start of it to the next.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Process.h"
#include "TemporaryFolder.h"

namespace mqtttest {

using std::chrono::milliseconds;

// The users of a broker with passwords.
struct User {
    std::string name;
    std::string password;
};
const User kBridgeUser{"avrusb", "bridge-secret"};
const User kHomeAssistantUser{"homeassistant", "ha-secret"};
const User kViewerUser{"viewer", "viewer-secret"};

// A throw-away certificate authority, and a server and a client certificate
// it signed, in one folder.
struct Certificates {
    std::string ca;                    // ca.crt
    std::string serverCert, serverKey; // for localhost and 127.0.0.1
    std::string clientCert, clientKey; // CN "avrusb"
    std::string otherCa;               // a second CA that signed nothing here
};
// Made with openssl in `folder` (once per folder).
Certificates makeCertificates(const std::string& folder);

struct BrokerOptions {
    bool tls = false;       // also the TLS listeners tlsPort() and certificatePort()
    bool passwords = false; // no anonymous clients: kBridgeUser, kHomeAssistantUser, kViewerUser
    // Extra lines of mosquitto.conf (an acl_file line, say); with an
    // allow_anonymous or password_file line of their own, they replace the
    // broker's (the users' password file stays folder()/passwd).
    std::vector<std::string> extra;
    // Retained messages and sessions kept in the folder across stop() and start().
    bool persistent = false;
    // Only a listener on otherPort(), not on port(): the bridge cannot reach it.
    bool otherPortOnly = false;
};

class Broker {
public:
    explicit Broker(BrokerOptions options = {});
    ~Broker();
    Broker(const Broker&) = delete;
    Broker& operator=(const Broker&) = delete;

    int port() const { return port_; }
    int tlsPort() const { return tlsPort_; }
    // TLS where a client certificate of the CA is the login (its name the user's).
    int certificatePort() const { return certPort_; }
    // A second plain port, for a client the tests keep apart from the bridge.
    int otherPort() const { return otherPort_; }
    const Certificates& certificates() const { return certificates_; }
    const std::string& folder() const { return folder_.path(); }

    // Ends it (SIGTERM: it saves what it keeps when persistent) and waits.
    void stop();
    // Starts it again on the same ports with `options` (by default those it
    // had), and returns once it takes connections.
    void start();
    void start(const BrokerOptions& options);
    bool running() const { return process_ != nullptr; }
    // What it logged so far.
    std::string log() const;

private:
    void launch(const BrokerOptions& options);

    harness::TemporaryFolder folder_{"avrusb-broker"};
    BrokerOptions options_;
    Certificates certificates_;
    int port_ = 0;
    int tlsPort_ = 0;
    int certPort_ = 0;
    int otherPort_ = 0;
    std::unique_ptr<harness::Process> process_;
    std::string logPath_;
};

// Whether a TCP connection to 127.0.0.1:`port` is taken.
bool accepts(int port);

} // namespace mqtttest
