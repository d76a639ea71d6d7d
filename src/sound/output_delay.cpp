#include "sound/output_delay.h"

#include <charconv>

namespace {

struct DriverDelay {
    std::string_view driver;
    int milliseconds;
};

// Measured from the callback's hand-over to the sound leaving the server's
// sink, at 48 kHz with 1024-frame device buffers. The sound servers' figures
// move from run to run; these are their middles. The file and null drivers
// play nothing, so nothing lies between.
constexpr DriverDelay kDriverDelays[] = {
    {"pipewire", 21},    // one graph cycle of 1024 frames
    {"pulseaudio", 18},  // 16 to 21 ms measured, through a null sink
    {"disk", 0},
    {"dummy", 0},
};

} // namespace

int64_t driverDelayFrames(std::string_view driver, uint32_t bufferFrames, int rate)
{
    for (const DriverDelay &d : kDriverDelays)
        if (d.driver == driver)
            return int64_t(d.milliseconds) * rate / 1000;
    return bufferFrames;
}

std::optional<int> parseOffsetMs(std::string_view text, std::string &problem)
{
    problem.clear();
    // from_chars takes a minus sign but not a plus; one sign at most.
    bool plus = !text.empty() && text.front() == '+';
    std::string_view number = plus ? text.substr(1) : text;
    int value = 0;
    auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    bool whole = error == std::errc{} && end == number.data() + number.size() && !(plus && number.front() == '-');
    if (!whole || value < -kOffsetLimitMs || value > kOffsetLimitMs) {
        problem = std::string(kOffsetVariable) + " ignored: it must be a whole number of milliseconds from -" +
                  std::to_string(kOffsetLimitMs) + " to " + std::to_string(kOffsetLimitMs);
        return std::nullopt;
    }
    return value;
}
