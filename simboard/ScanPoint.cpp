/*
 * Listens on a Unix socket and runs a callback for each byte a client sends, echoing the bytes
 * only afterwards, so a client that waits for its echo resumes once the callback has finished. The
 * constructor opens the socket and starts the thread that executes run(), where the callback runs
 * too. The destructor wakes that thread through an eventfd, joins it and then closes both
 * descriptors.
 */
#include "ScanPoint.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace simboard::detail {

ScanPoint::ScanPoint(const std::string& socketPath, std::function<void()> onScan)
    : onScan_(std::move(onScan))
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (socketPath.size() >= sizeof address.sun_path)
        throw std::runtime_error("simboard: socket path too long: " + socketPath);
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
    listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    wake_ = eventfd(0, EFD_CLOEXEC);
    if (listener_ < 0 || wake_ < 0 ||
        bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener_, 16) != 0) {
        // errno is read before close() can change it. The destructor does not run for a
        // constructor that throws, so the descriptors are closed here.
        std::string reason = std::strerror(errno);
        if (listener_ >= 0)
            close(listener_);
        if (wake_ >= 0)
            close(wake_);
        throw std::runtime_error("simboard: cannot listen on " + socketPath + ": " + reason);
    }
    thread_ = std::thread([this] { run(); });
}

ScanPoint::~ScanPoint()
{
    const std::uint64_t one = 1;
    if (write(wake_, &one, sizeof one) < 0)
        std::perror("simboard: ending the scan thread");
    thread_.join();
    close(listener_);
    close(wake_);
}

void ScanPoint::run()
{
    std::vector<int> clients;
    for (;;) {
        // Rebuilt each round because clients come and go; a client accepted below is first polled
        // in the next round.
        std::vector<pollfd> fds{{wake_, POLLIN, 0}, {listener_, POLLIN, 0}};
        for (int client : clients)
            fds.push_back({client, POLLIN, 0});
        if (poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (fds[0].revents != 0)
            break;
        if (fds[1].revents & POLLIN) {
            int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client >= 0)
                clients.push_back(client);
        }
        for (std::size_t i = 2; i < fds.size(); ++i) {
            if (fds[i].revents == 0)
                continue;
            char reports[64];
            // One byte is one scan: three bytes read together run the callback three times before
            // three bytes go back. End of file or an error drops the client.
            ssize_t count = read(fds[i].fd, reports, sizeof reports);
            bool answered = count > 0;
            for (ssize_t scan = 0; scan < count; ++scan) {
                try {
                    onScan_();
                } catch (const std::exception& e) {
                    std::fprintf(stderr, "%s\n", e.what());
                }
            }
            if (answered)
                answered = write(fds[i].fd, reports, static_cast<std::size_t>(count)) == count;
            if (!answered) {
                close(fds[i].fd);
                clients.erase(std::find(clients.begin(), clients.end(), fds[i].fd));
            }
        }
    }
    for (int client : clients)
        close(client);
}

} // namespace simboard::detail
