// The device delay, measured: an SDL audio device opened as the show's
// player opens it (48 kHz stereo float, 1024-frame buffers) plays a click
// every half second, and the callback notes when it handed over each
// buffer. The recording tells when each click was heard; the delay is from
// the hand-over of a buffer to its first frame being heard.
#include "delay_probe.h"

#include "clock.h"
#include "stop_flag.h"

#include <SDL.h>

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
struct Probe {
    std::vector<HandOver> handOvers;
    int64_t handed = 0;
};

void fill(void *user, Uint8 *stream, int bytes)
{
    auto &p = *static_cast<Probe *>(user);
    auto *out = reinterpret_cast<float *>(stream);
    const int64_t frames = bytes / kFrameBytes;
    for (int64_t i = 0; i < frames; ++i) {
        const int64_t f = p.handed + i;
        const float v = (f % kClickEvery) < kClickFrames && f >= kClickEvery ? kClickLevel : 0.0f;
        out[2 * i] = out[2 * i + 1] = v;
    }
    if (p.handOvers.size() < p.handOvers.capacity())
        p.handOvers.push_back({monotonicNanos(), p.handed, frames});
    p.handed += frames;
}

} // namespace

int playClicks(int seconds, FILE *log)
{
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        std::fprintf(stderr, "no audio: %s\n", SDL_GetError());
        return 1;
    }
    Probe probe;
    // A buffer every 5 ms at the least, with room to spare.
    probe.handOvers.reserve(size_t(seconds) * 400 + 64);
    SDL_AudioSpec want{};
    want.freq = kSyncRate;
    want.format = AUDIO_F32SYS;
    want.channels = kSyncChannels;
    want.samples = 1024;
    want.callback = fill;
    want.userdata = &probe;
    SDL_AudioSpec have{};
    const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (device == 0) {
        std::fprintf(stderr, "cannot open the audio device: %s\n", SDL_GetError());
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return 1;
    }
    std::fprintf(stderr, "probing %s with %d-frame buffers\n", SDL_GetCurrentAudioDriver(), int(have.samples));
    SDL_PauseAudioDevice(device, 0);
    for (int i = 0; i < seconds * 100 && !stopRequested().load(); ++i)
        SDL_Delay(10);
    SDL_CloseAudioDevice(device);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    // H: the moment of the hand-over, the buffer's first frame, its frames.
    for (const HandOver &h : probe.handOvers)
        std::fprintf(log, "H %lld %lld %lld\n", (long long)h.atNs, (long long)h.firstFrame, (long long)h.frames);
    return probe.handOvers.empty() ? 1 : 0;
}

std::vector<HandOver> readHandOvers(const std::string &log)
{
    std::vector<HandOver> out;
    std::istringstream in(log);
    std::string line;
    while (std::getline(in, line)) {
        long long at = 0, first = 0, frames = 0;
        if (std::sscanf(line.c_str(), "H %lld %lld %lld", &at, &first, &frames) == 3)
            out.push_back({at, first, frames});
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
