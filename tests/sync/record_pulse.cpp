// Records a PulseAudio source (the null sink's monitor) and asks the server
// for the stream's timing every 10 ms. Only the raw replies are written:
// libpulse's own interpolation smooths over changes of the sink's latency
// for hundreds of milliseconds, so the analysis works from the replies.
#include "record.h"

#include "clock.h"
#include "stop_flag.h"

#include <pulse/pulseaudio.h>

#include <cstdio>
#include <cstring>

namespace {

struct PulseRecording {
    FILE *audio = nullptr;
    FILE *log = nullptr;
    pa_mainloop *loop = nullptr;
    pa_context *context = nullptr;
    pa_stream *stream = nullptr;
    const char *source = nullptr;
    uint64_t bytes = 0;
    int64_t askedAt = 0;
    bool asking = false;
    bool failed = false;
};

void timingReply(pa_stream *s, int success, void *user)
{
    auto &r = *static_cast<PulseRecording *>(user);
    const int64_t now = monotonicNanos();
    r.asking = false;
    const pa_timing_info *t = success ? pa_stream_get_timing_info(s) : nullptr;
    if (!t || t->write_index_corrupt)
        return;
    // The reply's moment: halfway between asking and hearing back, over a
    // local socket a fraction of a millisecond either way.
    std::fprintf(r.log, "P %lld %lld %lld %llu %llu %lld\n", (long long)((r.askedAt + now) / 2),
                 (long long)(now - r.askedAt), (long long)t->write_index, (unsigned long long)t->sink_usec,
                 (unsigned long long)t->source_usec, (long long)t->read_index);
}

void askTiming(pa_mainloop_api *api, pa_time_event *e, const struct timeval *, void *user)
{
    auto &r = *static_cast<PulseRecording *>(user);
    if (r.stream && pa_stream_get_state(r.stream) == PA_STREAM_READY && !r.asking) {
        if (pa_operation *op = pa_stream_update_timing_info(r.stream, timingReply, &r)) {
            r.askedAt = monotonicNanos();
            r.asking = true;
            pa_operation_unref(op);
        }
    }
    if (stopRequested().load())
        pa_mainloop_quit(r.loop, 0);
    struct timeval next;
    api->time_restart(e, pa_timeval_add(pa_gettimeofday(&next), 10'000));
}

void readable(pa_stream *s, size_t, void *user)
{
    auto &r = *static_cast<PulseRecording *>(user);
    const void *data = nullptr;
    size_t bytes = 0;
    while (pa_stream_readable_size(s) > 0 && pa_stream_peek(s, &data, &bytes) == 0 && bytes > 0) {
        const int64_t now = monotonicNanos();
        // Every byte goes on: a piece need not end on a frame, and cutting
        // one short would shift every later sample.
        if (data)
            std::fwrite(data, 1, bytes, r.audio);
        else { // a hole in the stream: silence of that length
            static const char zero[4096] = {};
            for (size_t left = bytes; left > 0;) {
                const size_t n = left < sizeof zero ? left : sizeof zero;
                std::fwrite(zero, 1, n, r.audio);
                left -= n;
            }
        }
        r.bytes += bytes;
        std::fprintf(r.log, "C %lld %llu\n", (long long)now, (unsigned long long)(r.bytes / kFrameBytes));
        pa_stream_drop(s);
    }
}

void streamState(pa_stream *s, void *user)
{
    auto &r = *static_cast<PulseRecording *>(user);
    const pa_stream_state_t state = pa_stream_get_state(s);
    if (state == PA_STREAM_READY)
        std::fprintf(stderr, "recording\n"); // the show may start now
    if (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED)
        pa_mainloop_quit(r.loop, 0); // the server went away: the recording ends here
}

void contextState(pa_context *c, void *user)
{
    auto &r = *static_cast<PulseRecording *>(user);
    const pa_context_state_t state = pa_context_get_state(c);
    if (state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED) {
        pa_mainloop_quit(r.loop, 0);
        return;
    }
    if (state != PA_CONTEXT_READY || r.stream)
        return;
    const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, kSyncRate, kSyncChannels};
    r.stream = pa_stream_new(c, "sync monitor", &spec, nullptr);
    if (!r.stream) {
        r.failed = true;
        pa_mainloop_quit(r.loop, 1);
        return;
    }
    pa_stream_set_read_callback(r.stream, readable, &r);
    pa_stream_set_state_callback(r.stream, streamState, &r);
    // The timing comes from the replies, not from when data arrives. 40 ms
    // is above what a player asks of the sink, so the sink's latency stays
    // the player's; it only keeps an idle sink from running seconds ahead
    // before the show connects.
    pa_buffer_attr attr{};
    attr.maxlength = uint32_t(-1);
    attr.fragsize = 1920 * kFrameBytes;
    if (pa_stream_connect_record(r.stream, r.source, &attr, PA_STREAM_ADJUST_LATENCY) < 0) {
        r.failed = true;
        pa_mainloop_quit(r.loop, 1);
    }
}

} // namespace

int recordPulse(const char *source, FILE *audio, FILE *log)
{
    PulseRecording r;
    r.audio = audio;
    r.log = log;
    r.source = source;
    r.loop = pa_mainloop_new();
    pa_mainloop_api *api = pa_mainloop_get_api(r.loop);
    r.context = pa_context_new(api, "korviltane sync test");
    pa_context_set_state_callback(r.context, contextState, &r);
    if (pa_context_connect(r.context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        std::fprintf(stderr, "cannot reach the PulseAudio server: %s\n", pa_strerror(pa_context_errno(r.context)));
        return 1;
    }
    struct timeval first;
    pa_time_event *ticker = api->time_new(api, pa_timeval_add(pa_gettimeofday(&first), 10'000), askTiming, &r);
    int status = 0;
    pa_mainloop_run(r.loop, &status);
    api->time_free(ticker);
    if (r.stream)
        pa_stream_unref(r.stream);
    pa_context_disconnect(r.context);
    pa_context_unref(r.context);
    pa_mainloop_free(r.loop);
    return r.failed ? 1 : 0;
}
