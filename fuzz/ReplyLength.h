// What a fuzz-chosen control transfer returns, from one code byte: every
// count the module can meet from a working library (0 to 12 bytes), the
// errors a failing transfer gives, and counts no real transfer returns
// (more than was asked for, the extremes of int), to be sure they are
// harmless too.
#pragma once

#include <cerrno>
#include <climits>
#include <cstdint>

inline int replyLength(std::uint8_t code)
{
    constexpr int kSpecial[] = {-EPIPE, -ETIMEDOUT, -ENODEV, -EPROTO, -1,
                                13,     256,        INT_MAX, INT_MIN};
    constexpr int kCounts = 13; // 0 to 12 bytes
    int choice = code % (kCounts + static_cast<int>(sizeof kSpecial / sizeof kSpecial[0]));
    return choice < kCounts ? choice : kSpecial[choice - kCounts];
}

// How many bytes such a transfer really put into a buffer of `size` bytes.
inline int bytesDelivered(int returned, int size)
{
    if (returned <= 0)
        return 0;
    return returned < size ? returned : size;
}
