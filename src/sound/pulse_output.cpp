/*
 * Plays sound through a PulseAudio stream whose callbacks pull samples from a SoundTaker. A caller
 * first connects, which waits for the server's answer, then calls play, which creates the stream
 * and waits until it is ready. Both waits sleep on the main loop's lock until a callback signals.
 * From then on the loop's thread does the work: each write request fills the server's memory and,
 * unless one is pending, asks for a timing reply. Those replies estimate when frame 0 was heard,
 * and the taker is given the resulting delay with each block.
 */
#include "sound/pulse_output.h"

#include "sound/tune.h"

#include <pulse/pulseaudio.h>

#include <algorithm>

namespace {

// An unconnected context counts as settled too, since libpulse does not class that state as good,
// so a wait on this must come after the connect call.
bool settled(pa_context_state_t s)
{
    return s == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(s);
}

bool settled(pa_stream_state_t s)
{
    return s == PA_STREAM_READY || !PA_STREAM_IS_GOOD(s);
}

} // namespace

std::unique_ptr<PulseOutput> PulseOutput::connect(std::string &why)
{
    std::unique_ptr<PulseOutput> out(new PulseOutput);
    out->loop = pa_threaded_mainloop_new();
    if (!out->loop) {
        why = "no PulseAudio main loop";
        return nullptr;
    }
    pa_proplist *props = pa_proplist_new();
    pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, kStreamApplication);
    pa_proplist_sets(props, PA_PROP_APPLICATION_ICON_NAME, "korviltane");
    out->context = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(out->loop), kStreamApplication, props);
    pa_proplist_free(props);
    if (!out->context) {
        why = "no PulseAudio context";
        return nullptr;
    }
    pa_context_set_state_callback(out->context, contextChanged, out.get());
    // Held from before the loop's thread starts, so no callback can signal between a state check
    // and the wait that follows it. The wait gives up the lock while it sleeps.
    pa_threaded_mainloop_lock(out->loop);
    bool ready = pa_context_connect(out->context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0 &&
                 pa_threaded_mainloop_start(out->loop) >= 0;
    while (ready && !settled(pa_context_get_state(out->context)))
        pa_threaded_mainloop_wait(out->loop);
    ready = ready && pa_context_get_state(out->context) == PA_CONTEXT_READY;
    if (ready) {
        // Without an answer the connection still counts as ready and the server's name stays
        // empty.
        pa_operation *asked = pa_context_get_server_info(out->context, serverInfo, out.get());
        while (asked && pa_operation_get_state(asked) == PA_OPERATION_RUNNING)
            pa_threaded_mainloop_wait(out->loop);
        if (asked)
            pa_operation_unref(asked);
    } else {
        why = std::string("no PulseAudio server (") + pa_strerror(pa_context_errno(out->context)) + ")";
    }
    // Must come before a failed connection is dropped: the destructor stops the loop, and stopping
    // it with the lock held would deadlock.
    pa_threaded_mainloop_unlock(out->loop);
    return ready ? std::move(out) : nullptr;
}

bool PulseOutput::play(SoundTaker &to, std::string &why)
{
    // Set before the stream exists, because the loop's thread may ask for sound before this method
    // returns.
    taker = &to;
    const pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, uint32_t(Tune::kRate), 2};
    pa_proplist *props = pa_proplist_new();
    pa_proplist_sets(props, PA_PROP_MEDIA_NAME, kStreamName);
    pa_proplist_sets(props, PA_PROP_MEDIA_ROLE, "game"); // see sdl_output.cpp: the sound goes with its picture
    pa_threaded_mainloop_lock(loop);
    stream = pa_stream_new_with_proplist(context, kStreamName, &spec, nullptr, props);
    pa_proplist_free(props);
    bool ready = stream != nullptr;
    if (ready) {
        pa_stream_set_state_callback(stream, streamChanged, this);
        pa_stream_set_write_callback(stream, writable, this);
        pa_buffer_attr attr{};
        attr.maxlength = uint32_t(-1);
        // At 48 kHz, 100 ms comes to 4800 frames, or 38400 bytes of stereo floats. With the
        // latency flag below, the server counts the sink's own buffer within this figure.
        attr.tlength = uint32_t(pa_usec_to_bytes(kBufferedMs * PA_USEC_PER_MSEC, &spec));
        attr.prebuf = uint32_t(-1);
        attr.minreq = kRequestFrames * kOutputFrameBytes;
        attr.fragsize = uint32_t(-1);
        const auto flags = pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY);
        ready = pa_stream_connect_playback(stream, nullptr, &attr, flags, nullptr, nullptr) >= 0;
        while (ready && !settled(pa_stream_get_state(stream)))
            pa_threaded_mainloop_wait(loop);
        ready = ready && pa_stream_get_state(stream) == PA_STREAM_READY;
    }
    if (!ready)
        why = std::string("cannot play on PulseAudio (") + pa_strerror(pa_context_errno(context)) + ")";
    pa_threaded_mainloop_unlock(loop);
    return ready;
}

PulseOutput::~PulseOutput()
{
    // Once the loop's thread has ended, the rest can be taken down without the lock. The callbacks
    // are cleared before disconnecting, as that can itself change the state and call them.
    if (loop)
        pa_threaded_mainloop_stop(loop);
    if (stream) {
        pa_stream_set_write_callback(stream, nullptr, nullptr);
        pa_stream_set_state_callback(stream, nullptr, nullptr);
        pa_stream_disconnect(stream);
        pa_stream_unref(stream);
    }
    if (context) {
        pa_context_set_state_callback(context, nullptr, nullptr);
        pa_context_disconnect(context);
        pa_context_unref(context);
    }
    if (loop)
        pa_threaded_mainloop_free(loop);
}

// The loop's thread, from here on.

void PulseOutput::contextChanged(pa_context *context, void *self)
{
    auto &out = *static_cast<PulseOutput *>(self);
    if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context)))
        out.gone.store(true, std::memory_order_release);
    pa_threaded_mainloop_signal(out.loop, 0);
}

void PulseOutput::streamChanged(pa_stream *stream, void *self)
{
    auto &out = *static_cast<PulseOutput *>(self);
    if (!PA_STREAM_IS_GOOD(pa_stream_get_state(stream)))
        out.gone.store(true, std::memory_order_release);
    pa_threaded_mainloop_signal(out.loop, 0);
}

void PulseOutput::serverInfo(pa_context *, const pa_server_info *info, void *self)
{
    auto &out = *static_cast<PulseOutput *>(self);
    if (info && info->server_name)
        out.serverName = info->server_name;
    pa_threaded_mainloop_signal(out.loop, 0);
}

void PulseOutput::writable(pa_stream *, size_t bytes, void *self)
{
    static_cast<PulseOutput *>(self)->fill(bytes);
}

// The server's timing, asked for with every request for sound: at the
// reply (halfway between asking and the answer, over a local socket) the
// sink was playing the stream's frame read_index less its latency.
void PulseOutput::timed(pa_stream *stream, int success, void *self)
{
    auto &out = *static_cast<PulseOutput *>(self);
    const int64_t now = steadyNanos();
    // Cleared before the checks below, so a failed reply does not keep the next request from being
    // made.
    out.asking = false;
    const pa_timing_info *t = success ? pa_stream_get_timing_info(stream) : nullptr;
    if (!t || !t->playing || t->read_index_corrupt)
        return;
    const int64_t at = (out.askedAt + now) / 2;
    // With 96000 frames read and a sink latency of 20 ms at 48 kHz, frame 96000 - 960 = 95040 is
    // playing, so frame 0 was heard 1.98 s before the midpoint.
    const int64_t playing = t->read_index / int64_t(kOutputFrameBytes) - int64_t(t->sink_usec) * Tune::kRate / 1'000'000;
    out.zeroHeard[out.replies++ % kReplies] = at - playing * 1'000'000'000 / Tune::kRate;
}

// Frames from `now` until `frame` of the stream is heard. Before the
// server's first timing reply: all that is buffered.
int64_t PulseOutput::delayOf(int64_t frame, int64_t now) const
{
    if (replies == 0)
        return int64_t(kBufferedMs) * Tune::kRate / 1000;
    // A copy, because the selection reorders its input and the ring relies on its order to
    // overwrite the oldest reply.
    std::array<int64_t, kReplies> sorted = zeroHeard;
    const size_t n = std::min(replies, kReplies);
    std::nth_element(sorted.begin(), sorted.begin() + n / 2, sorted.begin() + n);
    const int64_t heardAt = sorted[n / 2] + frame * 1'000'000'000 / Tune::kRate;
    return (heardAt - now) * Tune::kRate / 1'000'000'000;
}

// What the server asks for, in the pieces of memory it lends.
void PulseOutput::fill(size_t bytes)
{
    if (!asking) {
        if (pa_operation *op = pa_stream_update_timing_info(stream, timed, this)) {
            askedAt = steadyNanos();
            asking = true;
            pa_operation_unref(op);
        }
    }
    while (bytes >= kOutputFrameBytes) {
        void *data = nullptr;
        // In and out: libpulse may lend less than asked for, and the loop then comes round for the
        // rest.
        size_t lent = bytes;
        if (pa_stream_begin_write(stream, &data, &lent) < 0 || !data || lent < kOutputFrameBytes)
            return;
        const size_t frames = lent / kOutputFrameBytes;
        const int64_t now = steadyNanos();
        taker->take(static_cast<float *>(data), frames, now, delayOf(written, now));
        if (pa_stream_write(stream, data, frames * kOutputFrameBytes, nullptr, 0, PA_SEEK_RELATIVE) < 0)
            return;
        // Counted only after a successful write, so it stays in step with the stream index the
        // server's replies are measured in.
        written += int64_t(frames);
        bytes -= frames * kOutputFrameBytes;
    }
}
