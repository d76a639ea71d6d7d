// The whole show captured offline from the real tune, once, timed on the
// wall clock: every frame as a PNG plus the WAV, and the WAV alone (the
// tune and the effects without the PNG encoding). The counter x_realtime is
// seconds of show per second of wall time; the goal for frames + WAV is 20.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>

#include "capture/show_capture.h"

namespace {

namespace fs = std::filesystem;

void captureShowOnce(benchmark::State &state, bool frames)
{
    const fs::path dir = fs::temp_directory_path() / ("korv-bench-capture-" + std::to_string(::getpid()));
    CaptureOptions o;
    o.module = KORV_SOURCE_DIR "/data/korvil.xm";
    o.wavPath = (dir / "show.wav").string();
    if (frames)
        o.framesDir = (dir / "frames").string();
    double showSeconds = 0, wallSeconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(dir);
        fs::create_directories(dir);
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        const CaptureRun run = captureShow(o, nullptr);
        wallSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!run.tuneError.empty() || !run.error.empty()) {
            state.SkipWithError((run.tuneError + run.error).c_str());
            break;
        }
        showSeconds += double(run.end) / 48000.0;
    }
    fs::remove_all(dir);
    state.counters["show_s"] = showSeconds / double(state.iterations());
    state.counters["x_realtime"] = wallSeconds > 0 ? showSeconds / wallSeconds : 0.0;
}

} // namespace

BENCHMARK_CAPTURE(captureShowOnce, frames_and_wav, true)
    ->Name("capture/whole-show/frames+wav")
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(captureShowOnce, wav_only, false)
    ->Name("capture/whole-show/wav")
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);
