#pragma once
// What each fuzzer does with one input. The fuzzers (built with libFuzzer
// under -DKORV_FUZZ=ON) call these; the normal test build runs every seed
// and every input that ever found a fault through them again.

#include <cstddef>
#include <cstdint>

namespace fuzz {

// The PCX decoder: the first three bytes choose the pixel limit (negative
// ones and ones past its 16-bit counter included), the rest is the file.
void pcx(const uint8_t *data, size_t size);
// The XM structure check over the input as a whole file.
void xmStructure(const uint8_t *data, size_t size);
// The input as a tune: checked, loaded, started as the player starts it,
// rendered a frame's worth at a time for a few seconds with the song
// position read after each frame and fed to the part sequence, as the
// driver does; the capture's look-ahead for an order's start too.
void load(const uint8_t *data, size_t size);
// The capture's command line: arguments separated by NUL bytes.
void captureOptions(const uint8_t *data, size_t size);

struct Harness {
    const char *name; // also the name of its seed and regression folders
    void (*run)(const uint8_t *, size_t);
};
inline constexpr Harness kHarnesses[] = {
    {"pcx", pcx},
    {"xmstructure", xmStructure},
    {"load", load},
    {"options", captureOptions},
};

} // namespace fuzz
