#pragma once
// Where the player's sound goes: an audio output that takes it, on a thread
// of its own, from the SoundTaker it was opened for. The outputs: PipeWire's
// and PulseAudio's own streams, or SDL's audio for every other driver.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

// What every output hands over: 48 kHz float stereo, interleaved.
inline constexpr size_t kOutputFrameBytes = 2 * sizeof(float);

// The steady clock in nanoseconds: the clock hand-overs are stamped by.
inline int64_t steadyNanos()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

class SoundTaker {
public:
    // Fills `stereo` with `frames` frames of 48 kHz float stereo. The first
    // of them reaches the listener `delay` frames after `nanos` (steady
    // clock): the output's own delay, without the listener's offset.
    // Called from the output's thread; never blocks.
    virtual void take(float *stereo, size_t frames, int64_t nanos, int64_t delay) = 0;

protected:
    ~SoundTaker() = default;
};

class AudioOutput {
public:
    virtual ~AudioOutput() = default;
    // The driver, as the listener would ask for it: "pipewire",
    // "pulseaudio", or SDL's name for its driver.
    virtual std::string driver() const = 0;
    // True once the output is gone for good (its server went away): it
    // takes no more sound.
    virtual bool lost() const = 0;
    // An output that has taken nothing for this long has stalled, and the
    // clock takes the sound until it calls again.
    virtual int64_t stallNanos() const = 0;
};

// The stream as volume mixers list it.
inline constexpr const char *kStreamApplication = "Korviltane";
inline constexpr const char *kStreamName = "Music";

// Opens the output the listener's system plays on: the driver SDL_AUDIODRIVER
// names, else the sound server that runs (PipeWire, then PulseAudio), else
// SDL's first driver that opens. Null, with `why`, when none does.
std::unique_ptr<AudioOutput> openAudioOutput(SoundTaker &taker, std::string &why);

// The order outputs are tried in.
enum class OutputKind { PipeWire, Pulse, Sdl };
struct OutputPlan {
    OutputKind order[3];
    size_t count;
};
// `requested` is SDL_AUDIODRIVER's value (empty when unset); `server` is
// the name a running PulseAudio-protocol server gives itself, empty when
// none answers. A PipeWire server answers that protocol too, and is then
// played on through its own.
OutputPlan planOutputs(std::string_view requested, std::string_view server);
