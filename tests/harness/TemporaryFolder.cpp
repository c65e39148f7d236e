#include "TemporaryFolder.h"

#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>

namespace harness {

TemporaryFolder::TemporaryFolder(const std::string& stem) : path_("/tmp/" + stem + "-XXXXXX")
{
    if (mkdtemp(path_.data()) == nullptr)
        throw std::runtime_error("cannot make the folder " + path_ + ": " + std::strerror(errno));
}

TemporaryFolder::~TemporaryFolder()
{
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

} // namespace harness
