// Turns the dialog's picture, the XPM array in the tree, into the form the
// dialog builds its bitmap from: a C++ header with the picture's size, its
// pixels as RGB bytes and its transparency as one alpha byte per pixel (0
// for the colour "None", 255 for every other). Run at build time, so that
// the program copies ready pixels instead of decoding XPM text at start-up.
//
//   ostrevan_picture_pixels PICTURE.xpm OUTPUT.h NAME
//
// writes NAME_WIDTH, NAME_HEIGHT, NAME_RGB and NAME_ALPHA. It reads the XPM
// forms the picture uses: a header "W H COLOURS CHARS", colours given as
// "c #RRGGBB" or "c None", then one string per row. Anything else stops it
// with a message, so that a picture it cannot read fails the build.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

[[noreturn]] void fail(const std::string& what)
{
    std::fprintf(stderr, "ostrevan_picture_pixels: %s\n", what.c_str());
    std::exit(1);
}

// The string literals of a C source in order, comments skipped.
std::vector<std::string> stringLiterals(const std::string& source)
{
    std::vector<std::string> literals;
    for (std::size_t i = 0; i < source.size(); ++i) {
        if (source.compare(i, 2, "/*") == 0) {
            const std::size_t end = source.find("*/", i + 2);
            if (end == std::string::npos)
                fail("unterminated comment");
            i = end + 1;
        } else if (source[i] == '"') {
            std::string text;
            for (++i; i < source.size() && source[i] != '"'; ++i) {
                if (source[i] == '\\' && i + 1 < source.size())
                    ++i;
                text += source[i];
            }
            if (i >= source.size())
                fail("unterminated string");
            literals.push_back(text);
        }
    }
    return literals;
}

struct Colour {
    unsigned char r = 0, g = 0, b = 0;
    bool opaque = false;
};

Colour parseColour(const std::string& spec)
{
    std::istringstream words(spec);
    std::string kind, value, more;
    if (!(words >> kind >> value) || kind != "c" || (words >> more))
        fail("unsupported colour \"" + spec + "\"");
    Colour colour;
    if (value == "None")
        return colour;
    unsigned rgb = 0;
    char end = 0;
    if (value.size() != 7 || std::sscanf(value.c_str(), "#%6x%c", &rgb, &end) != 1)
        fail("unsupported colour value \"" + value + "\"");
    colour.r = static_cast<unsigned char>(rgb >> 16);
    colour.g = static_cast<unsigned char>(rgb >> 8);
    colour.b = static_cast<unsigned char>(rgb);
    colour.opaque = true;
    return colour;
}

void writeBytes(std::ostream& out, const std::string& name, const std::vector<unsigned char>& bytes)
{
    out << "inline constexpr unsigned char " << name << "[] = {";
    for (std::size_t i = 0; i < bytes.size(); ++i)
        out << (i % 16 == 0 ? "\n    " : " ") << static_cast<unsigned>(bytes[i]) << ",";
    out << "\n};\n";
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4)
        fail("usage: ostrevan_picture_pixels PICTURE.xpm OUTPUT.h NAME");
    std::ifstream in(argv[1]);
    if (!in)
        fail(std::string("cannot read ") + argv[1]);
    std::stringstream source;
    source << in.rdbuf();
    const std::vector<std::string> lines = stringLiterals(source.str());
    if (lines.empty())
        fail("no XPM header");

    int width = 0, height = 0, colours = 0, chars = 0;
    {
        std::istringstream header(lines[0]);
        if (!(header >> width >> height >> colours >> chars) || width <= 0 || height <= 0 ||
            colours <= 0 || chars <= 0)
            fail("unsupported header \"" + lines[0] + "\"");
    }
    if (lines.size() != static_cast<std::size_t>(1 + colours + height))
        fail("expected " + std::to_string(1 + colours + height) + " strings, found " +
             std::to_string(lines.size()));

    std::map<std::string, Colour> palette;
    for (int i = 1; i <= colours; ++i) {
        const std::string& line = lines[static_cast<std::size_t>(i)];
        if (line.size() <= static_cast<std::size_t>(chars))
            fail("short colour line \"" + line + "\"");
        if (!palette.emplace(line.substr(0, chars), parseColour(line.substr(chars))).second)
            fail("colour key used twice: \"" + line + "\"");
    }

    std::vector<unsigned char> rgb, alpha;
    for (int y = 0; y < height; ++y) {
        const std::string& row = lines[static_cast<std::size_t>(1 + colours + y)];
        if (row.size() != static_cast<std::size_t>(width * chars))
            fail("row " + std::to_string(y) + " has the wrong length");
        for (int x = 0; x < width; ++x) {
            const auto found = palette.find(row.substr(static_cast<std::size_t>(x * chars), chars));
            if (found == palette.end())
                fail("row " + std::to_string(y) + " uses an unknown colour");
            const Colour& colour = found->second;
            rgb.insert(rgb.end(), {colour.r, colour.g, colour.b});
            alpha.push_back(colour.opaque ? 255 : 0);
        }
    }

    const std::string name = argv[3];
    std::string picture = argv[1];
    picture = picture.substr(picture.find_last_of('/') + 1);
    std::ostringstream out;
    out << "// Made from " << picture << " by ostrevan/tools/PictureToPixels.cpp.\n"
        << "#pragma once\n\n"
        << "inline constexpr int " << name << "_WIDTH = " << width << ";\n"
        << "inline constexpr int " << name << "_HEIGHT = " << height << ";\n";
    writeBytes(out, name + "_RGB", rgb);
    writeBytes(out, name + "_ALPHA", alpha);
    std::ofstream file(argv[2]);
    file << out.str();
    if (!file.flush())
        fail(std::string("cannot write ") + argv[2]);
    return 0;
}
