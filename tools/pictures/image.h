#pragma once
// Shared pieces of the picture generator: an 8-bit indexed image with its
// palette, the files it becomes, and the three pictures' makers.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct Rgb {
    uint8_t r = 0, g = 0, b = 0;
};

struct IndexedImage {
    int width = 0, height = 0;
    std::vector<uint8_t> pixels; // row-major palette indices
    std::array<Rgb, 256> palette{};

    IndexedImage(int w, int h, uint8_t fill) : width(w), height(h), pixels(size_t(w) * h, fill) {}
    uint8_t &at(int x, int y) { return pixels[size_t(y) * width + x]; }
    uint8_t at(int x, int y) const { return pixels[size_t(y) * width + x]; }
};

// A rectangle by its inclusive corners.
struct Rect {
    int x1, y1, x2, y2;
};

// PCX (version 5, 8 bits, one plane, run-length) of the whole image.
std::vector<uint8_t> encodePcx(const IndexedImage &img);
// Reads such a file back; false if its data does not fill the picture and
// end exactly at the palette marker.
bool decodePcx(const std::vector<uint8_t> &file, IndexedImage &img);

// The lettering sheet; fails (message, empty result) if a word does not fit
// its place or a cut rectangle would slice one.
bool makeLettering(const std::string &fontPath, IndexedImage &sheet);
// The rectangles the effects cut out of the sheet, with their owner's name.
struct CutRect {
    const char *part;
    Rect r;
};
std::vector<CutRect> cutRectangles();

// The 128x128 portrait; fails if its palette ends up too small.
bool makePortrait(IndexedImage &portrait);

// The 80x60 blob sprite, values 0..30.
std::vector<uint8_t> makeBlob();

// Preview PNGs (RGB): the sheet scaled up with every cut rectangle outlined,
// the portrait enlarged 4x, the blob enlarged 4x.
bool writePreviews(const std::string &dir, const IndexedImage &sheet, const IndexedImage &portrait,
                   const std::vector<uint8_t> &blob);
bool writePng(const std::string &path, int w, int h, const std::vector<uint8_t> &rgb);
