// The device delay, measured: the audio output the show's player would open
// plays a click every half second, and notes when it handed over each
// buffer and the delay it reported. The recording tells when each click was
// heard; the delay is from the hand-over of a buffer to its first frame
// being heard, and its error is that less the reported delay.
#include "delay_probe.h"

#include "clock.h"
#include "stop_flag.h"

#include "sound/output.h"

#include <chrono>
#include <thread>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int64_t kClickEvery = kSyncRate / 2;
constexpr int64_t kClickFrames = 48;
constexpr float kClickLevel = 0.5f;

// The callback only notes each hand-over here, in room taken beforehand;
// writing the log waits until the device is closed. Printing from the
// callback would hold up the audio thread on the file.
struct Probe final : SoundTaker {
    std::vector<HandOver> handOvers;
    int64_t handed = 0;

    void take(float *out, size_t frames, int64_t nanos, int64_t delay) override
    {
        for (size_t i = 0; i < frames; ++i) {
            const int64_t f = handed + int64_t(i);
            const float v = (f % kClickEvery) < kClickFrames && f >= kClickEvery ? kClickLevel : 0.0f;
            out[2 * i] = out[2 * i + 1] = v;
        }
        if (handOvers.size() < handOvers.capacity())
            handOvers.push_back({nanos, handed, int64_t(frames), delay});
        handed += int64_t(frames);
    }
};

} // namespace

int playClicks(int seconds, FILE *log)
{
    Probe probe;
    // A buffer every 5 ms at the least, with room to spare.
    probe.handOvers.reserve(size_t(seconds) * 400 + 64);
    std::string why;
    std::unique_ptr<AudioOutput> output = openAudioOutput(probe, why);
    if (!output) {
        std::fprintf(stderr, "no audio output: %s\n", why.c_str());
        return 1;
    }
    std::fprintf(stderr, "probing %s\n", output->driver().c_str());
    for (int i = 0; i < seconds * 100 && !stopRequested().load(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    output.reset();
    // H: the moment of the hand-over, the buffer's first frame, its frames,
    // the delay reported.
    for (const HandOver &h : probe.handOvers)
        std::fprintf(log, "H %lld %lld %lld %lld\n", (long long)h.atNs, (long long)h.firstFrame, (long long)h.frames,
                     (long long)h.reportedDelay);
    return probe.handOvers.empty() ? 1 : 0;
}

std::vector<HandOver> readHandOvers(const std::string &log)
{
    std::vector<HandOver> out;
    std::istringstream in(log);
    std::string line;
    while (std::getline(in, line)) {
        long long at = 0, first = 0, frames = 0, delay = 0;
        if (std::sscanf(line.c_str(), "H %lld %lld %lld %lld", &at, &first, &frames, &delay) >= 3)
            out.push_back({at, first, frames, delay});
    }
    return out;
}

std::vector<int64_t> clickOnsets(const std::vector<float> &recording)
{
    std::vector<int64_t> onsets;
    const int64_t frames = int64_t(recording.size() / kSyncChannels);
    for (int64_t f = 0; f < frames; ++f) {
        if (recording[size_t(f) * kSyncChannels] > kClickLevel / 2) {
            onsets.push_back(f);
            f += kClickEvery / 2; // past this click
        }
    }
    return onsets;
}

int64_t clickFrame(int index)
{
    return kClickEvery * (index + 1);
}
