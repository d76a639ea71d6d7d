#include "png_writer.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

#include "output_file.h"

namespace {

constexpr int kZlibLevel = 2;

// Runs libpng over rows; colour type and palette set up by `setup`.
template <class Setup>
std::string writeRows(std::FILE *file, const std::string &path, const uint8_t *rows, int stride, int height,
                      Setup setup)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return path + ": out of memory";
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return path + ": cannot write the picture";
    }
    png_init_io(png, file);
    setup(png, info);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y)
        png_write_row(png, rows + size_t(y) * stride);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return {};
}

// The picture goes to a temporary file moved into place once whole: a file
// that could not be written whole is never left, and never replaces one.
template <class Setup>
std::string writePng(const std::string &path, const uint8_t *rows, int stride, int height, Setup setup)
{
    OutputFile out;
    if (std::string why = out.open(path); !why.empty())
        return why;
    std::string why = writeRows(out.stream(), path, rows, stride, height, setup);
    if (why.empty() && std::ferror(out.stream()))
        why = out.failure();
    if (!why.empty()) {
        out.abandon();
        return why;
    }
    return out.commit();
}

} // namespace

std::string writeIndexedPng(const std::string &path, const uint8_t *pixels, int width, int height,
                            const uint32_t *colours)
{
    png_color palette[256];
    for (int i = 0; i < 256; ++i) {
        palette[i].red = (colours[i] >> 16) & 0xFF;
        palette[i].green = (colours[i] >> 8) & 0xFF;
        palette[i].blue = colours[i] & 0xFF;
    }
    return writePng(path, pixels, width, height, [&](png_structp png, png_infop info) {
        png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_set_PLTE(png, info, palette, 256);
        // A whole show is thousands of frames: zlib level 2 takes about
        // 40% less time than the default 6 for files about 5% larger. The
        // output depends only on the pixels, never on the run.
        png_set_compression_level(png, kZlibLevel);
    });
}
