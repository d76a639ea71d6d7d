#pragma once
// The real-time player: a thread that mixes the playing tune ahead into a
// ring of sound, and an output that takes it away at 48 kHz: the default
// audio device (its callback drains the ring), or, when there is none, a
// silent output that drains it by the clock so the tune still keeps time.
// The song position heard now is read without locks from any thread.

#include "sound/position.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

class Tune;

class Player {
public:
    enum class Output { Automatic, Silent };

    static constexpr size_t kRingChunks = 48;  // 240 ms mixed ahead at most
    static constexpr size_t kRingFrames = kRingChunks * PositionLog::kChunkFrames;
    static constexpr uint32_t kDeviceFrames = 1024;  // asked of the audio device per callback

    Player() = default;
    ~Player() { close(); }
    Player(const Player &) = delete;
    Player &operator=(const Player &) = delete;

    // Opens the output. Automatic tries the default audio device and falls
    // back to the silent output; `notice` then says why (else it is empty).
    // Gives false only if no output at all can start, with `error` saying why.
    bool open(Output output, std::string &notice, std::string &error);
    bool silent() const { return silent_; }

    // The mixing thread: a round every `period`, until stopThread.
    bool startThread(std::chrono::milliseconds period, std::string &error);
    bool threadRunning() const { return thread_.joinable(); }
    void stopThread();

    // Plays `tune` (already rewound and set to loop or not) from its current
    // position; the player renders it until stop. The caller keeps it alive.
    void play(Tune *tune);
    // Stops the tune at once and drops the sound mixed ahead.
    void stop();

    // The position of the sound being heard now. Lock-free.
    TunePosition heard() const;
    // Frames the output has taken so far (played, or being played).
    uint64_t framesTaken() const { return read_.load(std::memory_order_acquire); }

    // Stops the thread and the tune and closes the output.
    void close();

private:
    bool openDevice(std::string &why);
    static void deviceCallback(void *self, uint8_t *stream, int length);
    void pull(float *stereo, size_t frames);
    void drainByClock();
    void mixAhead();
    void run(std::chrono::milliseconds period);
    void dropMixedAhead();

    // Ring: frames [read_, write_) are mixed and not yet taken. The mixing
    // thread writes, the output reads; write_ always falls on a chunk start.
    float ring_[2 * kRingFrames] = {};
    std::atomic<uint64_t> write_{0};
    std::atomic<uint64_t> read_{0};

    PositionLog log_;
    uint32_t latency_ = 0;        // frames the output holds beyond read_ before they sound
    bool silent_ = false;
    bool sdl_audio_ = false;      // the SDL audio subsystem is ours to quit
    uint32_t device_ = 0;         // SDL audio device id, 0 when silent

    std::mutex mutex_;            // held by the mixing round and by control calls
    std::condition_variable wake_;
    bool quit_ = false;
    bool kick_ = false;           // a new tune: mix at once rather than after the sleep
    std::thread thread_;
    Tune *tune_ = nullptr;
    std::chrono::steady_clock::time_point clock_;  // silent output: last drain
    uint64_t clockRemainder_ = 0;                  // silent output: nanosecond-frames carried
};
