/*
 * Collects the flash measurement of a run and prints it. FlashReport passes each chosen frame to
 * the analysis and notes its part and number; finish() then closes the analysis and hands out the
 * windows with those notes. printFlashes() works from these findings alone, using the indices in a
 * window to look up the frames it names. The findings therefore hold together only while the
 * analysis and the list of frames grow in step.
 */
#include "capture/flash_report.h"

#include <algorithm>
#include <string>

#include "show/screen.h"
#include "sound/tune.h"

// The analysis works on the picture's own pixels; the screen size serves only to work out how many
// of them a field covers. Both sizes are kept in the findings so that the printed report can state
// the assumption.
FlashReport::FlashReport(int screenWidth, int screenHeight, int onlyPart)
    : onlyPart(onlyPart),
      analysis(kScreenWidth, kScreenHeight, fieldForScreen(kScreenWidth, kScreenHeight, screenWidth, screenHeight),
               Tune::kRate)
{
    findings.field = analysis.field();
    findings.screenWidth = screenWidth;
    findings.screenHeight = screenHeight;
    findings.ticksPerSecond = Tune::kRate;
}

// A frame of another part is dropped before both the analysis and the list, so the indices in a
// window keep pointing at the right entries of findings.frames. An onlyPart of 0 lets every part
// through.
void FlashReport::frame(const uint8_t *pixels, const uint32_t *colours, int part, int number, int64_t at)
{
    if (onlyPart != 0 && part != onlyPart)
        return;
    analysis.frame(pixels, colours, at);
    findings.frames.push_back({part, number});
}

FlashFindings FlashReport::finish()
{
    // The analysis is finished before its windows are read, and the findings are returned as a
    // copy.
    analysis.finish();
    findings.windows = analysis.windows();
    return findings;
}

bool FlashFindings::over() const
{
    // One window over is enough; with no windows the answer is false.
    return std::any_of(windows.begin(), windows.end(), overThreshold);
}

namespace {

// "part 3  frames 417-443", or across a part change
// "parts 2-3  frames 2:1490-3:12".
std::string partsAndFrames(const ShownFrame &first, const ShownFrame &last)
{
    // Room for the longest case: six ints of at most 11 characters and 19 of fixed text make 85,
    // plus the terminator.
    char text[96];
    if (first.part == last.part)
        std::snprintf(text, sizeof text, "part %d  frames %d-%d", first.part, first.number, last.number);
    else
        std::snprintf(text, sizeof text, "parts %d-%d  frames %d:%d-%d:%d", first.part, last.part, first.part,
                      first.number, last.part, last.number);
    return text;
}

} // namespace

namespace {

// One reading over every window: how many are over, and the most flashes
// of each kind in any one.
struct ReadingSummary {
    size_t over = 0;
    FlashCount most;
};

// The member pointer picks which of a window's two counts to read, so one loop serves both the
// combined and the plain reading.
ReadingSummary summarise(const std::vector<FlashWindow> &windows, FlashCount FlashWindow::*reading)
{
    ReadingSummary r;
    for (const FlashWindow &w : windows) {
        const FlashCount &c = w.*reading;
        // The two maxima are kept apart and may come from different windows, so together they need
        // not describe any single second.
        r.most.general = std::max(r.most.general, c.general);
        r.most.red = std::max(r.most.red, c.red);
        r.over += c.over();
    }
    return r;
}

void printReading(std::FILE *out, const char *name, const ReadingSummary &r, size_t windows)
{
    std::fprintf(out, "%s reading: %zu of %zu one-second windows over; at most %d general and %d red in a second\n",
                 name, r.over, windows, r.most.general, r.most.red);
}

} // namespace

void printFlashes(std::FILE *out, const FlashFindings &f, int count)
{
    // Window starts are in ticks; at 48000 ticks a second, a start of 72000 prints as 1.500 s.
    const double second = double(f.ticksPerSecond);
    std::fprintf(out,
                 "flashes: the picture filling a %dx%d screen, a 10-degree field is %dx%d picture pixels; "
                 "over the threshold is more than %d general or %d red flashes in a second over more than "
                 "a quarter of a field, by either reading: areas adding up over frames (combined) or each "
                 "frame on its own area (plain)\n",
                 f.screenWidth, f.screenHeight, f.field.width, f.field.height, kFlashesAllowed, kFlashesAllowed);
    const std::vector<FlashWindow> worst = worstWindows(f.windows, count);
    // With no windows to list, the heading is left out as well.
    if (!worst.empty())
        std::fprintf(out, "worst one-second windows (combined, plain):\n");
    for (const FlashWindow &w : worst)
        std::fprintf(out, "  %8.3f s  %s  general %d, %d  red %d, %d%s\n", double(w.start) / second,
                     partsAndFrames(f.frames[size_t(w.first)], f.frames[size_t(w.last)]).c_str(), w.combined.general,
                     w.plain.general, w.combined.red, w.plain.red, overThreshold(w) ? "  over" : "");
    const ReadingSummary combined = summarise(f.windows, &FlashWindow::combined);
    const ReadingSummary plain = summarise(f.windows, &FlashWindow::plain);
    printReading(out, "combined", combined, f.windows.size());
    printReading(out, "plain", plain, f.windows.size());
    // Counted afresh from the windows: adding the two summaries' counts would count a window twice
    // when both readings put it over.
    const size_t over = size_t(std::count_if(f.windows.begin(), f.windows.end(), overThreshold));
    // The verdict quotes the higher of the two readings for each kind, so its figures can differ
    // from either line printed above it.
    const int general = std::max(combined.most.general, plain.most.general);
    const int red = std::max(combined.most.red, plain.most.red);
    if (over == 0)
        std::fprintf(out,
                     "verdict: within the threshold by both readings: at most %d general and %d red flashes in any "
                     "second (%zu frames)\n",
                     general, red, f.frames.size());
    else
        std::fprintf(out,
                     "verdict: OVER the threshold: %zu of %zu one-second windows (one from each frame) have more "
                     "than %d flashes by one reading or both; at most %d general and %d red in a second\n",
                     over, f.windows.size(), kFlashesAllowed, general, red);
}
