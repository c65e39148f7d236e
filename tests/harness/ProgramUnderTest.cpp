#include "ProgramUnderTest.h"

#include <utility>

namespace harness {

std::vector<std::string> programEnvironment(std::vector<std::string> extraEnv)
{
    extraEnv.insert(extraEnv.end(), {"LC_ALL=C", "LANG=C", "NO_AT_BRIDGE=1", "GDK_BACKEND=x11"});
    return extraEnv;
}

ProgramUnderTest::ProgramUnderTest(const std::string& binary, std::vector<std::string> extraEnv)
    : child_({binary}, programEnvironment(std::move(extraEnv)))
{
}

} // namespace harness
