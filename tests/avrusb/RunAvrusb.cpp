#include "RunAvrusb.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "Harness.h"
#include "ProgramUnderTest.h"

namespace avrusbtest {

Outcome runAvrusb(const std::vector<std::string>& args, const std::vector<std::string>& env,
                  const std::string& input)
{
    char path[] = "/tmp/avrusb-stderr-XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0)
        throw std::runtime_error("mkstemp failed");
    close(fd);
    // The shell keeps standard error apart; the harness's log gets the rest.
    std::vector<std::string> argv = {
        "sh", "-c",
        input.empty() ? "exec \"$0\" \"$@\" 2>\"$AVRUSB_TEST_STDERR\""
                      : "exec \"$0\" \"$@\" 2>\"$AVRUSB_TEST_STDERR\" <\"$AVRUSB_TEST_STDIN\"",
        AVRUSB_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> environment = env;
    environment.push_back(std::string("AVRUSB_TEST_STDERR=") + path);
    if (!input.empty())
        environment.push_back("AVRUSB_TEST_STDIN=" + input);
    Outcome run;
    {
        harness::ChildProcess child(argv, harness::programEnvironment(environment));
        run.status = child.waitExit(std::chrono::milliseconds(30000));
        run.out = child.output();
    }
    std::ifstream err(path);
    std::ostringstream text;
    text << err.rdbuf();
    run.err = text.str();
    unlink(path);
    return run;
}

TextFile::TextFile(const std::string& text)
{
    char path[] = "/tmp/avrusb-text-XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0)
        throw std::runtime_error("mkstemp failed");
    close(fd);
    path_ = path;
    std::ofstream(path_, std::ios::binary) << text;
}

TextFile::~TextFile()
{
    unlink(path_.c_str());
}

std::vector<std::string> described(const std::vector<simboard::Request>& requests)
{
    std::vector<std::string> lines;
    for (const simboard::Request& r : requests)
        lines.push_back(r.describe());
    return lines;
}

} // namespace avrusbtest
