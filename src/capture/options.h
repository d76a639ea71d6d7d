#pragma once
// Command line of the capture tool.

#include <string>
#include <vector>

// Frames from..to (inclusive) of one part, 1..4.
struct FrameRange {
    int part;
    int from;
    int to;
};

// Which frames are written: every one, or only those in the ranges listed.
struct FrameFilter {
    std::vector<FrameRange> ranges; // empty: every frame

    // Whether frame `frame` of part `part` is to be written.
    bool wanted(int part, int frame) const;
};

struct CaptureOptions {
    std::string module = "korvil.xm";
    std::string framesDir;             // empty: no frames written
    FrameFilter only;                  // --only
    int part = 0;                      // 1..4: that part alone, no tune
    int count = 0;                     // frames of that part
    std::string wavPath;
    std::string videoPath;
    int fps = 60;
    int scale = 3;
    double maxSeconds = 600.0;
    bool flashes = false;              // measure the frames' flashes
    bool reduceFlashing = false;       // render with the show's reduced-flashing mode
    int screenWidth = 1024;            // the screen the picture fills, for --flashes
    int screenHeight = 768;
    bool help = false;

    // --part N --count K: the part alone. --part N alone (with --flashes)
    // is that part within the whole show.
    bool partAlone() const { return part != 0 && count != 0; }
};

// Parses "N:F" or "N:F-G" items separated by commas. Returns an empty
// string on success, else a message naming the bad item.
std::string parseFrameList(const std::string &text, std::vector<FrameRange> &out);

// Parses argv[1..]. Returns an empty string on success, else a message.
std::string parseCaptureOptions(int argc, const char *const *argv, CaptureOptions &out);

extern const char captureUsage[];
