// The frame's way to the screen, without a display: the surface copied into
// the console's conversion (8-bit indices through the palette to 0x00RRGGBB),
// and the whole presentation (copy, conversion, texture upload, render) on
// SDL's dummy video driver, which draws into memory.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "console/console.h"

namespace {

const Area kWhole(0, 0, 320, 200);

// A frame with every index in use and a palette of distinct colours.
void fillFrame(Surface &surface)
{
    Palette palette;
    uint32_t *p = palette.lock();
    for (uint32_t i = 0; i < 256; ++i)
        p[i] = i * 0x010203u & 0xFFFFFFu;
    palette.unlock();
    surface.palette(palette);
    auto *pixels = static_cast<uint8_t *>(surface.lock());
    for (int i = 0; i < 320 * 200; ++i)
        pixels[i] = uint8_t(i * 7 + i / 320);
    surface.unlock();
}

// Receives frames the way the console does, into its own 32-bit frame.
struct ConvertingReceiver : BaseSurface {
    std::vector<uint32_t> frame = std::vector<uint32_t>(320 * 200);
    void receive(const uint8_t *pixels, int pitch, const uint32_t *colours, const Area &src,
                 const Area &dst) override
    {
        convertIndexedFrame(pixels, pitch, colours, src, dst, frame.data(), 320, 200);
    }
};

void convertFrame(benchmark::State &state)
{
    Surface surface(320, 200, Format(8));
    fillFrame(surface);
    ConvertingReceiver screen;
    for (auto _ : state) {
        surface.copy(screen, kWhole, kWhole);
        benchmark::DoNotOptimize(screen.frame.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}

void presentFrame(benchmark::State &state)
{
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    Surface surface(320, 200, Format(8));
    fillFrame(surface);
    Console console;
    try {
        console.open("bench", 320, 200, Format(8), 0);
    } catch (const Error &e) {
        state.SkipWithError(e.message());
        return;
    }
    for (auto _ : state) {
        surface.copy(console, kWhole, kWhole);
        console.update();
    }
    state.SetItemsProcessed(state.iterations());
    console.close();
}

} // namespace

BENCHMARK(convertFrame)->Name("present/convert");
BENCHMARK(presentFrame)->Name("present/sdl-dummy");
