#include "Choosing.h"

#include "Failures.h"
#include "Json.h"

namespace avrusb {
namespace {

// Whether the device's string is `wanted` (UTF-8) exactly and whole; a
// string the kernel does not have never is.
bool stringIs(const std::optional<std::string>& string, const std::optional<std::string>& wanted)
{
    return !wanted || (string && json::fromLatin1(*string) == *wanted);
}

bool at(const Place& place, const DeviceChoice& choice)
{
    switch (choice.kind) {
    case DeviceChoice::Kind::First:
        return true;
    case DeviceChoice::Kind::Port:
        return place.port == choice.port;
    case DeviceChoice::Kind::BusDevice:
        return place.bus == choice.bus && place.device == choice.device;
    }
    return false;
}

bool hasStrings(const DeviceStrings& strings)
{
    return strings.manufacturer || strings.product;
}

} // namespace

std::string eightBitText(const std::string& utf8)
{
    std::string text;
    const auto* bytes = reinterpret_cast<const unsigned char*>(utf8.data());
    for (std::size_t i = 0; i < utf8.size();) {
        const unsigned char lead = bytes[i];
        std::size_t length = lead < 0x80             ? 1
                             : (lead & 0xE0) == 0xC0 ? 2
                             : (lead & 0xF0) == 0xE0 ? 3
                             : (lead & 0xF8) == 0xF0 ? 4
                                                     : 0;
        bool whole = length > 0 && i + length <= utf8.size();
        unsigned long point = length == 1 ? lead : lead & (0x7F >> length);
        for (std::size_t k = 1; whole && k < length; ++k) {
            whole = (bytes[i + k] & 0xC0) == 0x80;
            point = (point << 6) | (bytes[i + k] & 0x3F);
        }
        if (!whole) {
            text += '?';
            ++i;
            continue;
        }
        text += point <= 0xFF ? static_cast<char>(point) : '?';
        i += length;
    }
    return text;
}

const knownproducts::KnownProduct* otherProduct(const DeviceStrings& strings)
{
    if (!strings.manufacturer || !strings.product)
        return nullptr;
    return knownproducts::find(json::fromLatin1(*strings.manufacturer),
                               json::fromLatin1(*strings.product));
}

Wanted wantedBy(const Invocation& globals)
{
    return {globals.device, globals.manufacturer, globals.product, std::nullopt};
}

std::string stringsText(const DeviceStrings& strings)
{
    if (!hasStrings(strings) && !strings.serial)
        return "no strings";
    auto shown = [](const std::optional<std::string>& s) {
        return s ? quoted(json::fromLatin1(*s)) : std::string("none");
    };
    std::string text = shown(strings.manufacturer) + ", " + shown(strings.product);
    if (strings.serial)
        text += ", serial " + quoted(json::fromLatin1(*strings.serial));
    return text;
}

Chosen chooseBoard(const std::vector<Candidate>& devices, const Wanted& wanted)
{
    std::vector<std::size_t> named;
    for (std::size_t i = 0; i < devices.size(); ++i) {
        if (at(devices[i].place, wanted.device))
            named.push_back(i);
    }
    if (devices.empty())
        return {std::nullopt, noBoard()};
    if (named.empty())
        return {std::nullopt, noBoardAt(wanted.device)};

    // The other products go first, whatever --device says.
    std::vector<std::size_t> boards;
    std::vector<Candidate> others;
    for (std::size_t i : named) {
        if (otherProduct(devices[i].strings) != nullptr)
            others.push_back(devices[i]);
        else
            boards.push_back(i);
    }
    if (boards.empty() && wanted.device.kind != DeviceChoice::Kind::First)
        return {std::nullopt, otherProductAt(wanted.device, others.front())};
    if (boards.empty())
        return {std::nullopt, onlyOtherProducts(others)};

    if (wanted.followed) {
        // Its own port with its own strings, or the one device with its
        // strings elsewhere; never another.
        const Identity& board = *wanted.followed;
        std::vector<std::size_t> same;
        for (std::size_t i : boards) {
            const Candidate& d = devices[i];
            if (d.strings == board.strings && d.place.port == board.port)
                return {i, std::nullopt};
            if (d.strings == board.strings && hasStrings(board.strings))
                same.push_back(i);
        }
        if (same.size() == 1)
            return {same.front(), std::nullopt};
        std::vector<Candidate> seen;
        for (std::size_t i : boards)
            seen.push_back(devices[i]);
        if (same.size() > 1) {
            std::vector<Candidate> several;
            for (std::size_t i : same)
                several.push_back(devices[i]);
            return {std::nullopt, severalBoards(several)};
        }
        return {std::nullopt, waitingForBoard(board, seen)};
    }

    std::vector<std::size_t> matching;
    for (std::size_t i : boards) {
        if (stringIs(devices[i].strings.manufacturer, wanted.manufacturer) &&
            stringIs(devices[i].strings.product, wanted.product))
            matching.push_back(i);
    }
    if (matching.empty()) {
        std::vector<Candidate> seen;
        for (std::size_t i : boards)
            seen.push_back(devices[i]);
        return {std::nullopt, noBoardMatches(wanted, seen)};
    }
    if (matching.size() > 1) {
        std::vector<Candidate> several;
        for (std::size_t i : matching)
            several.push_back(devices[i]);
        return {std::nullopt, severalBoards(several)};
    }
    return {matching.front(), std::nullopt};
}

} // namespace avrusb
