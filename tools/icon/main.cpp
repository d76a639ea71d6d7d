// korviltane-icon FRAME.png X,Y,W,H OUT.png WIDTHxHEIGHT
//
// Cuts the rectangle X,Y,W,H out of a frame of the show (a PNG written by
// korviltane-capture --frames) and resamples it to WIDTHxHEIGHT as an RGB
// PNG: the program's icons and its screenshot. Each output pixel is the
// exact area-weighted mean of the source pixels under it, in integers, so
// the same frame gives the same pixels everywhere.

#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Image {
    int width = 0, height = 0;
    std::vector<png_byte> rgb; // 3 bytes a pixel, rows top to bottom
};

struct Rect {
    int x, y, w, h;
};

bool readPng(const char *path, Image &img)
{
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path))
        return false;
    png.format = PNG_FORMAT_RGB;
    img.width = int(png.width);
    img.height = int(png.height);
    img.rgb.resize(PNG_IMAGE_SIZE(png));
    return png_image_finish_read(&png, nullptr, img.rgb.data(), 0, nullptr) != 0;
}

bool writePng(const char *path, const Image &img)
{
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    png.width = png_uint_32(img.width);
    png.height = png_uint_32(img.height);
    png.format = PNG_FORMAT_RGB;
    return png_image_write_to_file(&png, path, 0, img.rgb.data(), 0, nullptr) != 0;
}

// How much of source cell s (of `in` cells) lies under output cell o (of
// `out` cells), with both spans measured in units of 1/(in*out) of the
// whole: cell s spans [s*out, (s+1)*out), cell o spans [o*in, (o+1)*in).
// The weights of one output cell sum to `in`.
long overlap(int s, int o, int in, int out)
{
    const long lo = std::max(long(s) * out, long(o) * in);
    const long hi = std::min(long(s + 1) * out, long(o + 1) * in);
    return hi > lo ? hi - lo : 0;
}

Image resample(const Image &src, Rect r, int width, int height)
{
    Image dst{width, height, std::vector<png_byte>(size_t(width) * height * 3)};
    const long total = long(r.w) * r.h;
    for (int oy = 0; oy < height; ++oy)
        for (int ox = 0; ox < width; ++ox) {
            long sum[3] = {0, 0, 0};
            // Only the source cells that can overlap this output cell.
            const int sy0 = int(long(oy) * r.h / height), sy1 = int((long(oy + 1) * r.h + height - 1) / height);
            const int sx0 = int(long(ox) * r.w / width), sx1 = int((long(ox + 1) * r.w + width - 1) / width);
            for (int sy = sy0; sy < sy1; ++sy) {
                const long wy = overlap(sy, oy, r.h, height);
                for (int sx = sx0; sx < sx1; ++sx) {
                    const long w = wy * overlap(sx, ox, r.w, width);
                    const png_byte *p = &src.rgb[(size_t(r.y + sy) * src.width + r.x + sx) * 3];
                    for (int c = 0; c < 3; ++c)
                        sum[c] += w * p[c];
                }
            }
            png_byte *q = &dst.rgb[(size_t(oy) * width + ox) * 3];
            for (int c = 0; c < 3; ++c)
                q[c] = png_byte((sum[c] + total / 2) / total);
        }
    return dst;
}

int usage()
{
    std::fputs("usage: korviltane-icon FRAME.png X,Y,W,H OUT.png WIDTHxHEIGHT\n", stderr);
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 5)
        return usage();
    Rect r{};
    int width = 0, height = 0;
    char end = 0;
    if (std::sscanf(argv[2], "%d,%d,%d,%d%c", &r.x, &r.y, &r.w, &r.h, &end) != 4 ||
        std::sscanf(argv[4], "%dx%d%c", &width, &height, &end) != 2)
        return usage();
    Image frame;
    if (!readPng(argv[1], frame)) {
        std::fprintf(stderr, "korviltane-icon: cannot read %s\n", argv[1]);
        return 1;
    }
    if (r.x < 0 || r.y < 0 || r.w < 1 || r.h < 1 || r.x + r.w > frame.width || r.y + r.h > frame.height ||
        width < 1 || height < 1 || width > 4096 || height > 4096) {
        std::fprintf(stderr, "korviltane-icon: %s or %s does not fit the %dx%d frame\n", argv[2], argv[4],
                     frame.width, frame.height);
        return 2;
    }
    if (!writePng(argv[3], resample(frame, r, width, height))) {
        std::fprintf(stderr, "korviltane-icon: cannot write %s\n", argv[3]);
        return 1;
    }
    return 0;
}
