#include "capture/soundtrack.h"

#include <algorithm>

namespace {

constexpr size_t kChunkFrames = 4096;

} // namespace

std::string Soundtrack::open(const std::string &modulePath)
{
    if (!tune.open(modulePath))
        return tune.error();
    tune.setLooping(true);
    rendered = 0;
    buffer.assign(2 * kChunkFrames, 0);
    return {};
}

std::string Soundtrack::writeWav(const std::string &path)
{
    return wav.open(path, Tune::kRate);
}

std::string Soundtrack::advanceTo(int64_t t)
{
    while (rendered < t) {
        const size_t n = size_t(std::min<int64_t>(t - rendered, kChunkFrames));
        tune.render(buffer.data(), n);
        if (!tune.error().empty())
            return tune.error(); // the decoder failed: the sound would be wrong from here on
        rendered += int64_t(n);
        if (wav.isOpen())
            if (std::string why = wav.write(buffer.data(), n); !why.empty())
                return why;
    }
    return {};
}

std::string Soundtrack::completeWav()
{
    return wav.isOpen() ? wav.complete() : std::string();
}
