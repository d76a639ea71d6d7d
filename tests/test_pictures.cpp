// The pictures compiled into the program: the PCX files' headers and
// run-length data, the lettering sheet against the rectangles the effects
// cut out of it, the portrait's palette and the blob sprite's shape.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

#include "show/eff1.h"
#include "show/eff2.h"
#include "show/eff3.h"
#include "show/eff4.h"
#include "show/embedded.h"
#include "show/pictures.h"

namespace {

struct Picture {
    const char *name;
    const unsigned char *bytes;
    const int *size;
    int width, height;
};

const Picture kPictures[] = {
    {"pismo", pismo, &pismo_size, 320, 200},
    {"tdata", tdata, &tdata_size, 128, 128},
};

int le16(const unsigned char *p) { return p[0] | p[1] << 8; }

// Decodes into a buffer one byte longer than the picture, the extra byte
// preset so that a write past the picture shows.
std::vector<unsigned char> decode(const Picture &pic)
{
    std::vector<unsigned char> out(size_t(pic.width) * pic.height + 1, 0xEE);
    Vpcxloada(pic.width * pic.height, reinterpret_cast<char *>(out.data()),
              reinterpret_cast<const char *>(pic.bytes), *pic.size);
    return out;
}

const unsigned char *paletteOf(const Picture &pic) { return pic.bytes + *pic.size - 768; }

struct Cut {
    const char *part;
    int x1, y1, x2, y2;
};

std::vector<Cut> allCuts()
{
    std::vector<Cut> cuts;
    auto add = [&cuts](const char *part, const auto &table) {
        for (const LetteringWindow &w : table)
            cuts.push_back({part, w.sx1, w.sy1, w.sx2, w.sy2});
    };
    add("fire", eff1::lettering);
    add("solids", eff2::lettering);
    add("cube", eff3::lettering);
    add("plasma", eff4::lettering);
    return cuts;
}

class Sheet : public ::testing::Test {
protected:
    std::vector<unsigned char> px = decode(kPictures[0]);
    bool ink(int x, int y) const { return px[size_t(y) * 320 + x] == 0; }
};

// The bounding boxes of the sheet's 8-connected ink blobs (letters, or
// letters that touch).
std::vector<Cut> inkBlobs(const std::vector<unsigned char> &px)
{
    std::vector<Cut> blobs;
    std::vector<bool> seen(64000, false);
    for (int start = 0; start < 64000; ++start) {
        if (px[size_t(start)] != 0 || seen[size_t(start)])
            continue;
        Cut box{"", 320, 200, -1, -1};
        std::vector<int> stack{start};
        seen[size_t(start)] = true;
        while (!stack.empty()) {
            int p = stack.back(), x = p % 320, y = p / 320;
            stack.pop_back();
            box.x1 = std::min(box.x1, x), box.x2 = std::max(box.x2, x);
            box.y1 = std::min(box.y1, y), box.y2 = std::max(box.y2, y);
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    int nx = x + dx, ny = y + dy;
                    if (nx < 0 || ny < 0 || nx >= 320 || ny >= 200)
                        continue;
                    int q = ny * 320 + nx;
                    if (px[size_t(q)] == 0 && !seen[size_t(q)])
                        seen[size_t(q)] = true, stack.push_back(q);
                }
        }
        blobs.push_back(box);
    }
    return blobs;
}

} // namespace

TEST(Pictures, PcxHeaders)
{
    for (const Picture &pic : kPictures) {
        SCOPED_TRACE(pic.name);
        const unsigned char *h = pic.bytes;
        ASSERT_GT(*pic.size, 128 + 769);
        EXPECT_EQ(h[0], 10);  // manufacturer
        EXPECT_EQ(h[1], 5);   // version
        EXPECT_EQ(h[2], 1);   // run-length encoding
        EXPECT_EQ(h[3], 8);   // bits per pixel
        EXPECT_EQ(le16(h + 4), 0);
        EXPECT_EQ(le16(h + 6), 0);
        EXPECT_EQ(le16(h + 8), pic.width - 1);
        EXPECT_EQ(le16(h + 10), pic.height - 1);
        EXPECT_EQ(le16(h + 12), 0); // resolution
        EXPECT_EQ(le16(h + 14), 0);
        EXPECT_EQ(h[65], 1); // planes
        EXPECT_EQ(le16(h + 66), pic.width);
        EXPECT_EQ(le16(h + 68), 1); // palette information
        EXPECT_EQ(pic.bytes[*pic.size - 769], 12) << "palette marker";
    }
}

// Walks the packets row by row: every run must end at or before its row's
// end, and the data must end exactly at the palette marker. A pixel value of
// 192 or more stored as a plain byte would be read as a run and break this.
TEST(Pictures, RunsStayInsideRowsAndDataEndsAtMarker)
{
    for (const Picture &pic : kPictures) {
        SCOPED_TRACE(pic.name);
        const int end = *pic.size - 769;
        int in = 128;
        for (int y = 0; y < pic.height; ++y) {
            int x = 0;
            while (x < pic.width) {
                ASSERT_LT(in, end) << "data ends inside row " << y;
                unsigned char b = pic.bytes[in++];
                int n = 1;
                if (b >= 192) {
                    n = b & 63;
                    ++in;
                    EXPECT_GT(n, 0) << "empty run in row " << y;
                }
                x += n;
            }
            ASSERT_EQ(x, pic.width) << "a run crosses the end of row " << y;
        }
        EXPECT_EQ(in, end);
    }
}

TEST(Pictures, DecodingWritesExactlyThePicture)
{
    for (const Picture &pic : kPictures) {
        SCOPED_TRACE(pic.name);
        std::vector<unsigned char> px = decode(pic);
        EXPECT_EQ(px.back(), 0xEE) << "byte after the picture written";
        EXPECT_TRUE(std::equal(pcxpalette, pcxpalette + 768, paletteOf(pic)));
    }
}

TEST_F(Sheet, OnlyInkAndPaperAndInkOnlyInItsRows)
{
    const unsigned char *pal = paletteOf(kPictures[0]);
    EXPECT_EQ(pal[0] | pal[1] | pal[2], 0) << "entry 0 is black";
    EXPECT_TRUE(pal[765] == 255 && pal[766] == 255 && pal[767] == 255) << "entry 255 is white";
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) {
            unsigned char v = px[size_t(y) * 320 + x];
            ASSERT_TRUE(v == 0 || v == 255) << "pixel " << x << "," << y << " is " << int(v);
            if (y < 6 || y > 88) {
                ASSERT_NE(v, 0) << "ink outside rows 6..88 at " << x << "," << y;
            }
        }
}

TEST_F(Sheet, EveryCutHoldsInk)
{
    for (const Cut &c : allCuts()) {
        int count = 0;
        for (int y = c.y1; y <= c.y2; ++y)
            for (int x = c.x1; x <= c.x2; ++x)
                count += ink(x, y);
        EXPECT_GT(count, 20) << c.part << " cut (" << c.x1 << "," << c.y1 << ")-(" << c.x2 << "," << c.y2 << ")";
    }
}

// No letter is sliced: every ink blob lies either wholly inside a cut, clear
// of its edges, or wholly outside it.
TEST_F(Sheet, NoCutSlicesALetter)
{
    const std::vector<Cut> blobs = inkBlobs(px);
    ASSERT_FALSE(blobs.empty());
    for (const Cut &c : allCuts())
        for (const Cut &b : blobs) {
            bool outside = b.x2 < c.x1 || b.x1 > c.x2 || b.y2 < c.y1 || b.y1 > c.y2;
            bool inside = b.x1 > c.x1 && b.x2 < c.x2 && b.y1 > c.y1 && b.y2 < c.y2;
            EXPECT_TRUE(outside || inside) << c.part << " cut (" << c.x1 << "," << c.y1 << ")-(" << c.x2 << ","
                                           << c.y2 << ") meets ink (" << b.x1 << "," << b.y1 << ")-(" << b.x2
                                           << "," << b.y2 << ")";
        }
}

TEST(Pictures, PortraitPalette)
{
    const Picture &pic = kPictures[1];
    std::vector<unsigned char> px = decode(pic);
    const unsigned char *pal = paletteOf(pic);
    EXPECT_EQ(pal[0] | pal[1] | pal[2], 0) << "entry 0 is black";
    EXPECT_EQ(pal[240 * 3], 214);
    EXPECT_EQ(pal[240 * 3 + 1], 214);
    EXPECT_EQ(pal[240 * 3 + 2], 198);
    std::set<unsigned char> used(px.begin(), px.end() - 1);
    EXPECT_GE(used.size(), 200u);
    // On black: the corners are background.
    for (int corner : {0, 127, 127 * 128, 128 * 128 - 1})
        EXPECT_EQ(px[size_t(corner)], 0);
}

TEST(Pictures, BlobSprite)
{
    ASSERT_EQ(texture_size, 4800);
    int brightest = 0;
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 80; ++x) {
            int v = texture[y * 80 + x];
            bool core = y >= 26 && y <= 28 && x >= 37 && x <= 38;
            bool reach = y <= 55 && x >= 14 && x <= 61;
            brightest = std::max(brightest, v);
            EXPECT_EQ(v == 30, core) << x << "," << y << " is " << v;
            if (!reach) {
                EXPECT_EQ(v, 0) << x << "," << y;
            }
            // Smooth: no step between neighbours.
            if (x > 0) {
                EXPECT_LE(std::abs(v - texture[y * 80 + x - 1]), 3) << x << "," << y;
            }
            if (y > 0) {
                EXPECT_LE(std::abs(v - texture[(y - 1) * 80 + x]), 3) << x << "," << y;
            }
        }
    EXPECT_EQ(brightest, 30);
}
