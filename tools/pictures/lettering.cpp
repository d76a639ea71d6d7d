// The lettering sheet: five lines of bold italic serif words, each word set
// at its own size and place so that every rectangle the effects cut out
// holds whole words with a clear margin.

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstdio>
#include <iterator>

#include "show/eff1.h"
#include "show/eff2.h"
#include "show/eff3.h"
#include "show/eff4.h"
#include "image.h"

namespace {

constexpr uint8_t kInk = 0;
constexpr uint8_t kPaper = 255;
constexpr int kMargin = 1;        // free pixels between a word's ink and its box
constexpr int kFirstInkRow = 6;   // the sheet's ink stays within these rows
constexpr int kLastInkRow = 88;

enum class Align { Left, Centre, Right };

// A piece of text, its box (the ink stays inside it, kMargin in from every
// edge), its size in pixels per em and its baseline row. Words that a cut
// rectangle splits (the fourth line's middle names) are set as separate
// pieces so that the cut falls between letters.
struct Piece {
    const char *text;
    Rect box;
    int pixelSize;
    int baseline;
    Align align;
};

constexpr Piece kPieces[] = {
    // Line 1: the group, the verb, the title.
    {"Zentu", {6, 5, 68, 19}, 20, 19, Align::Centre},
    {"presents", {71, 6, 175, 20}, 16, 17, Align::Centre},
    {"Korviltane", {177, 6, 290, 20}, 19, 20, Align::Centre},
    // Line 2: the event and its year, then three words. The tall italic f
    // of "stuff" reaches below the baseline, hence its smaller size.
    {"Kvelmor Meet", {5, 22, 119, 35}, 18, 35, Align::Right},
    {"1999", {120, 22, 163, 35}, 18, 35, Align::Centre},
    {"Some", {168, 22, 215, 35}, 16, 34, Align::Centre},
    {"3D", {221, 22, 245, 35}, 16, 34, Align::Centre},
    {"stuff", {252, 22, 295, 35}, 13, 32, Align::Centre},
    // Line 3: who comes next; "comes" has room for x-height letters only.
    {"Baron Holohlav", {1, 38, 155, 51}, 18, 51, Align::Centre},
    {"comes", {159, 42, 211, 51}, 18, 51, Align::Centre},
    // Line 4: greetings. One cut takes the last letter of the first name
    // and the first of the second, so those letters are set apart.
    {"Greets", {1, 52, 64, 69}, 20, 66, Align::Centre},
    {"Fendri", {72, 54, 129, 70}, 15, 65, Align::Right},
    {"l", {129, 54, 136, 68}, 15, 65, Align::Left},
    {"D", {137, 54, 148, 68}, 15, 65, Align::Centre},
    {"ravik Zob", {149, 54, 213, 68}, 15, 65, Align::Left},
    {"Long live", {216, 54, 289, 68}, 15, 65, Align::Centre},
    // Line 5: the end of the closing phrase, x-height letters only.
    {"our", {1, 75, 47, 84}, 18, 84, Align::Centre},
    {"scene", {48, 72, 107, 88}, 18, 84, Align::Centre},
};

// A piece rendered and thresholded: ink pixels relative to the pen origin
// on the baseline, and their bounding box.
struct Glyphs {
    std::vector<std::pair<int, int>> ink;
    int minX = 1 << 20, minY = 1 << 20, maxX = -(1 << 20), maxY = -(1 << 20);
};

bool render(FT_Face face, const Piece &p, Glyphs &out)
{
    if (FT_Set_Pixel_Sizes(face, 0, FT_UInt(p.pixelSize)))
        return false;
    long pen = 0; // 26.6
    FT_UInt prev = 0;
    for (const char *c = p.text; *c; ++c) {
        FT_UInt index = FT_Get_Char_Index(face, FT_ULong(static_cast<unsigned char>(*c)));
        if (prev && index) {
            FT_Vector kern;
            if (!FT_Get_Kerning(face, prev, index, FT_KERNING_DEFAULT, &kern))
                pen += kern.x;
        }
        if (FT_Load_Glyph(face, index, FT_LOAD_RENDER))
            return false;
        const FT_GlyphSlot g = face->glyph;
        const FT_Bitmap &bm = g->bitmap;
        int ox = int(pen >> 6) + g->bitmap_left;
        for (unsigned y = 0; y < bm.rows; ++y)
            for (unsigned x = 0; x < bm.width; ++x) {
                if (bm.buffer[y * bm.pitch + x] < 128)
                    continue;
                int px = ox + int(x), py = int(y) - g->bitmap_top;
                out.ink.emplace_back(px, py);
                out.minX = std::min(out.minX, px);
                out.maxX = std::max(out.maxX, px);
                out.minY = std::min(out.minY, py);
                out.maxY = std::max(out.maxY, py);
            }
        pen += g->advance.x;
        prev = index;
    }
    return !out.ink.empty();
}

// Where the piece's pen origin goes so its ink sits in the box as asked.
int penX(const Piece &p, const Glyphs &g)
{
    int left = p.box.x1 + kMargin, right = p.box.x2 - kMargin;
    switch (p.align) {
    case Align::Left:
        return left - g.minX;
    case Align::Right:
        return right - g.maxX;
    case Align::Centre:
        break;
    }
    int width = g.maxX - g.minX + 1;
    return left + (right - left + 1 - width) / 2 - g.minX;
}

bool inside(const Rect &outer, const Rect &inner)
{
    return inner.x1 >= outer.x1 && inner.x2 <= outer.x2 && inner.y1 >= outer.y1 && inner.y2 <= outer.y2;
}

bool disjoint(const Rect &a, const Rect &b)
{
    return a.x2 < b.x1 || b.x2 < a.x1 || a.y2 < b.y1 || b.y2 < a.y1;
}

// Every cut rectangle must hold some piece and slice none.
bool checkCuts(const std::vector<Rect> &inkBoxes)
{
    bool ok = true;
    for (const CutRect &cut : cutRectangles()) {
        int held = 0;
        for (size_t i = 0; i < inkBoxes.size(); ++i) {
            Rect shrunk{cut.r.x1 + kMargin, cut.r.y1 + kMargin, cut.r.x2 - kMargin, cut.r.y2 - kMargin};
            if (inside(shrunk, inkBoxes[i]))
                ++held;
            else if (!disjoint(cut.r, inkBoxes[i])) {
                std::fprintf(stderr, "%s cut (%d,%d)-(%d,%d) slices \"%s\"\n", cut.part, cut.r.x1, cut.r.y1,
                             cut.r.x2, cut.r.y2, kPieces[i].text);
                ok = false;
            }
        }
        if (!held) {
            std::fprintf(stderr, "%s cut (%d,%d)-(%d,%d) holds no word\n", cut.part, cut.r.x1, cut.r.y1,
                         cut.r.x2, cut.r.y2);
            ok = false;
        }
    }
    return ok;
}

} // namespace

std::vector<CutRect> cutRectangles()
{
    std::vector<CutRect> out;
    auto add = [&out](const char *part, const auto &table) {
        for (const LetteringWindow &w : table)
            out.push_back({part, {w.sx1, w.sy1, w.sx2, w.sy2}});
    };
    add("fire", eff1::lettering);
    add("solids", eff2::lettering);
    add("cube", eff3::lettering);
    add("plasma", eff4::lettering);
    return out;
}

bool makeLettering(const std::string &fontPath, IndexedImage &sheet)
{
    FT_Library lib;
    if (FT_Init_FreeType(&lib))
        return false;
    FT_Face face;
    if (FT_New_Face(lib, fontPath.c_str(), 0, &face)) {
        std::fprintf(stderr, "cannot open font %s\n", fontPath.c_str());
        FT_Done_FreeType(lib);
        return false;
    }

    for (int i = 0; i < 256; ++i)
        sheet.palette[i] = {uint8_t(i), uint8_t(i), uint8_t(i)};
    bool ok = true;
    std::vector<Rect> inkBoxes;
    for (const Piece &p : kPieces) {
        Glyphs g;
        if (!render(face, p, g)) {
            std::fprintf(stderr, "cannot render \"%s\"\n", p.text);
            ok = false;
            break;
        }
        int ox = penX(p, g);
        Rect ink{ox + g.minX, p.baseline + g.minY, ox + g.maxX, p.baseline + g.maxY};
        Rect room{p.box.x1 + kMargin, std::max(p.box.y1 + kMargin, kFirstInkRow), p.box.x2 - kMargin,
                  std::min(p.box.y2 - kMargin, kLastInkRow)};
        if (!inside(room, ink)) {
            std::fprintf(stderr, "\"%s\" ink (%d,%d)-(%d,%d) leaves its room (%d,%d)-(%d,%d)\n", p.text, ink.x1,
                         ink.y1, ink.x2, ink.y2, room.x1, room.y1, room.x2, room.y2);
            ok = false;
        }
        for (auto [x, y] : g.ink)
            if (ox + x >= 0 && ox + x < sheet.width && p.baseline + y >= 0 && p.baseline + y < sheet.height)
                sheet.at(ox + x, p.baseline + y) = kInk;
        inkBoxes.push_back(ink);
    }
    if (ok)
        ok = checkCuts(inkBoxes);

    FT_Done_Face(face);
    FT_Done_FreeType(lib);
    return ok;
}
