// Reads a fuzz input as a sequence of small fields. Reading past the end
// yields zeros, so every input, however short, is a valid script.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

class FuzzInput {
public:
    FuzzInput(const std::uint8_t* data, std::size_t size) : data_(data), left_(size) {}

    bool empty() const { return left_ == 0; }

    std::uint8_t byte()
    {
        if (left_ == 0)
            return 0;
        --left_;
        return *data_++;
    }

    std::int32_t int32()
    {
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v |= std::uint32_t{byte()} << (8 * i);
        std::int32_t result;
        std::memcpy(&result, &v, sizeof result);
        return result;
    }

    // Up to `count` bytes, fewer when the input ends first.
    std::vector<std::uint8_t> bytes(std::size_t count)
    {
        count = std::min(count, left_);
        std::vector<std::uint8_t> out(data_, data_ + count);
        data_ += count;
        left_ -= count;
        return out;
    }

    // A length byte followed by that many bytes (up to `maxLength`).
    std::string text(std::size_t maxLength)
    {
        std::vector<std::uint8_t> raw = bytes(std::min<std::size_t>(byte(), maxLength));
        return std::string(raw.begin(), raw.end());
    }

private:
    const std::uint8_t* data_;
    std::size_t left_;
};
