/*
 * Feeds small PCX files built in memory to Vpcxloada and checks the pixels it writes and the
 * palette it leaves in the global pcxpalette. The destination is filled with a known value
 * beforehand, so a write past the expected end shows up. As the palette outlives each call, it is
 * cleared before every call whose palette is checked.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "show/pictures.h"

namespace {

// A PCX file: 128 header bytes, the given run-length data, marker and palette.
std::vector<char> pcxFile(std::vector<unsigned char> data)
{
    std::vector<char> f(128 + data.size(), 0);
    std::copy(data.begin(), data.end(), f.begin() + 128);
    f.push_back(12);
    // The pattern repeats every 251 bytes rather than 256, so a palette read from a shifted
    // position gives different values; entry 767 is 14.
    for (int i = 0; i < 768; ++i)
        f.push_back(static_cast<char>(i % 251));
    return f;
}

} // namespace

TEST(Pcx, RunsAndLiterals)
{
    struct Case {
        const char *what;
        std::vector<unsigned char> data;
        int limit;
        std::vector<unsigned char> expect; // decoded bytes, then untouched 0xEE
        bool truncated = false;            // the source ends with the data
    };
    // A byte from 192 up holds a run length in its low six bits: 193 means one copy of the next
    // byte, and 192 uses up the 7 without writing it.
    const Case cases[] = {
        {"run byte 193 then 255 is one pixel 255", {193, 255}, 1, {255}},
        {"run length 0 writes nothing", {192, 7, 5}, 1, {5}},
        {"literal pixels", {1, 2, 3}, 3, {1, 2, 3}},
        {"negative limit decodes nothing", {1, 2}, -1, {}},
        {"run clipped at the limit", {0xC0 | 10, 9}, 4, {9, 9, 9, 9}},
        {"source ends before the limit", {4, 5}, 6, {4, 5}, true},
        {"run byte without value at the end", {6, 0xC5}, 6, {6}, true},
    };
    for (const Case &c : cases) {
        // The marker and palette stay in the buffer even when len leaves them out. For {4, 5} len
        // is 130, and reading further would write the marker 12 as a third pixel, which the last
        // check catches.
        std::vector<char> file = pcxFile(c.data);
        // Without the trailing palette the decoder must stop at the length.
        int len = c.truncated ? 128 + int(c.data.size()) : int(file.size());
        std::vector<char> dest(80, char(0xEE));
        Vpcxloada(c.limit, dest.data(), file.data(), len);
        for (size_t i = 0; i < c.expect.size(); ++i)
            EXPECT_EQ(static_cast<unsigned char>(dest[i]), c.expect[i]) << c.what << " at " << i;
        EXPECT_EQ(static_cast<unsigned char>(dest[c.expect.size()]), 0xEE) << c.what;
    }
}

TEST(Pcx, LongestRunAndPaletteCopiedFirst)
{
    // 0xFF gives the longest run, 63 pixels, so dest[63] must keep its zero.
    std::vector<char> file = pcxFile({0xFF, 42});
    std::vector<char> dest(100, 0);
    std::memset(pcxpalette, 0, sizeof pcxpalette);
    Vpcxloada(63, dest.data(), file.data(), int(file.size()));
    for (int i = 0; i < 63; ++i)
        EXPECT_EQ(dest[i], 42);
    EXPECT_EQ(dest[63], 0);
    EXPECT_EQ(pcxpalette[767], 767 % 251);

    std::memset(pcxpalette, 0, sizeof pcxpalette);
    Vpcxloada(-5, dest.data(), file.data(), int(file.size()));
    EXPECT_EQ(pcxpalette[5], 5) << "palette is copied even when nothing is decoded";
}
