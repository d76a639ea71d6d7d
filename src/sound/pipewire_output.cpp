/*
 * Plays the SoundTaker's sound through a PipeWire stream that runs on a threaded loop. Opening
 * builds loop, context, core and stream in that order, then sleeps until the state callback
 * reports that the stream has settled. The data thread then asks the taker for each buffer, while
 * the loop thread records state changes and a broken connection in `gone`, the flag that lost()
 * reads. Teardown checks each handle, so it also cleans up after an opening that failed halfway.
 */
#include "sound/pipewire_output.h"

#include "sound/stderr_muted.h"
#include "sound/tune.h"

#include <pipewire/pipewire.h>
#include <spa/param/audio/format-utils.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

// PipeWire links these hooks into its own listener lists, so they must outlive the stream and
// core; as a member they are freed only after the destructor's body has destroyed both.
struct PipeWireOutput::Hooks {
    spa_hook stream{};
    spa_hook core{};
};

namespace {

// `self` is the pointer given when the listener was added.
void onProcess(void *self)
{
    static_cast<PipeWireOutput *>(self)->process();
}

void onStateChanged(void *self, pw_stream_state, pw_stream_state state, const char *)
{
    static_cast<PipeWireOutput *>(self)->stateChanged(int(state));
}

void onCoreError(void *self, uint32_t id, int, int result, const char *)
{
    static_cast<PipeWireOutput *>(self)->coreError(id, result);
}

const pw_stream_events kStreamEvents = [] {
    pw_stream_events e{};
    e.version = PW_VERSION_STREAM_EVENTS;
    e.state_changed = onStateChanged;
    e.process = onProcess;
    return e;
}();

const pw_core_events kCoreEvents = [] {
    pw_core_events e{};
    e.version = PW_VERSION_CORE_EVENTS;
    e.error = onCoreError;
    return e;
}();

// Paused counts as started: the stream is set up even if the graph is not pulling from it yet.
bool settled(int state)
{
    return state == PW_STREAM_STATE_STREAMING || state == PW_STREAM_STATE_PAUSED || state == PW_STREAM_STATE_ERROR;
}

} // namespace

PipeWireOutput::PipeWireOutput(SoundTaker &taker) : taker(taker), hooks(std::make_unique<Hooks>()) {}

std::unique_ptr<PipeWireOutput> PipeWireOutput::open(SoundTaker &taker, std::string &why)
{
    std::unique_ptr<PipeWireOutput> out(new PipeWireOutput(taker));
    StderrMuted quiet; // PipeWire logs a missing server as an error of its own
    pw_init(nullptr, nullptr);
    out->initialised = true;
    out->loop = pw_thread_loop_new("korviltane-sound", nullptr);
    if (!out->loop || pw_thread_loop_start(out->loop) < 0) {
        why = "no PipeWire loop";
        return nullptr;
    }
    pw_thread_loop_lock(out->loop);
    const bool ready = out->connect(why);
    // Unlock before `out` can be destroyed: its destructor stops the loop by joining a thread that
    // needs this lock to finish.
    pw_thread_loop_unlock(out->loop);
    return ready ? std::move(out) : nullptr;
}

// With the loop locked.
bool PipeWireOutput::connect(std::string &why)
{
    context = pw_context_new(pw_thread_loop_get_loop(loop), nullptr, 0);
    core = context ? pw_context_connect(context, nullptr, 0) : nullptr;
    if (!core) {
        why = "no PipeWire server";
        return false;
    }
    pw_core_add_listener(core, &hooks->core, &kCoreEvents, this);
    char latency[32];
    std::snprintf(latency, sizeof latency, "%u/%d", kQuantumFrames, Tune::kRate);
    pw_properties *props = pw_properties_new(PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY, "Playback",
                                             PW_KEY_MEDIA_ROLE, "Game", PW_KEY_APP_NAME, kStreamApplication,
                                             PW_KEY_APP_ICON_NAME, "korviltane", PW_KEY_NODE_NAME,
                                             kStreamApplication, PW_KEY_MEDIA_NAME, kStreamName,
                                             PW_KEY_NODE_LATENCY, latency, nullptr);
    // The stream takes ownership of `props`, which must not be freed here.
    stream = pw_stream_new(core, kStreamName, props);
    if (!stream) {
        why = "cannot make a PipeWire stream";
        return false;
    }
    pw_stream_add_listener(stream, &hooks->stream, &kStreamEvents, this);
    uint8_t buffer[1024];
    spa_pod_builder builder = SPA_POD_BUILDER_INIT(buffer, sizeof buffer);
    spa_audio_info_raw info{};
    info.format = SPA_AUDIO_FORMAT_F32;
    info.rate = uint32_t(Tune::kRate);
    info.channels = 2;
    info.position[0] = SPA_AUDIO_CHANNEL_FL;
    info.position[1] = SPA_AUDIO_CHANNEL_FR;
    // The format lies inside `buffer`, so both must live until the connect call below.
    const spa_pod *params[1] = {spa_format_audio_raw_build(&builder, SPA_PARAM_EnumFormat, &info)};
    const auto flags = pw_stream_flags(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS |
                                       PW_STREAM_FLAG_RT_PROCESS);
    if (pw_stream_connect(stream, PW_DIRECTION_OUTPUT, PW_ID_ANY, flags, params, 1) < 0) {
        why = "cannot connect the PipeWire stream";
        return false;
    }
    // The wait gives up the lock while asleep, which lets the loop thread deliver the state
    // change; any wake-up only leads to another check.
    while (!settled(state) && !gone.load())
        pw_thread_loop_wait(loop);
    if (state == PW_STREAM_STATE_ERROR || gone.load()) {
        why = "the PipeWire stream failed";
        return false;
    }
    return true;
}

PipeWireOutput::~PipeWireOutput()
{
    // Disconnecting under the loop's lock takes the stream out of the data
    // thread before it returns: no process call runs past this.
    if (loop && stream) {
        pw_thread_loop_lock(loop);
        pw_stream_disconnect(stream);
        pw_thread_loop_unlock(loop);
    }
    // The loop thread is stopped without the lock held, then each object goes before the one it
    // was made from.
    if (loop)
        pw_thread_loop_stop(loop);
    if (stream)
        pw_stream_destroy(stream);
    if (core)
        pw_core_disconnect(core);
    if (context)
        pw_context_destroy(context);
    if (loop)
        pw_thread_loop_destroy(loop);
    if (initialised)
        pw_deinit();
}

// The data thread, once a graph cycle: the buffer's first frame is heard
// the graph's delay (and what the stream's resampler holds) after the
// cycle's start.
void PipeWireOutput::process()
{
    pw_buffer *b = pw_stream_dequeue_buffer(stream);
    if (!b)
        return;
    spa_data &d = b->buffer->datas[0];
    if (!d.data) {
        // Even an unusable buffer goes back, or the stream would run short of them.
        pw_stream_queue_buffer(stream, b);
        return;
    }
    constexpr auto kFrameBytes = uint32_t(kOutputFrameBytes);
    uint32_t frames = d.maxsize / kFrameBytes;
    // Zero means the graph made no request, so the buffer is filled: 8192 bytes at 8 a frame give
    // 1024 frames, and a request for 512 lowers that.
    if (b->requested > 0)
        frames = uint32_t(std::min<uint64_t>(frames, b->requested));
    pw_time t{};
    pw_stream_get_time_n(stream, &t, sizeof t);
    int64_t delay = int64_t(t.buffered);
    // The delay counts ticks of `rate` seconds: at 48 kHz output, 441 ticks of 1/44100 become 480
    // frames. A zero denominator means no report yet.
    if (t.rate.denom > 0)
        delay += t.delay * int64_t(t.rate.num) * Tune::kRate / int64_t(t.rate.denom);
    // Before the graph's first report, now is when it is heard from.
    const int64_t now = t.now != 0 ? t.now : steadyNanos();
    taker.take(static_cast<float *>(d.data), frames, now, delay);
    d.chunk->offset = 0;
    d.chunk->stride = int32_t(kFrameBytes);
    // The chunk is measured in bytes, but the buffer's own size below in frames.
    d.chunk->size = frames * kFrameBytes;
    b->size = frames;
    pw_stream_queue_buffer(stream, b);
}

void PipeWireOutput::stateChanged(int next)
{
    // Set before the signal, so that the waiting connect sees the new state when it wakes.
    state = next;
    if (next == PW_STREAM_STATE_ERROR || next == PW_STREAM_STATE_UNCONNECTED)
        gone.store(true, std::memory_order_release);
    pw_thread_loop_signal(loop, false);
}

void PipeWireOutput::coreError(uint32_t id, int result)
{
    // Errors on other objects leave the connection standing and do not mark the output lost.
    if (id == PW_ID_CORE && result == -EPIPE) // the server went away
        gone.store(true, std::memory_order_release);
    pw_thread_loop_signal(loop, false);
}
