// Preview pictures for looking at the generated data (not kept with it).

#include <png.h>

#include <cstdio>

#include "image.h"

namespace {

// Colours of the cut outlines, one per part.
struct PartColour {
    const char *part;
    Rgb colour;
};
constexpr PartColour kOutline[] = {
    {"fire", {230, 40, 30}},
    {"solids", {30, 160, 40}},
    {"cube", {30, 80, 230}},
    {"plasma", {220, 140, 0}},
};

Rgb outlineColour(const char *part)
{
    // The names are compared as strings, since comparing the two char pointers would only test
    // addresses. A part with no entry falls through to magenta.
    for (const PartColour &p : kOutline)
        if (std::string(p.part) == part)
            return p.colour;
    return {255, 0, 255};
}

// Each source pixel becomes a scale by scale block, because the integer division maps target
// pixels back to it: at scale 4, columns 4 to 7 read source column 1. The result is packed RGB
// with no row padding, the layout writePng reads.
std::vector<uint8_t> enlarge(const IndexedImage &img, int scale)
{
    int w = img.width * scale, h = img.height * scale;
    std::vector<uint8_t> rgb(size_t(w) * h * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            Rgb c = img.palette[img.at(x / scale, y / scale)];
            uint8_t *p = &rgb[(size_t(y) * w + x) * 3];
            p[0] = c.r, p[1] = c.g, p[2] = c.b;
        }
    return rgb;
}

// Outlines the pixels just outside each cut rectangle, at half intensity so
// that overlapping outlines stay readable.
void outlineCuts(std::vector<uint8_t> &rgb, int w, int h, int scale)
{
    for (const CutRect &cut : cutRectangles()) {
        Rgb c = outlineColour(cut.part);
        // Both ends of a cut are inclusive, so the far side adds one before scaling. At scale 4 a
        // cut over columns 10 to 19 fills 40 to 79, and its outline lands on 39 and 80.
        int x1 = cut.r.x1 * scale - 1, y1 = cut.r.y1 * scale - 1;
        int x2 = (cut.r.x2 + 1) * scale, y2 = (cut.r.y2 + 1) * scale;
        auto put = [&](int x, int y) {
            // A cut touching the picture's edge has outline coordinates of -1 or w, which would
            // index outside the row or the buffer.
            if (x < 0 || y < 0 || x >= w || y >= h)
                return;
            uint8_t *p = &rgb[(size_t(y) * w + x) * 3];
            p[0] = c.r, p[1] = c.g, p[2] = c.b;
        };
        for (int x = x1; x <= x2; ++x)
            put(x, y1), put(x, y2);
        for (int y = y1; y <= y2; ++y)
            put(x1, y), put(x2, y);
    }
}

} // namespace

bool writePng(const std::string &path, int w, int h, const std::vector<uint8_t> &rgb)
{
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // libpng reports an error by jumping back to this setjmp, so a failure in the calls below also
    // ends in this branch. Testing info first keeps png_jmpbuf from being reached when creation
    // failed.
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, png_uint_32(w), png_uint_32(h), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < h; ++y)
        png_write_row(png, &rgb[size_t(y) * w * 3]);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // Buffered bytes may not reach the disk until the close, so its result decides success.
    return std::fclose(f) == 0;
}

bool writePreviews(const std::string &dir, const IndexedImage &sheet, const IndexedImage &portrait,
                   const std::vector<uint8_t> &blob)
{
    constexpr int kSheetScale = 4;
    // Only the lettered band, rows 0..95, is worth enlarging.
    IndexedImage band(sheet.width, 96, 255);
    band.palette = sheet.palette;
    for (int y = 0; y < band.height; ++y)
        for (int x = 0; x < band.width; ++x)
            band.at(x, y) = sheet.at(x, y);
    std::vector<uint8_t> rgb = enlarge(band, kSheetScale);
    int w = band.width * kSheetScale, h = band.height * kSheetScale;
    outlineCuts(rgb, w, h, kSheetScale);
    bool ok = writePng(dir + "/pismo-cuts.png", w, h, rgb);
    // The call stands before && so that this picture is still written when an earlier one failed.
    ok = writePng(dir + "/pismo.png", sheet.width, sheet.height, enlarge(sheet, 1)) && ok;
    ok = writePng(dir + "/tdata-4x.png", portrait.width * 4, portrait.height * 4, enlarge(portrait, 4)) && ok;

    IndexedImage glow(80, 60, 0);
    // A grey ramp that saturates early: index 31 gives 248, and 32 upwards give 255.
    for (int i = 0; i < 256; ++i)
        glow.palette[i] = {uint8_t(std::min(255, i * 8)), uint8_t(std::min(255, i * 8)), uint8_t(std::min(255, i * 8))};
    glow.pixels = blob;
    ok = writePng(dir + "/texture-4x.png", 320, 240, enlarge(glow, 4)) && ok;
    return ok;
}
