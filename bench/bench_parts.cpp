// Cost of the show's own work: one frame of each part, and the start-up
// work (constructors and palettes). Each part's frame should stay under 2%
// of its frame period (0.5 ms for the 25 ms parts).
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

#include "show/eff1.h"
#include "show/eff2.h"
#include "show/eff3.h"
#include "show/eff4.h"
#include "show/pictures.h"
#include "show/embedded.h"
#include "show/parts.h"

namespace {

void decodeSheet()
{
    decodeLetteringSheet();
}

// Also reports the time of a frame as a share of the part's frame period.
template <class Effect, int Part>
void playFrames(benchmark::State &state)
{
    decodeSheet();
    auto effect = std::make_unique<Effect>();
    effect->genpal();
    Surface surface(320, 200, Format(8));
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        effect->setsurface(&surface);
        effect->play();
        surface.unlock();
        surface.clear();
    }
    const double perFrame =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / double(state.iterations());
    state.SetItemsProcessed(state.iterations());
    state.counters["pct_of_period"] = 100.0 * perFrame / kParts[Part].period;
}

template <class Effect>
void startUp(benchmark::State &state)
{
    decodeSheet();
    for (auto _ : state) {
        auto effect = std::make_unique<Effect>();
        effect->genpal();
        benchmark::DoNotOptimize(effect->palette.data());
    }
}

} // namespace

BENCHMARK_TEMPLATE(playFrames, eff1, 0)->Name("play/1-fire");
BENCHMARK_TEMPLATE(playFrames, eff2, 1)->Name("play/2-shaded");
BENCHMARK_TEMPLATE(playFrames, eff3, 2)->Name("play/3-cube");
BENCHMARK_TEMPLATE(playFrames, eff4, 3)->Name("play/4-plasma");
BENCHMARK_TEMPLATE(startUp, eff1)->Name("startup/1-fire")->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(startUp, eff2)->Name("startup/2-shaded")->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(startUp, eff3)->Name("startup/3-cube")->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(startUp, eff4)->Name("startup/4-plasma")->Unit(benchmark::kMillisecond);
