#include "capture/png_writer.h"

#include <libdeflate.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "capture/output_file.h"

namespace {

// Measured on the show's frames (bench/README.md): level 1 is the fastest,
// about half the time of zlib's level 2.
constexpr int kDeflateLevel = 1;

constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

void putBig32(std::vector<uint8_t> &out, uint32_t v)
{
    const uint8_t b[4] = {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
    out.insert(out.end(), b, b + 4);
}

// Appends a chunk's length and type, leaving room for `size` bytes of data,
// which the caller writes at the returned offset before closeChunk.
size_t openChunk(std::vector<uint8_t> &out, const char type[4], size_t size)
{
    putBig32(out, uint32_t(size));
    out.insert(out.end(), type, type + 4);
    const size_t at = out.size();
    out.resize(at + size);
    return at;
}

// The CRC covers the type and the data.
void closeChunk(std::vector<uint8_t> &out, size_t dataAt)
{
    putBig32(out, libdeflate_crc32(0, out.data() + dataAt - 4, out.size() - dataAt + 4));
}

// The file goes to a temporary file moved into place once whole: a file
// that could not be written whole is never left, and never replaces one.
Status writeWhole(const std::string &path, const std::vector<uint8_t> &bytes)
{
    OutputFile out;
    if (Status opened = out.open(path); opened.failed())
        return opened;
    if (std::fwrite(bytes.data(), 1, bytes.size(), out.stream()) != bytes.size()) {
        Status failed = out.failure();
        out.abandon();
        return failed;
    }
    return out.commit();
}

} // namespace

IndexedPngWriter::IndexedPngWriter() : compressor(libdeflate_alloc_compressor(kDeflateLevel))
{
}

IndexedPngWriter::~IndexedPngWriter()
{
    libdeflate_free_compressor(compressor);
}

Status IndexedPngWriter::write(const std::string &path, const uint8_t *pixels, int width, int height,
                               const uint32_t *colours)
{
    if (!compressor)
        return path + ": out of memory";
    // Every row with the Sub filter (each index minus the one on its left):
    // the show's palettes are ramps, so neighbours differ by small steps,
    // and the files come out a fifth smaller than unfiltered for the same
    // compression time (bench/README.md).
    const size_t rowBytes = size_t(width) + 1;
    rows.resize(rowBytes * size_t(height));
    for (int y = 0; y < height; ++y) {
        const uint8_t *in = pixels + size_t(y) * width;
        uint8_t *out = &rows[y * rowBytes];
        out[0] = 1;
        out[1] = in[0];
        for (int x = 1; x < width; ++x) // no value carried from one step to the next: vectorised
            out[x + 1] = uint8_t(in[x] - in[x - 1]);
    }

    file.assign(kSignature, kSignature + sizeof kSignature);
    size_t at = openChunk(file, "IHDR", 13);
    const uint8_t header[13] = {uint8_t(width >> 24), uint8_t(width >> 16), uint8_t(width >> 8), uint8_t(width),
                                uint8_t(height >> 24), uint8_t(height >> 16), uint8_t(height >> 8), uint8_t(height),
                                8, 3, 0, 0, 0}; // 8 bits, palette, deflate, adaptive filters, no interlace
    std::memcpy(&file[at], header, sizeof header);
    closeChunk(file, at);

    at = openChunk(file, "PLTE", 256 * 3);
    for (int i = 0; i < 256; ++i) {
        file[at + i * 3] = uint8_t(colours[i] >> 16);
        file[at + i * 3 + 1] = uint8_t(colours[i] >> 8);
        file[at + i * 3 + 2] = uint8_t(colours[i]);
    }
    closeChunk(file, at);

    const size_t bound = libdeflate_zlib_compress_bound(compressor, rows.size());
    at = openChunk(file, "IDAT", bound);
    const size_t packed = libdeflate_zlib_compress(compressor, rows.data(), rows.size(), &file[at], bound);
    if (packed == 0)
        return path + ": cannot compress the picture";
    file.resize(at + packed);
    const uint32_t size = uint32_t(packed);
    const uint8_t length[4] = {uint8_t(size >> 24), uint8_t(size >> 16), uint8_t(size >> 8), uint8_t(size)};
    std::memcpy(&file[at - 8], length, 4);
    closeChunk(file, at);

    openChunk(file, "IEND", 0);
    closeChunk(file, file.size());
    return writeWhole(path, file);
}

Status writeIndexedPng(const std::string &path, const uint8_t *pixels, int width, int height,
                       const uint32_t *colours)
{
    IndexedPngWriter writer;
    return writer.write(path, pixels, width, height, colours);
}
