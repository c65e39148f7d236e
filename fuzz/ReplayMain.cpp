// Runs fuzz inputs through a fuzz target without libFuzzer, for builds with
// any compiler: every file named, and every file in each folder named.
// Fails when no input was found, so a replay that replays nothing is seen.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace fs = std::filesystem;

namespace {

void replay(const fs::path& file)
{
    std::ifstream stream(file, std::ios::binary);
    std::vector<std::uint8_t> input((std::istreambuf_iterator<char>(stream)),
                                    std::istreambuf_iterator<char>());
    std::printf("%s (%zu bytes)\n", file.c_str(), input.size());
    std::fflush(stdout);
    LLVMFuzzerTestOneInput(input.data(), input.size());
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<fs::path> files;
    for (int i = 1; i < argc; ++i) {
        fs::path arg = argv[i];
        if (fs::is_directory(arg)) {
            for (const auto& entry : fs::directory_iterator(arg)) {
                if (entry.is_regular_file() && entry.path().filename().string()[0] != '.')
                    files.push_back(entry.path());
            }
        } else if (fs::exists(arg)) {
            files.push_back(arg);
        }
    }
    std::sort(files.begin(), files.end());
    if (files.empty()) {
        std::fprintf(stderr, "no fuzz input found\n");
        return 1;
    }
    for (const fs::path& file : files)
        replay(file);
    std::printf("%zu inputs replayed\n", files.size());
    return 0;
}
