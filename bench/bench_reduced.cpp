// Cost of the reduced-flashing mode: one frame of each part through the
// frame driver with the mode on (play, the flash guard's check at both
// viewing assumptions and any dimming or holding, the copy to the screen,
// the clear), to set against play/N-name, the same frames without it. The
// part runs on from where the last iteration left it, so the calm frames
// and the flashing stretches (the cube's) come in their own proportion;
// worst_ms is the slowest single frame, pct_of_period the mean as a share
// of the part's frame period. Goal: every frame, the worst included, well
// within its period.
#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <memory>

#include "show/part_alone.h"

namespace {

// This thread's processor time: a frame's own cost, whatever else the
// machine is doing.
double threadSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

void reducedFrames(benchmark::State &state, int part)
{
    auto alone = std::make_unique<PartAlone>(part, true);
    double worst = 0, total = 0;
    for (auto _ : state) {
        const double start = threadSeconds();
        if (!alone->next()) {
            state.PauseTiming();
            alone = std::make_unique<PartAlone>(part, true);
            state.ResumeTiming();
            alone->next();
        }
        benchmark::DoNotOptimize(alone->pixels());
        const double took = threadSeconds() - start;
        worst = std::max(worst, took);
        total += took;
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["worst_ms"] = worst * 1000.0;
    state.counters["pct_of_period"] = 100.0 * total / double(state.iterations()) / kParts[part].period;
}

} // namespace

// The cube over its first 1100 frames: both of its passes through the eye.
BENCHMARK_CAPTURE(reducedFrames, fire, 0)->Name("reduced/1-fire")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(reducedFrames, shaded, 1)->Name("reduced/2-shaded")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(reducedFrames, cube, 2)->Name("reduced/3-cube")->Iterations(1100)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(reducedFrames, plasma, 3)->Name("reduced/4-plasma")->Unit(benchmark::kMicrosecond);
