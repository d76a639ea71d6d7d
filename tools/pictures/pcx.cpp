#include <algorithm>

#include "image.h"

namespace {

void put16(std::vector<uint8_t> &out, size_t at, int v)
{
    out[at] = uint8_t(v & 0xFF);
    out[at + 1] = uint8_t(v >> 8);
}

// One row as packets: a run byte 0xC0|n and its value for repeats (n <= 63)
// and for every value of 192 or more, which cannot stand alone; a plain byte
// otherwise. Runs never continue into the next row.
void encodeRow(std::vector<uint8_t> &out, const uint8_t *row, int width)
{
    int x = 0;
    while (x < width) {
        uint8_t v = row[x];
        int n = 1;
        while (x + n < width && n < 63 && row[x + n] == v)
            ++n;
        if (n > 1 || v >= 0xC0) {
            out.push_back(uint8_t(0xC0 | n));
            out.push_back(v);
        } else {
            out.push_back(v);
        }
        x += n;
    }
}

} // namespace

std::vector<uint8_t> encodePcx(const IndexedImage &img)
{
    std::vector<uint8_t> out(128, 0);
    out[0] = 10; // manufacturer
    out[1] = 5;  // version: 256-colour palette at the end
    out[2] = 1;  // run-length encoding
    out[3] = 8;  // bits per pixel
    put16(out, 4, 0);
    put16(out, 6, 0);
    put16(out, 8, img.width - 1);
    put16(out, 10, img.height - 1);
    out[65] = 1; // colour planes
    put16(out, 66, img.width); // bytes per line (even for both pictures)
    put16(out, 68, 1);         // palette information: colour
    for (int y = 0; y < img.height; ++y)
        encodeRow(out, &img.pixels[size_t(y) * img.width], img.width);
    out.push_back(12); // 256-colour palette marker
    for (const Rgb &c : img.palette) {
        out.push_back(c.r);
        out.push_back(c.g);
        out.push_back(c.b);
    }
    return out;
}

bool decodePcx(const std::vector<uint8_t> &file, IndexedImage &img)
{
    if (file.size() < 128 + 769 || file[file.size() - 769] != 12)
        return false;
    img.width = (file[8] | file[9] << 8) + 1;
    img.height = (file[10] | file[11] << 8) + 1;
    img.pixels.assign(size_t(img.width) * img.height, 0);
    const size_t end = file.size() - 769;
    size_t in = 128, p = 0;
    while (p < img.pixels.size()) {
        if (in >= end)
            return false;
        uint8_t b = file[in++];
        size_t n = 1;
        if (b >= 0xC0) {
            if (in >= end)
                return false;
            n = b & 63;
            b = file[in++];
        }
        if (n > img.pixels.size() - p)
            return false;
        std::fill_n(img.pixels.begin() + long(p), n, b);
        p += n;
    }
    for (size_t i = 0; i < 256; ++i)
        img.palette[i] = {file[end + 1 + 3 * i], file[end + 2 + 3 * i], file[end + 3 + 3 * i]};
    return in == end;
}
