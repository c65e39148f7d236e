// avrusb_tables: writes what the build makes from avrusb's command table.
//
//   avrusb_tables completion TEMPLATE OUT   the bash completion
//   avrusb_tables python OUT                the Python module's _limits.py
#include <cstdio>
#include <exception>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "Generated.h"

namespace {

std::string readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

} // namespace

int main(int argc, char** argv)
{
    const std::string what = argc > 1 ? argv[1] : "";
    try {
        if (what == "completion" && argc == 4) {
            write(argv[3], avrusb::bashCompletion(readAll(argv[2])));
            return 0;
        }
        if (what == "python" && argc == 3) {
            write(argv[2], avrusb::pythonLimits());
            return 0;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "avrusb_tables: %s\n", e.what());
        return 1;
    }
    std::fputs("usage: avrusb_tables completion TEMPLATE OUT | python OUT\n", stderr);
    return 2;
}
