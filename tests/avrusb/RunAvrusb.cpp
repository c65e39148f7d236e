#include "RunAvrusb.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "Process.h"
#include "ProgramUnderTest.h"

namespace avrusbtest {

Outcome runAvrusb(const std::vector<std::string>& args, const std::vector<std::string>& env,
                  const RunOptions& options)
{
    char path[] = "/tmp/avrusb-stderr-XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0)
        throw std::runtime_error("mkstemp failed");
    close(fd);
    // The shell keeps standard error apart; the harness's log gets the rest.
    // Its redirections first, for good (a shell saves descriptors above 9
    // while it redirects a command, which a low limit forbids), then the
    // limit, then the program.
    std::string script = "exec 2>\"$AVRUSB_TEST_STDERR\"";
    if (!options.input.empty())
        script += " <\"$AVRUSB_TEST_STDIN\"";
    if (!options.output.empty())
        script += " >\"$AVRUSB_TEST_STDOUT\"";
    if (options.openFiles > 0)
        script += " && ulimit -n " + std::to_string(options.openFiles);
    script += " && exec \"$0\" \"$@\"";
    for (int closed : options.closed)
        script += " " + std::to_string(closed) + (closed == 0 ? "<&-" : ">&-");
    std::vector<std::string> argv = {"sh", "-c", script};
    if (!options.as.empty()) {
        argv.push_back("setpriv");
        argv.insert(argv.end(), options.as.begin(), options.as.end());
        argv.push_back("--");
    }
    argv.push_back(options.program.empty() ? AVRUSB_BINARY : options.program);
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> environment = env;
    environment.push_back(std::string("AVRUSB_TEST_STDERR=") + path);
    if (!options.input.empty())
        environment.push_back("AVRUSB_TEST_STDIN=" + options.input);
    if (!options.output.empty())
        environment.push_back("AVRUSB_TEST_STDOUT=" + options.output);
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

ReachableCopy::ReachableCopy()
{
    chmod(folder_.path().c_str(), 0755);
    copyOf(AVRUSB_BINARY);
}

std::string ReachableCopy::copyOf(const std::string& path) const
{
    const std::string copy = folder_.path() + "/" + std::filesystem::path(path).filename().string();
    if (!std::filesystem::exists(copy)) {
        std::filesystem::copy_file(path, copy);
        chmod(copy.c_str(), 0755);
    }
    return copy;
}

RunOptions ReachableCopy::run(RunOptions options) const
{
    options.program = copyOf(AVRUSB_BINARY);
    return options;
}

std::vector<std::string> ReachableCopy::environment(std::vector<std::string> env) const
{
    // Libraries preloaded by their path, the simulated board's among them.
    for (std::string& entry : env) {
        if (entry.rfind("LD_PRELOAD=", 0) != 0)
            continue;
        std::string libraries;
        std::istringstream list(entry.substr(std::strlen("LD_PRELOAD=")));
        for (std::string library; std::getline(list, library, ':');)
            libraries += (libraries.empty() ? "" : ":") +
                         (library.rfind('/', 0) == 0 ? copyOf(library) : library);
        entry = "LD_PRELOAD=" + libraries;
    }
    // A sanitizer build's leak check reads its suppressions at the end, and
    // a file it cannot read ends the program with a failure.
    const char* leaks = std::getenv("LSAN_OPTIONS");
    const std::string key = "suppressions=";
    if (leaks != nullptr) {
        std::string options = leaks;
        const std::size_t at = options.find(key);
        if (at != std::string::npos) {
            const std::size_t start = at + key.size();
            const std::size_t end = std::min(options.find(':', start), options.size());
            options.replace(start, end - start, copyOf(options.substr(start, end - start)));
            env.push_back("LSAN_OPTIONS=" + options);
        }
    }
    return env;
}

std::optional<std::string> ReachableCopy::unreachableBy(const std::vector<std::string>& env,
                                                        const RunOptions& as) const
{
    const Outcome help = runAvrusb({"--help"}, environment(env), run(as));
    // The loader goes on without a library it cannot open, and says so.
    if (help.status == 0 && help.err.find("ld.so") == std::string::npos)
        return std::nullopt;
    std::string said = help.err;
    while (!said.empty() && said.back() == '\n')
        said.pop_back();
    return "the other user cannot run a copy of avrusb in " + folder_.path() + " (status " +
           (help.status ? std::to_string(*help.status) : std::string("none")) + "): " + said;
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
