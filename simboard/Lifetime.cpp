/*
 * Keeps a process-wide, mutex-guarded set of testbed directories and deletes whatever is still in
 * it at exit(). registerRoot() adds a directory, arranges the exit handler once and sweeps the
 * parent directory for leftovers; unregisterRoot() takes a directory out of the set without
 * deleting it. A leftover is recognised by its name, its USB node directory and a socket that
 * refuses connections.
 */
#include "Lifetime.h"

#include <dirent.h>
#include <ftw.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <vector>

namespace simboard::detail {
namespace {

struct LiveRoots {
    std::mutex mutex;
    std::set<std::string> roots;
};

LiveRoots& liveRoots()
{
    static LiveRoots live;
    return live;
}

int removeEntry(const char* path, const struct stat*, int, struct FTW*)
{
    // Returning 0 keeps nftw() walking even when one entry cannot be removed.
    std::remove(path);
    return 0;
}

void removeTree(const std::string& path)
{
    // FTW_DEPTH visits a directory after its contents, so that it can be empty when its turn
    // comes; FTW_PHYS keeps the walk from following symbolic links out of the tree.
    nftw(path.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
}

void removeLiveRoots()
{
    LiveRoots& live = liveRoots();
    std::lock_guard<std::mutex> lock(live.mutex);
    for (const std::string& root : live.roots)
        removeTree(root);
    live.roots.clear();
}

std::vector<std::string> listDirectory(const std::string& path)
{
    std::vector<std::string> names;
    DIR* dir = opendir(path.c_str());
    if (dir == nullptr)
        return names;
    while (dirent* entry = readdir(dir)) {
        if (entry->d_name[0] != '.')
            names.emplace_back(entry->d_name);
    }
    closedir(dir);
    return names;
}

// Whether a testbed's worker still listens on its fallback ioctl socket.
bool testbedAlive(const std::string& root)
{
    const std::string socketPath = root + "/ioctl/_default";
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (socketPath.size() >= sizeof address.sun_path)
        return true;
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return true;
    // Only ECONNREFUSED counts as dead. Other errors, such as a missing socket or a full backlog,
    // leave the directory alone.
    const bool refused = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 &&
                         errno == ECONNREFUSED;
    close(fd);
    return !refused;
}

// Removes the testbeds of ours (those with USB device nodes) next to `root`
// whose worker no longer listens.
void removeDeadTestbeds(const std::string& root)
{
    const std::string parent = root.substr(0, root.rfind('/'));
    for (const std::string& name : listDirectory(parent)) {
        const std::string path = parent + "/" + name;
        if (name.rfind("umockdev.", 0) != 0 || path == root ||
            access((path + "/dev/bus/usb").c_str(), F_OK) != 0 || testbedAlive(path))
            continue;
        removeTree(path);
    }
}

} // namespace

void registerRoot(const std::string& root)
{
    static std::once_flag registered;
    // The set is constructed before atexit() registers the handler, so it is destroyed only after
    // the handler has run.
    LiveRoots& live = liveRoots();
    std::call_once(registered, [] { std::atexit(removeLiveRoots); });
    {
        std::lock_guard<std::mutex> lock(live.mutex);
        live.roots.insert(root);
    }
    removeDeadTestbeds(root);
}

void unregisterRoot(const std::string& root)
{
    LiveRoots& live = liveRoots();
    std::lock_guard<std::mutex> lock(live.mutex);
    live.roots.erase(root);
}

} // namespace simboard::detail
