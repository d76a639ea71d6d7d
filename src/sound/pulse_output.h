#pragma once
// PulseAudio's own playback stream, through libpulse's threaded main loop.
// The server keeps a tenth of a second of sound buffered, which it asks for
// a device buffer at a time, so a client thread held off the processor for
// a while costs nothing heard. The delay to the listener comes from the
// server's raw timing replies (what it has read of the stream, less its
// sink's latency, at the reply's moment): libpulse's interpolation smooths
// a sink's latency, which steps by a whole block on timer-driven sinks, by
// half a block on average.

#include "sound/output.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

struct pa_context;
struct pa_stream;
struct pa_threaded_mainloop;

class PulseOutput final : public AudioOutput {
public:
    static constexpr uint32_t kBufferedMs = 100; // kept in the server
    static constexpr uint32_t kRequestFrames = 2048; // asked for at a time
    static constexpr int64_t kStallNanos = 500'000'000;

    // Connects to the server (never starting one). Null, with `why`, when
    // none answers.
    static std::unique_ptr<PulseOutput> connect(std::string &why);
    ~PulseOutput() override;

    // The name the server gives itself ("pulseaudio", or one that says it
    // runs on PipeWire).
    const std::string &server() const { return serverName; }
    // Starts the stream; from now on it takes sound from `taker`.
    bool play(SoundTaker &taker, std::string &why);

    std::string driver() const override { return "pulseaudio"; }
    bool lost() const override { return gone.load(std::memory_order_acquire); }
    int64_t stallNanos() const override { return kStallNanos; }

private:
    PulseOutput() = default;
    static void contextChanged(pa_context *context, void *self);
    static void streamChanged(pa_stream *stream, void *self);
    static void serverInfo(pa_context *context, const struct pa_server_info *info, void *self);
    static void writable(pa_stream *stream, size_t bytes, void *self);
    static void timed(pa_stream *stream, int success, void *self);
    void fill(size_t bytes);
    int64_t delayOf(int64_t frame, int64_t now) const;

    pa_threaded_mainloop *loop = nullptr;
    pa_context *context = nullptr;
    pa_stream *stream = nullptr;
    SoundTaker *taker = nullptr;
    std::string serverName;
    // The loop's thread only. Frames written so far; when the stream's
    // frame 0 was heard, by each of the latest timing replies (their median
    // is the estimate: a reply delayed on its way home is an outlier).
    int64_t written = 0;
    static constexpr size_t kReplies = 9;
    std::array<int64_t, kReplies> zeroHeard{};
    size_t replies = 0;
    int64_t askedAt = 0;
    bool asking = false;
    std::atomic<bool> gone{false};
};
