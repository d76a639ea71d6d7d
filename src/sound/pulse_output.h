#pragma once
// PulseAudio's own playback stream, through libpulse's threaded main loop.
// The server keeps a tenth of a second of sound buffered, which it asks for
// a device buffer at a time, so a client thread held off the processor for
// a while costs nothing heard; the delay to the listener is the server's
// own latency report for the stream.

#include "sound/output.h"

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
    static constexpr uint32_t kRequestFrames = 1024; // asked for at a time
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
    void fill(size_t bytes);

    pa_threaded_mainloop *loop = nullptr;
    pa_context *context = nullptr;
    pa_stream *stream = nullptr;
    SoundTaker *taker = nullptr;
    std::string serverName;
    std::atomic<bool> gone{false};
};
