// A folder of a test's or the benchmark's own in /tmp, removed with all it
// holds when it goes. /tmp, not TMPDIR: other users reach it, and the paths
// of the sockets made in it stay short.
#pragma once

#include <string>

namespace harness {

class TemporaryFolder {
public:
    // Makes /tmp/<stem>-XXXXXX; throws std::runtime_error when it cannot.
    explicit TemporaryFolder(const std::string& stem);
    ~TemporaryFolder();
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    const std::string& path() const { return path_; }

private:
    std::string path_;
};

} // namespace harness
