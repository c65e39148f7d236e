// Draws the controller dialog's picture, a blue USB trident with the grey
// lettering "AVR" and its orange V to its right, and writes it to standard
// output as the XPM array SterownikDlg_WxStaticBitmap1_XPM: 84 x 84 pixels,
// 2 characters per pixel, the key "  " transparent (None) and 217 opaque
// colours. Built as ostrevan_make_picture; when the drawing changes, write
// the picture anew with
//
//   build/dev/ostrevan/ostrevan_make_picture > ostrevan/SterownikDlg_WxStaticBitmap1_XPM.xpm
//
// A test checks that the picture in the tree is what this draws.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <vector>

namespace {

constexpr int kSize = 84;
constexpr int kOpaqueColours = 217;
// Squared, this gives 16 sample points per pixel, so coverage moves in steps of 1/16.
constexpr int kSamples = 4; // per axis, for the edge coverage

struct Rgb {
    double r, g, b;
};

struct Pt {
    double x, y;
};

// Projects p onto the line through a and b, then clamps t to 0..1 so that a point beyond an end is
// measured to that end. Strokes built on this get round ends and joints. With a = (0, 0), b = (10,
// 0) and p = (13, 4), t drops from 1.3 to 1 and the distance is 5.
double segmentDistance(Pt p, Pt a, Pt b)
{
    const double dx = b.x - a.x, dy = b.y - a.y;
    double t = ((p.x - a.x) * dx + (p.y - a.y) * dy) / (dx * dx + dy * dy);
    t = std::clamp(t, 0.0, 1.0);
    return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

// p counts as soon as it lies within half the width of one segment. A list of fewer than two
// points covers nothing.
bool onStroke(Pt p, const std::vector<Pt>& line, double width)
{
    for (std::size_t i = 1; i < line.size(); ++i) {
        if (segmentDistance(p, line[i - 1], line[i]) <= width / 2)
            return true;
    }
    return false;
}

// The sign of each cross product tells on which side of an edge p lies; p is outside when two
// signs differ. Zero counts as neither, so points on an edge are inside, and the corners may run
// in either direction. For (20.25, 10) in the trident's arrowhead the values are about -58, -93
// and -58: inside.
bool inTriangle(Pt p, Pt a, Pt b, Pt c)
{
    auto side = [](Pt p1, Pt p2, Pt p3) {
        return (p1.x - p3.x) * (p2.y - p3.y) - (p2.x - p3.x) * (p1.y - p3.y);
    };
    const double d1 = side(p, a, b), d2 = side(p, b, c), d3 = side(p, c, a);
    const bool negative = d1 < 0 || d2 < 0 || d3 < 0;
    const bool positive = d1 > 0 || d2 > 0 || d3 > 0;
    return !(negative && positive);
}

bool inCircle(Pt p, Pt centre, double radius)
{
    return std::hypot(p.x - centre.x, p.y - centre.y) <= radius;
}

// The USB trident, standing upright: arrowhead on top, round foot, the left
// branch ending in a circle and the right one in a square.
bool trident(Pt p)
{
    constexpr double stroke = 3.6;
    // The shaft overlaps the arrowhead from 13 to 16 and the foot from 67 to 70, so the joints
    // show no gap.
    if (p.x >= 18.4 && p.x <= 22.1 && p.y >= 13 && p.y <= 70)
        return true;
    if (inTriangle(p, {20.25, 2.5}, {12.5, 16}, {28, 16}))
        return true;
    if (inCircle(p, {20.25, 73.5}, 6.5))
        return true;
    if (onStroke(p, {{20.25, 57}, {8, 45}, {8, 33}}, stroke) || inCircle(p, {8, 29}, 4.6))
        return true;
    if (onStroke(p, {{20.25, 49}, {32.5, 37}, {32.5, 29}}, stroke))
        return true;
    return p.x >= 28.5 && p.x <= 36.5 && p.y >= 21 && p.y <= 29;
}

constexpr double kLetterStroke = 3.0;

bool letterA(Pt p)
{
    return onStroke(p, {{40, 50}, {46, 28}, {52, 50}}, kLetterStroke) ||
           onStroke(p, {{42.4, 43}, {49.6, 43}}, kLetterStroke);
}

bool letterV(Pt p)
{
    return onStroke(p, {{53.5, 28}, {58.75, 50}, {64, 28}}, kLetterStroke);
}

bool letterR(Pt p)
{
    std::vector<Pt> bowl{{69, 28}, {74, 28}};
    // y grows downwards, so the arc runs in steps of 15 degrees from the top (74, 28) through
    // (80.5, 34.5) at step 6 to the bottom (74, 41).
    for (int step = 0; step <= 12; ++step) {
        const double angle = -M_PI / 2 + M_PI * step / 12;
        bowl.push_back({74 + 6.5 * std::cos(angle), 34.5 + 6.5 * std::sin(angle)});
    }
    bowl.push_back({69, 41});
    return onStroke(p, {{69, 28}, {69, 50}}, kLetterStroke) || onStroke(p, bowl, kLetterStroke) ||
           onStroke(p, {{73.5, 41}, {80.5, 50}}, kLetterStroke);
}

// Gives a at t = 0 and b at t = 1. It does not clamp, so the caller keeps t within that range.
Rgb mix(Rgb a, Rgb b, double t)
{
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

// Starts out transparent; the colour has a meaning only once opaque is set.
struct Pixel {
    bool opaque = false;
    std::array<int, 3> colour{};
};

// Median cut: splits the colour set until it has `count` boxes and returns
// each colour's box index and the boxes' mean colours.
std::vector<std::array<int, 3>> medianCut(std::vector<std::array<int, 3>> colours, int count,
                                          std::map<std::array<int, 3>, int>& boxOf)
{
    // Duplicates go first, so a colour weighs the same however many pixels show it, and the size
    // below counts distinct colours.
    std::sort(colours.begin(), colours.end());
    colours.erase(std::unique(colours.begin(), colours.end()), colours.end());
    // A box of one colour cannot be split, so fewer colours than boxes could never reach the
    // count. main calls this before it prints, so no partial picture is written.
    if (static_cast<int>(colours.size()) < count) {
        std::fprintf(stderr, "only %zu colours, %d needed\n", colours.size(), count);
        std::exit(1);
    }
    std::vector<std::vector<std::array<int, 3>>> boxes{colours};
    // Returns the widest range among the three channels and stores which one it is; on a tie the
    // earlier channel stays. The box must not be empty.
    auto spread = [](const std::vector<std::array<int, 3>>& box, int& channel) {
        int best = -1;
        for (int c = 0; c < 3; ++c) {
            auto [lo, hi] = std::minmax_element(box.begin(), box.end(),
                                                [c](auto& a, auto& b) { return a[c] < b[c]; });
            if ((*hi)[c] - (*lo)[c] > best) {
                best = (*hi)[c] - (*lo)[c];
                channel = c;
            }
        }
        return best;
    };
    while (static_cast<int>(boxes.size()) < count) {
        int widest = -1, widestSpread = -1, channel = 0;
        for (std::size_t i = 0; i < boxes.size(); ++i) {
            int c = 0;
            // Boxes of one colour get -1 and are never chosen. While there are fewer boxes than
            // distinct colours, some box holds at least two, so widest is set when the loop ends.
            const int s = boxes[i].size() > 1 ? spread(boxes[i], c) : -1;
            if (s > widestSpread) {
                widestSpread = s;
                widest = static_cast<int>(i);
                channel = c;
            }
        }
        auto& box = boxes[widest];
        std::sort(box.begin(), box.end(),
                  [channel](auto& a, auto& b) { return a[channel] < b[channel]; });
        // The chosen box has at least two colours, so neither half is empty: five split into two
        // and three. The push_back comes last because it may move the boxes and leave the
        // reference dangling.
        std::vector<std::array<int, 3>> upper(box.begin() + box.size() / 2, box.end());
        box.resize(box.size() / 2);
        boxes.push_back(upper);
    }
    std::vector<std::array<int, 3>> palette;
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        std::array<long, 3> sum{};
        for (auto& colour : boxes[i]) {
            boxOf[colour] = static_cast<int>(i);
            for (int c = 0; c < 3; ++c)
                sum[c] += colour[c];
        }
        std::array<int, 3> mean{};
        for (int c = 0; c < 3; ++c)
            mean[c] = static_cast<int>(std::lround(static_cast<double>(sum[c]) / boxes[i].size()));
        palette.push_back(mean);
    }
    // Means of neighbouring boxes can round alike; every colour stays distinct.
    for (std::size_t i = 0; i < palette.size(); ++i) {
        // Raises blue by one until no earlier entry matches: a second (10, 20, 30) becomes (10,
        // 20, 31). This ends because fewer than 256 entries come before. The indices in boxOf stay
        // valid, since the order does not change.
        while (std::count(palette.begin(), palette.begin() + i, palette[i]) > 0)
            palette[i][2] = (palette[i][2] + 1) % 256;
    }
    return palette;
}

} // namespace

int main()
{
    const Rgb background{0.94, 0.94, 0.94}; // the edges blend towards a light dialog
    const Rgb blueTop{0.29, 0.61, 0.91}, blueBottom{0.05, 0.29, 0.62};
    const Rgb greyTop{0.62, 0.62, 0.62}, greyBottom{0.36, 0.36, 0.36};
    const Rgb orangeTop{1.0, 0.65, 0.20}, orangeBottom{0.86, 0.36, 0.0};

    std::vector<Pixel> pixels(kSize * kSize);
    std::vector<std::array<int, 3>> used;
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
            int blue = 0, grey = 0, orange = 0;
            for (int sy = 0; sy < kSamples; ++sy) {
                for (int sx = 0; sx < kSamples; ++sx) {
                    const Pt p{x + (sx + 0.5) / kSamples, y + (sy + 0.5) / kSamples};
                    // The else chain counts a sample once at most, so covered cannot exceed 16.
                    if (trident(p))
                        ++blue;
                    else if (letterV(p))
                        ++orange;
                    else if (letterA(p) || letterR(p))
                        ++grey;
                }
            }
            const int covered = blue + grey + orange;
            constexpr int total = kSamples * kSamples;
            // With 16 samples the limit is 6: five give 40 < 48 and stay transparent, six give 48
            // and are drawn.
            if (covered * 8 < total * 3) // under 3/8 covered: transparent
                continue;
            // t shades the trident over rows 2 to 80, tl the letters over their own height, rows
            // 28 to 50. The clamp holds the end colours outside these rows.
            const double t = std::clamp((y - 2.0) / 78.0, 0.0, 1.0);
            const double tl = std::clamp((y - 28.0) / 22.0, 0.0, 1.0);
            Rgb ink = mix(blueTop, blueBottom, t);
            // One ink is chosen for the whole pixel. Blue wins its ties with either other ink, and
            // orange wins a tie with grey.
            if (orange > blue && orange >= grey)
                ink = mix(orangeTop, orangeBottom, tl);
            else if (grey > blue)
                ink = mix(greyTop, greyBottom, tl);
            // Partial coverage becomes a paler opaque colour, as XPM has no partial transparency.
            // A fully covered orange pixel in row 28 comes out as 255, 166, 51.
            const Rgb shown = mix(background, ink, static_cast<double>(covered) / total);
            Pixel& pixel = pixels[y * kSize + x];
            pixel.opaque = true;
            pixel.colour = {static_cast<int>(std::lround(shown.r * 255)),
                            static_cast<int>(std::lround(shown.g * 255)),
                            static_cast<int>(std::lround(shown.b * 255))};
            used.push_back(pixel.colour);
        }
    }

    // Filled from the same colours that the opaque pixels hold, so each lookup while printing
    // finds its palette index.
    std::map<std::array<int, 3>, int> boxOf;
    const auto palette = medianCut(used, kOpaqueColours, boxOf);

    // Without a space, quote or backslash, no key can equal the transparent one or break the
    // string literals around it.
    const char alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    constexpr int letters = sizeof alphabet - 1;
    // Writes the index as two base-62 digits and a closing zero for %s: 63 becomes "bb" and 216
    // becomes "dE".
    auto key = [&](int index) {
        return std::array<char, 3>{alphabet[index / letters], alphabet[index % letters], 0};
    };

    std::printf("/* XPM */\n");
    std::printf("/* Made by ostrevan/tools/MakePicture.cpp. */\n");
    std::printf("static const char* const SterownikDlg_WxStaticBitmap1_XPM[] = {\n");
    std::printf("/* columns rows colours chars-per-pixel */\n");
    // The extra colour is the transparent entry.
    std::printf("\"%d %d %d 2\",\n", kSize, kSize, kOpaqueColours + 1);
    // Two of the three spaces are the key, the third separates it from the "c".
    std::printf("\"   c None\",\n");
    for (int i = 0; i < kOpaqueColours; ++i) {
        std::printf("\"%s c #%02X%02X%02X\",\n", key(i).data(), palette[i][0], palette[i][1],
                    palette[i][2]);
    }
    std::printf("/* pixels */\n");
    for (int y = 0; y < kSize; ++y) {
        std::printf("\"");
        for (int x = 0; x < kSize; ++x) {
            const Pixel& pixel = pixels[y * kSize + x];
            // Transparent pixels skip the lookup, which would otherwise add their unset colour to
            // the map.
            std::printf("%s", pixel.opaque ? key(boxOf[pixel.colour]).data() : "  ");
        }
        std::printf("\"%s\n", y + 1 < kSize ? "," : "");
    }
    std::printf("};\n");
    return 0;
}
