#pragma once
// The real-time player: a thread that mixes the playing tune ahead into a
// ring of sound, and an output that takes it away at 48 kHz: an audio
// output (sound/output.h, its thread drains the ring), or, when there is
// none or it is lost or stalls while playing, the clock, which drains the
// ring silently so that the tune still keeps time. The song position heard
// now is read without locks from any thread, to the frame.

#include "sound/handover.h"
#include "sound/output.h"
#include "sound/position.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

class Tune;

class Player final : private SoundTaker {
public:
    enum class Output { Automatic, Silent };

    static constexpr size_t kAheadChunks = 48;  // 240 ms mixed ahead of the output
    // And as far again as a listener who wants the picture ahead of the
    // sound asks for (a negative offset, down to -kOffsetLimitMs).
    static constexpr size_t kLeadChunks = 200;
    static constexpr size_t kRingChunks = kAheadChunks + kLeadChunks;
    static constexpr size_t kRingFrames = kRingChunks * PositionLog::kChunkFrames;

    Player() = default;
    ~Player() { close(); }
    Player(const Player &) = delete;
    Player &operator=(const Player &) = delete;

    // What the listener adds to the device's own delay (see output_delay.h);
    // applies to the next open.
    void setListenerOffset(std::chrono::milliseconds offset) { listenerOffset = offset; }

    // Opens the output. Automatic tries the audio outputs (openAudioOutput)
    // and falls back to the silent output; `notice` then says why (else it
    // is empty).
    // Gives false only if no output at all can start, with `error` saying why.
    bool open(Output output, std::string &notice, std::string &error);
    bool silent() const { return !output; }
    // The audio output's driver ("pipewire", "pulseaudio", SDL's name);
    // empty when silent.
    std::string driver() const { return output ? output->driver() : std::string(); }
    // True while the clock, not an audio device, takes the sound: always
    // for the silent output, and after a device was lost or stalled.
    bool clockDriven() const { return turn.holder() == OutputTurn::Side::Clock; }

    // The mixing thread: a round every `period`, until stopThread.
    bool startThread(std::chrono::milliseconds period, std::string &error);
    bool threadRunning() const { return thread.joinable(); }
    void stopThread();

    // Plays `tune` (already rewound and set to loop or not) from its current
    // position; the player renders it until stop. The caller keeps it alive.
    void play(Tune *tune);
    // Stops the tune at once and drops the sound mixed ahead.
    void stop();

    // The position of the sound being heard now. Lock-free. It never goes
    // back while a tune plays.
    TunePosition heard() const;
    // The position of the sound to be heard `ahead` from now, the output
    // playing on: what a picture that takes that long to reach the screen
    // goes with. Lock-free; beyond the sound mixed so far, where that ends.
    TunePosition heardAhead(std::chrono::nanoseconds ahead) const;
    // The stream frame being heard now (see heardFrame in handover.h).
    uint64_t heardFrameNow() const;
    // Frames the output has taken so far (played, or being played).
    uint64_t framesTaken() const { return taken.load(std::memory_order_acquire); }
    // Frames mixed so far, taken or not.
    uint64_t framesMixed() const { return mixed.load(std::memory_order_acquire); }

    // Stops the thread and the tune and closes the output.
    void close();

private:
    void take(float *stereo, size_t frames, int64_t nanos, int64_t delay) override;
    void watchDevice(std::chrono::steady_clock::time_point now);
    void handToClock(std::chrono::steady_clock::time_point now);
    void drainByClock(std::chrono::steady_clock::time_point now);
    void mixAhead();
    void run(std::chrono::milliseconds period);
    void dropMixedAhead();
    void takeTurnWhileStopped();
    uint64_t mixAheadFrames() const;

    // Ring: frames [taken, mixed) are mixed and not yet taken. The mixing
    // thread writes, the output reads; `mixed` always falls on a chunk start.
    float ring[2 * kRingFrames] = {};
    std::atomic<uint64_t> mixed{0};
    std::atomic<uint64_t> taken{0};

    PositionLog positions;
    HandoverRecord handover;                 // the output's latest hand-over
    mutable std::atomic<uint64_t> latestHeard{0};  // keeps the heard frame from going back

    std::chrono::milliseconds listenerOffset{0};
    int64_t offsetFrames = 0;          // the listener's offset, as of the open
    int64_t clockLag = 0;              // clock output: frames between those taken and the one heard
    OutputTurn turn;                   // the output or the clock takes the sound
    std::unique_ptr<AudioOutput> output; // null when silent

    std::mutex mutex;                  // held by the mixing round and by control calls, never by the callback
    std::condition_variable wake;
    bool quit = false;
    bool kick = false;                 // a new tune: mix at once rather than after the sleep
    std::thread thread;
    Tune *tune = nullptr;
    std::chrono::steady_clock::time_point clockMark;  // clock output: last drain
    uint64_t clockRemainder = 0;                      // clock output: nanosecond-frames carried
};
