#pragma once
// Writes 8-bit palettised PNGs (colour type 3) with all 256 colours. The
// picture data is compressed with libdeflate, several times faster than
// zlib at the same size; the bytes depend only on the picture.

#include <cstdint>
#include <string>
#include <vector>

#include "capture/status.h"

struct libdeflate_compressor;

// Keeps its compressor and buffers from one picture to the next: one per
// thread.
class IndexedPngWriter {
public:
    IndexedPngWriter();
    ~IndexedPngWriter();
    IndexedPngWriter(const IndexedPngWriter &) = delete;
    IndexedPngWriter &operator=(const IndexedPngWriter &) = delete;

    // pixels: width*height palette indices, row-major; colours: 256 entries
    // 0x00RRGGBB. On failure the file named is left as it was (see
    // OutputFile).
    Status write(const std::string &path, const uint8_t *pixels, int width, int height, const uint32_t *colours);

private:
    libdeflate_compressor *compressor; // null if it could not be made
    std::vector<uint8_t> rows; // each row behind its filter byte
    std::vector<uint8_t> file; // the whole PNG
};

// One picture with a writer of its own.
Status writeIndexedPng(const std::string &path, const uint8_t *pixels, int width, int height,
                       const uint32_t *colours);
