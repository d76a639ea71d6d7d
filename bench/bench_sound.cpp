// Cost of mixing the show's tune as the player does, a 5 ms chunk at a
// time: plain rendering, and the timed rendering the player uses, which
// also finds the frame of every change of song position. Reported per
// second of sound, as a share of one core.
#include <benchmark/benchmark.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "sound/position.h"
#include "sound/tune.h"

namespace {

template <class RenderChunk>
void mixSecond(benchmark::State &state, RenderChunk renderChunk)
{
    Tune tune;
    if (!tune.open(std::string(KORV_SOURCE_DIR) + "/data/korvil.xm")) {
        state.SkipWithError(tune.error().c_str());
        return;
    }
    tune.setLooping(true);
    std::vector<float> chunk(2 * PositionLog::kChunkFrames);
    constexpr size_t chunksPerSecond = Tune::kRate / PositionLog::kChunkFrames;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        for (size_t c = 0; c < chunksPerSecond; ++c)
            renderChunk(tune, chunk.data());
        benchmark::DoNotOptimize(chunk.data());
    }
    const double perSecond =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / double(state.iterations());
    state.counters["pct_of_core"] = 100.0 * perSecond;
}

void mixPlain(benchmark::State &state)
{
    mixSecond(state, [](Tune &tune, float *chunk) { tune.render(chunk, PositionLog::kChunkFrames); });
}

void mixTimed(benchmark::State &state)
{
    mixSecond(state, [](Tune &tune, float *chunk) {
        std::optional<PositionChange> change;
        tune.renderTimed(chunk, PositionLog::kChunkFrames, [&change](PositionChange c) { change = c; });
        benchmark::DoNotOptimize(change);
    });
}

} // namespace

BENCHMARK(mixPlain)->Name("mix/plain")->Unit(benchmark::kMillisecond);
BENCHMARK(mixTimed)->Name("mix/timed")->Unit(benchmark::kMillisecond);
