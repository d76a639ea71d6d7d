#pragma once
// The flash measurement of a capture: the frames the run draws go through
// the flash analysis with their show times, and the findings are told as
// the worst one-second windows with their part and frames, and a verdict.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "flashes/flash_analysis.h"

// Part (1..4) and the part's own frame number of a frame measured.
struct ShownFrame {
    int part;
    int number;
};

struct FlashFindings {
    FlashField field{};
    int screenWidth = 0, screenHeight = 0; // the viewing assumption
    int64_t ticksPerSecond = 1;
    std::vector<FlashWindow> windows;   // one per frame measured
    std::vector<ShownFrame> frames;     // the frames measured, in order
    bool over() const;
};

class FlashReport {
public:
    // Measures the frames of part `onlyPart` (1..4), or of every part (0),
    // as seen on a screenWidth x screenHeight screen the picture fills.
    FlashReport(int screenWidth, int screenHeight, int onlyPart);
    // A frame as the capture presents it: `at` in 48 kHz samples.
    void frame(const uint8_t *pixels, const uint32_t *colours, int part, int number, int64_t at);
    FlashFindings finish();

private:
    int onlyPart;
    FlashAnalysis analysis;
    FlashFindings findings;
};

// The viewing assumption, the worst windows (at most `count`) and a
// one-line verdict.
void printFlashes(std::FILE *out, const FlashFindings &findings, int count = 5);
