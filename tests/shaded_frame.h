#pragma once
// A 320x200 frame buffer with guard zones on both sides, for tests of the
// drawing code: every byte outside the frame must keep its fill value.

#include <algorithm>
#include <cstddef>
#include <set>
#include <utility>
#include <vector>

class GuardedFrame {
public:
    static constexpr int kWidth = 320;
    static constexpr int kHeight = 200;
    static constexpr std::size_t kSize = kWidth * kHeight;
    static constexpr std::size_t kGuard = 4096;

    explicit GuardedFrame(unsigned char fill = 0xEE, unsigned char guard = 0xA5)
        : bytes(kSize + 2 * kGuard, guard), guardValue(guard), fillValue(fill)
    {
        std::fill(data(), data() + kSize, fill);
    }

    unsigned char *data() { return bytes.data() + kGuard; }
    unsigned char at(int x, int y) const { return bytes[kGuard + y * kWidth + x]; }

    bool guardsIntact() const
    {
        auto untouched = [&](std::size_t from, std::size_t to) {
            return std::all_of(bytes.begin() + from, bytes.begin() + to,
                               [&](unsigned char b) { return b == guardValue; });
        };
        return untouched(0, kGuard) && untouched(kGuard + kSize, bytes.size());
    }

    // Pixels that no longer hold the fill value, as (x, y).
    std::set<std::pair<int, int>> painted() const
    {
        std::set<std::pair<int, int>> out;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                if (at(x, y) != fillValue)
                    out.insert({x, y});
        return out;
    }

    void clear() { std::fill(data(), data() + kSize, fillValue); }

private:
    std::vector<unsigned char> bytes;
    unsigned char guardValue;
    unsigned char fillValue;
};
