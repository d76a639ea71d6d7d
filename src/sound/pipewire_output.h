#pragma once
// PipeWire's own playback stream. Its process callback runs in PipeWire's
// real-time data thread, once a graph cycle, and only copies from the
// player's ring (which never blocks), so the sound never waits for a thread
// of ours. The delay to the listener is the graph's own report.

#include "sound/output.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

struct pw_thread_loop;
struct pw_context;
struct pw_core;
struct pw_stream;

class PipeWireOutput final : public AudioOutput {
public:
    static constexpr uint32_t kQuantumFrames = 1024; // asked of the graph per cycle
    static constexpr int64_t kStallNanos = 500'000'000;

    // Connects to the PipeWire server and plays on its default sink. Null,
    // with `why`, when there is no server or the stream cannot start.
    static std::unique_ptr<PipeWireOutput> open(SoundTaker &taker, std::string &why);
    ~PipeWireOutput() override;

    std::string driver() const override { return "pipewire"; }
    bool lost() const override { return gone.load(std::memory_order_acquire); }
    int64_t stallNanos() const override { return kStallNanos; }

    // The data thread's and the loop's callbacks: not for anyone else.
    void process();
    void stateChanged(int state);
    void coreError(uint32_t id, int result);

private:
    explicit PipeWireOutput(SoundTaker &taker);
    bool connect(std::string &why);

    SoundTaker &taker;
    pw_thread_loop *loop = nullptr;
    pw_context *context = nullptr;
    pw_core *core = nullptr;
    pw_stream *stream = nullptr;
    struct Hooks;
    std::unique_ptr<Hooks> hooks;
    bool initialised = false;
    int state = 0; // pw_stream_state, read under the loop's lock
    std::atomic<bool> gone{false};
};
