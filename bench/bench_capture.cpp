// The whole show captured offline from the real tune, once each: the MP4
// video, every frame as a PNG plus the WAV, and the WAV alone (the tune and
// the effects without the PNG encoding), and the flash measurement of
// --flashes with no files at all. Timed on the wall clock; the
// counter x_realtime is seconds of show per second of wall time, cpu_s the
// processor time of the process and of the ffmpeg programs it ran (user +
// system), which a busy machine disturbs less than the wall time. Goals:
// video 1 (aiming at 3), frames + WAV 60, flashes 10 (the whole show
// measured in seconds).
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>

#include "capture/show_capture.h"
#include "capture/video.h"

namespace {

namespace fs = std::filesystem;

enum class Output { Wav, FramesAndWav, Video, Flashes };

double cpuSeconds()
{
    double total = 0;
    for (int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
        rusage use{};
        getrusage(who, &use);
        for (const timeval &tv : {use.ru_utime, use.ru_stime})
            total += double(tv.tv_sec) + double(tv.tv_usec) / 1e6;
    }
    return total;
}

void captureShowOnce(benchmark::State &state, Output output)
{
    if (output == Output::Video && findOnPath("ffmpeg").empty()) {
        state.SkipWithError("ffmpeg is not installed");
        return;
    }
    const fs::path dir = fs::temp_directory_path() / ("korv-bench-capture-" + std::to_string(::getpid()));
    CaptureOptions o;
    o.module = KORV_SOURCE_DIR "/data/korvil.xm";
    if (output == Output::Video)
        o.videoPath = (dir / "show.mp4").string();
    else if (output != Output::Flashes)
        o.wavPath = (dir / "show.wav").string();
    o.flashes = output == Output::Flashes;
    if (output == Output::FramesAndWav)
        o.framesDir = (dir / "frames").string();
    double showSeconds = 0, wallSeconds = 0, cpu = 0;
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(dir);
        fs::create_directories(dir);
        state.ResumeTiming();
        const double cpuStart = cpuSeconds();
        const auto start = std::chrono::steady_clock::now();
        CaptureRun run = captureShow(o, nullptr);
        wallSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        cpu += cpuSeconds() - cpuStart;
        if (output == Output::Flashes && !run.flashes)
            run.error = "no flash findings";
        if (!run.tuneError.empty() || !run.error.empty()) {
            state.SkipWithError((run.tuneError + run.error).c_str());
            break;
        }
        showSeconds += double(run.end) / 48000.0;
    }
    fs::remove_all(dir);
    const double runs = double(state.iterations());
    state.counters["show_s"] = showSeconds / runs;
    state.counters["cpu_s"] = cpu / runs;
    state.counters["x_realtime"] = wallSeconds > 0 ? showSeconds / wallSeconds : 0.0;
}

} // namespace

BENCHMARK_CAPTURE(captureShowOnce, video, Output::Video)
    ->Name("capture/whole-show/video")
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(captureShowOnce, framesAndWav, Output::FramesAndWav)
    ->Name("capture/whole-show/frames+wav")
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(captureShowOnce, wavOnly, Output::Wav)
    ->Name("capture/whole-show/wav")
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(captureShowOnce, flashes, Output::Flashes)
    ->Name("capture/whole-show/flashes")
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);
