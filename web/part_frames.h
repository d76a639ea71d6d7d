#pragma once
// One part alone, frame after frame, from a freshly built effect, the way
// the driver runs it: used by both sides of the native/WebAssembly frame
// comparison, so the two differ only in compiler and C library.

#include <cstdint>
#include <memory>

#include "eff.h"

class PartFrames {
public:
    // Part 1..4; decodes the lettering sheet, builds the effect and its
    // palette and reseeds rand() as at program start. False if out of range.
    bool begin(int part);
    // Draws the next frame; its 64000 indices stay valid until the next call.
    const uint8_t *frame();
    const uint32_t *palette() const;

private:
    std::unique_ptr<eff> effect;
    std::unique_ptr<Surface> surface;
    std::unique_ptr<uint8_t[]> shown;
};
