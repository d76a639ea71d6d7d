/*
 * Renders the tune in chunks through one buffer, which open() sizes and so must come first, and
 * copies each chunk to the WAV if writeWav() has opened one by then.
 */
#include "capture/soundtrack.h"

#include <algorithm>

namespace {

constexpr size_t kChunkFrames = 4096;

} // namespace

Status Soundtrack::open(const std::string &modulePath)
{
    if (!tune.open(modulePath))
        return tune.error();
    tune.setLooping(true);
    rendered = 0;
    buffer.assign(2 * kChunkFrames, 0);
    return {};
}

Status Soundtrack::writeWav(const std::string &path)
{
    return wav.open(path, Tune::kRate);
}

Status Soundtrack::advanceTo(int64_t t)
{
    // A t already reached renders nothing; 10000 new frames take chunks of 4096, 4096 and 1808.
    while (rendered < t) {
        const size_t n = size_t(std::min<int64_t>(t - rendered, kChunkFrames));
        tune.render(buffer.data(), n);
        if (!tune.error().empty())
            return tune.error(); // the decoder failed: the sound would be wrong from here on
        rendered += int64_t(n);
        if (wav.isOpen())
            if (Status written = wav.write(buffer.data(), n); written.failed())
                return written;
    }
    return {};
}

Status Soundtrack::completeWav()
{
    return wav.isOpen() ? wav.complete() : Status();
}
