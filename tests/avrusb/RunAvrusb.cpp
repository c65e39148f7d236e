#include "RunAvrusb.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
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
    argv.push_back(AVRUSB_BINARY);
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
