/*
 * Redraws one terminal line in place, at a limited rate, from the show time given to update and
 * the wall time since the stage began; a new stage restarts the timing but keeps the expected
 * length.
 */
#include "capture/progress.h"

#include <algorithm>

namespace {

constexpr int kBarWidth = 30;
constexpr auto kRedrawEvery = std::chrono::milliseconds(200);

} // namespace

Progress::Progress(std::FILE *stream, bool on)
    : out(stream), enabled(on), started(Clock::now()), lastDrawn(started - kRedrawEvery)
{
}

void Progress::stage(const char *stageName, double laterSpeed)
{
    // Only the pointer is kept, so the text must outlive the stage.
    name = stageName;
    later = laterSpeed;
    started = Clock::now();
    // Backdated one interval so the stage's first update can draw at once.
    lastDrawn = started - kRedrawEvery;
}

void Progress::update(double seconds)
{
    if (!enabled || seconds <= 0)
        return; // no speed yet, so no time left to tell
    const Clock::time_point now = Clock::now();
    if (now - lastDrawn < kRedrawEvery)
        return;
    lastDrawn = now;
    const double wall = std::chrono::duration<double>(now - started).count();
    // Once the estimate is passed, the bar stays full and this stage's time left is 0, not
    // negative.
    const double total = std::max(expected, seconds);
    const double fraction = total > 0 ? seconds / total : 0.0;
    const int filled = std::clamp(int(fraction * kBarWidth), 0, kBarWidth);
    char bar[kBarWidth + 1];
    for (int i = 0; i < kBarWidth; ++i)
        bar[i] = i < filled ? '#' : '.';
    bar[kBarWidth] = '\0';
    const double speed = wall > 0 ? seconds / wall : 0.0;
    double left = speed > 0 ? (total - seconds) / speed : 0.0;
    // The later stage runs the whole length again: 120 s at 4x adds 30 s.
    if (later > 0)
        left += total / later;
    std::fprintf(out, "\r%-8s [%s] %6.1f s of ~%.1f s, %5.1fx real time, ~%.0f s left \033[K", name, bar,
                 seconds, total, speed, left);
    std::fflush(out);
    drawn = true;
}

void Progress::done()
{
    if (!drawn)
        return;
    std::fprintf(out, "\r\033[K");
    std::fflush(out);
    drawn = false;
}
