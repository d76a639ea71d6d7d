// Cost of the show's own work: one frame of each part through the frame
// driver (play, the copy to the screen, the clear), and the start-up work
// (the effect's constructor, the lettering sheet and the palette). Each
// part's frame should stay under 2% of its frame period (0.5 ms for the
// 25 ms parts).
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

#include "show/part_alone.h"

namespace {

// Also reports the time of a frame as a share of the part's frame period.
void playFrames(benchmark::State &state, int part)
{
    auto alone = std::make_unique<PartAlone>(part);
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        if (!alone->next()) {
            // The last part stops at its frame cap: start it again.
            state.PauseTiming();
            alone = std::make_unique<PartAlone>(part);
            state.ResumeTiming();
            alone->next();
        }
        benchmark::DoNotOptimize(alone->pixels());
    }
    const double perFrame =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / double(state.iterations());
    state.SetItemsProcessed(state.iterations());
    state.counters["pct_of_period"] = 100.0 * perFrame / kParts[part].period;
}

void startUp(benchmark::State &state, int part)
{
    for (auto _ : state) {
        auto alone = std::make_unique<PartAlone>(part);
        benchmark::DoNotOptimize(alone->colours());
    }
}

} // namespace

BENCHMARK_CAPTURE(playFrames, fire, 0)->Name("play/1-fire");
BENCHMARK_CAPTURE(playFrames, shaded, 1)->Name("play/2-shaded");
BENCHMARK_CAPTURE(playFrames, cube, 2)->Name("play/3-cube");
BENCHMARK_CAPTURE(playFrames, plasma, 3)->Name("play/4-plasma");
BENCHMARK_CAPTURE(startUp, fire, 0)->Name("startup/1-fire")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(startUp, shaded, 1)->Name("startup/2-shaded")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(startUp, cube, 2)->Name("startup/3-cube")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(startUp, plasma, 3)->Name("startup/4-plasma")->Unit(benchmark::kMillisecond);
