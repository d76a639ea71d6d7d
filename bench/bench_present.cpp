// The frame's way to the screen, without a display: the surface copied into
// the console's conversion (8-bit indices through the palette to 0x00RRGGBB),
// and the whole presentation (copy, conversion, texture upload, render) on
// SDL's dummy video driver, which draws into memory.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "window/window_console.h"

namespace {

const Area kWhole(0, 0, kScreenWidth, kScreenHeight);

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
    for (int i = 0; i < kScreenBytes; ++i)
        pixels[i] = uint8_t(i * 7 + i / kScreenWidth);
    surface.unlock();
}

// Receives frames the way the console does, into its own 32-bit frame.
struct ConvertingReceiver : BaseSurface {
    std::vector<uint32_t> frame = std::vector<uint32_t>(kScreenBytes);
    void receive(const IndexedPicture &from, const Area &src, const Area &dst) override
    {
        convertIndexedFrame(from, from.colours, src, dst, frame.data(), kScreenWidth, kScreenHeight);
    }
};

void convertFrame(benchmark::State &state)
{
    Surface surface(kScreenWidth, kScreenHeight, Format(8));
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
    Surface surface(kScreenWidth, kScreenHeight, Format(8));
    fillFrame(surface);
    WindowConsole console;
    try {
        console.open("bench", kScreenWidth, kScreenHeight, Format(8), 0);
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
