// Records what a PipeWire sink plays from its monitor ports. Each buffer
// comes with the graph cycle it was delivered in; the monitor hands on what
// the sink consumed one cycle earlier, which the analysis takes into account.
#include "record.h"

#include "clock.h"
#include "stop_flag.h"

#include <pipewire/pipewire.h>
#include <spa/param/audio/format-utils.h>

#include <cstdio>

namespace {

// Sets up a capture stream on a main loop and hands one PipewireRecording, living on
// recordPipewire()'s stack, to every callback as user data. process() takes each buffer, appends
// its samples to `audio` and a matching line to `log`, while stateChanged(), coreError() and
// checkStop() each can end the run by quitting the loop. recordPipewire() blocks in that loop, so
// teardown starts only after one of them has quit it. Losing the server after setup still returns
// 0; 1 means the stream could not be made or connected.
struct PipewireRecording {
    FILE *audio = nullptr;
    FILE *log = nullptr;
    pw_main_loop *loop = nullptr;
    pw_stream *stream = nullptr;
    uint64_t frames = 0;
    bool connected = false;
};

void process(void *user)
{
    auto &r = *static_cast<PipewireRecording *>(user);
    // Taken before the dequeue and the file writes, so their time does not count in the logged
    // moment.
    const int64_t now = monotonicNanos();
    pw_buffer *b = pw_stream_dequeue_buffer(r.stream);
    if (!b)
        return;
    spa_data &d = b->buffer->datas[0];
    // Whole frames only: at 8 bytes for a stereo float frame, 8192 bytes give 1024. A buffer
    // without data counts as 0 and writes nothing.
    const uint32_t frames = d.data && d.chunk ? d.chunk->size / kFrameBytes : 0;
    pw_time t{};
    pw_stream_get_time_n(r.stream, &t, sizeof t);
    if (frames > 0) {
        std::fwrite(static_cast<const char *>(d.data) + d.chunk->offset, kFrameBytes, frames, r.audio);
        // W: the cycle's start by the graph's clock, the frames before this
        // buffer, its frames, and when the callback ran.
        std::fprintf(r.log, "W %lld %llu %u %lld\n", (long long)t.now, (unsigned long long)r.frames, frames,
                     (long long)now);
        // Added after the log line, so with buffers of 1024 frames the lines carry 0, 1024, 2048:
        // each buffer's offset in `audio`.
        r.frames += frames;
    }
    // Empty buffers go back too; one kept here would be lost to the stream's pool.
    pw_stream_queue_buffer(r.stream, b);
}

void stateChanged(void *user, pw_stream_state, pw_stream_state state, const char *error)
{
    auto &r = *static_cast<PipewireRecording *>(user);
    // `connected` lets the message out once, and keeps an UNCONNECTED state before the first
    // streaming from ending the run.
    if (state == PW_STREAM_STATE_STREAMING && !r.connected) {
        r.connected = true;
        std::fprintf(stderr, "recording\n"); // the show may start now
    }
    // The server went away or the stream broke: the recording ends here.
    if (state == PW_STREAM_STATE_ERROR || (r.connected && state == PW_STREAM_STATE_UNCONNECTED)) {
        if (error)
            std::fprintf(stderr, "recording ends: %s\n", error);
        pw_main_loop_quit(r.loop);
    }
}

void coreError(void *user, uint32_t id, int, int res, const char *message)
{
    auto &r = *static_cast<PipewireRecording *>(user);
    // EPIPE on the core means the connection itself broke; errors on other objects do not end the
    // recording.
    if (id == PW_ID_CORE && res == -EPIPE) {
        std::fprintf(stderr, "recording ends: %s\n", message);
        pw_main_loop_quit(r.loop);
    }
}

void checkStop(void *user, uint64_t)
{
    auto &r = *static_cast<PipewireRecording *>(user);
    if (stopRequested().load())
        pw_main_loop_quit(r.loop);
}

} // namespace

int recordPipewire(const char *sink, FILE *audio, FILE *log)
{
    pw_init(nullptr, nullptr);
    PipewireRecording r;
    r.audio = audio;
    r.log = log;
    r.loop = pw_main_loop_new(nullptr);
    pw_loop *loop = pw_main_loop_get_loop(r.loop);

    pw_properties *props = pw_properties_new(PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY, "Capture",
                                             PW_KEY_MEDIA_ROLE, "Production", PW_KEY_TARGET_OBJECT, sink,
                                             PW_KEY_STREAM_CAPTURE_SINK, "true",
                                             nullptr);
    // Static because the stream keeps a pointer to the table rather than a copy.
    static const pw_stream_events events = [] {
        pw_stream_events e{};
        e.version = PW_VERSION_STREAM_EVENTS;
        e.state_changed = stateChanged;
        e.process = process;
        return e;
    }();
    r.stream = pw_stream_new_simple(loop, "sync monitor", props, &events, &r);
    if (!r.stream) {
        std::fprintf(stderr, "cannot make a PipeWire stream\n");
        return 1;
    }
    pw_core *core = pw_stream_get_core(r.stream);
    spa_hook coreListener{};
    static const pw_core_events coreEvents = [] {
        pw_core_events e{};
        e.version = PW_VERSION_CORE_EVENTS;
        e.error = coreError;
        return e;
    }();
    if (core)
        pw_core_add_listener(core, &coreListener, &coreEvents, &r);

    uint8_t buffer[1024];
    spa_pod_builder builder = SPA_POD_BUILDER_INIT(buffer, sizeof buffer);
    spa_audio_info_raw info{};
    info.format = SPA_AUDIO_FORMAT_F32_LE;
    info.rate = kSyncRate;
    info.channels = kSyncChannels;
    info.position[0] = SPA_AUDIO_CHANNEL_FL;
    info.position[1] = SPA_AUDIO_CHANNEL_FR;
    const spa_pod *params[1] = {spa_format_audio_raw_build(&builder, SPA_PARAM_EnumFormat, &info)};
    // RT_PROCESS runs process() on PipeWire's data thread, not in the main loop; only process()
    // changes `frames`. MAP_BUFFERS makes the samples readable through `data`.
    const auto flags = pw_stream_flags(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS | PW_STREAM_FLAG_RT_PROCESS);
    if (pw_stream_connect(r.stream, PW_DIRECTION_INPUT, PW_ID_ANY, flags, params, 1) < 0) {
        std::fprintf(stderr, "cannot connect the PipeWire stream\n");
        return 1;
    }
    spa_source *ticker = pw_loop_add_timer(loop, checkStop, &r);
    // First and repeat interval are both 10 ms, about the longest a stop request waits.
    timespec period{0, 10'000'000};
    pw_loop_update_timer(loop, ticker, &period, &period, false);
    pw_main_loop_run(r.loop);
    // The stream goes before the loop it runs on. Both files stay open for the caller.
    pw_stream_destroy(r.stream);
    pw_main_loop_destroy(r.loop);
    pw_deinit();
    return 0;
}
