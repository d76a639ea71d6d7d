// Cost of mixing the show's tune as the player does, a 5 ms chunk at a
// time: plain rendering, and the timed rendering the player uses, which
// also finds the frame of every change of song position. An iteration is
// one second of sound; pct_of_core is the thread's processor time for it,
// which a loaded machine does not inflate as it does the wall time.
#include <benchmark/benchmark.h>

#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "sound/position.h"
#include "sound/tune.h"

namespace {

double threadSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

// The whole tune goes by a few times over the benchmark's time: its
// busy and quiet orders alike.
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
    const double start = threadSeconds();
    for (auto _ : state) {
        for (size_t c = 0; c < chunksPerSecond; ++c)
            renderChunk(tune, chunk.data());
        benchmark::DoNotOptimize(chunk.data());
    }
    const double perSecond = (threadSeconds() - start) / double(state.iterations());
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

BENCHMARK(mixPlain)->Name("mix/plain")->Unit(benchmark::kMillisecond)->MinTime(5.0);
BENCHMARK(mixTimed)->Name("mix/timed")->Unit(benchmark::kMillisecond)->MinTime(5.0);
