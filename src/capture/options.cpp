/*
 * Turns the command line into CaptureOptions, and answers which frames a list given to --only
 * selects. parseCaptureOptions() first reads the arguments one by one, handing values to the small
 * parsers, and then checks which options may stand together. Each step that can explain itself
 * returns an empty string for success or the message to show, and the first problem ends the
 * parsing. The options may by then be partly filled in, so they count only after an empty result.
 */
#include "capture/options.h"

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <cstdlib>
#include <sstream>

// Only printed, never parsed: a new option needs its line here as well as its handling in
// parseCaptureOptions().
const char captureUsage[] =
    "usage: korviltane-capture [options]\n"
    "Renders the whole show offline, as if on a machine fast enough for every frame.\n"
    "  --module PATH       the tune (default: korvil.xm in the current directory)\n"
    "  --frames DIR        write every frame as DIR/partN-FFFFF.png (8-bit, palettised)\n"
    "  --only LIST         write only these frames: N:F or N:F-G, separated by commas\n"
    "  --part N --count K  run K frames of part N alone, with no tune\n"
    "  --wav FILE          the tune as heard during the show, 48 kHz stereo 16-bit\n"
    "  --video FILE        an MP4 (H.264 + AAC) through the ffmpeg program\n"
    "  --fps N             video frame rate (default 60)\n"
    "  --scale N           video size: 320*N x 240*N, sharp pixels at 4:3 (default 3)\n"
    "  --max-seconds S     stop after S seconds of show time (default 600)\n"
    "  --flashes           measure flashes against the photosensitivity thresholds\n"
    "  --screen WxH        for --flashes: the screen the picture fills (default 1024x768)\n"
    "  --reduce-flashing   render with the show's reduced-flashing mode on\n"
    "  --help, -h          print this list of options and exit\n";

namespace {

// Whole decimal number within [lo, hi], nothing else.
bool parseInt(const std::string &s, int lo, int hi, int &out)
{
    // Nine digits at most keep the value within int (999999999 is below 2147483647), so strtol
    // cannot overflow. The limit counts leading zeros too: "007" is 7, but ten digits are refused
    // whatever their value. Signs and spaces are refused, and out is left alone on failure.
    if (s.empty() || s.size() > 9 || s.find_first_not_of("0123456789") != std::string::npos)
        return false;
    long v = std::strtol(s.c_str(), nullptr, 10);
    if (v < lo || v > hi)
        return false;
    out = int(v);
    return true;
}

bool parseSeconds(const std::string &s, double &out)
{
    if (s.empty())
        return false;
    char *end = nullptr;
    errno = 0;
    double v = std::strtod(s.c_str(), &end);
    // The whole text must have been used, so "5s" fails on the "s". Writing !(v > 0) instead of v
    // <= 0 also refuses NaN, for which every comparison is false; infinity fails the upper limit.
    if (*end != '\0' || errno != 0 || !(v > 0) || v > 1e6)
        return false;
    out = v;
    return true;
}

// "WxH", each a whole number of pixels.
bool parseScreen(const std::string &s, int &width, int &height)
{
    // Split at the first 'x': "1024x768x2" leaves "768x2" for the height, which parseInt()
    // refuses. The width may already be stored when the height fails.
    const size_t x = s.find('x');
    const int most = 100000;
    return x != std::string::npos && parseInt(s.substr(0, x), 1, most, width) &&
           parseInt(s.substr(x + 1), 1, most, height);
}

// "2:100-150" gives part 2, from 100, to 150, both ends included; "2:100" gives a range of one
// frame, with from and to both 100. A missing number, as in "2:5-", reaches parseInt() as empty
// text and is refused.
std::string parseItem(const std::string &item, FrameRange &r)
{
    const std::string bad = "--only: '" + item + "' is not N:F or N:F-G (N a part 1..4, F and G frame numbers)";
    size_t colon = item.find(':');
    if (colon == std::string::npos || !parseInt(item.substr(0, colon), 1, 4, r.part))
        return bad;
    std::string frames = item.substr(colon + 1);
    size_t dash = frames.find('-');
    const int maxFrame = 99999;
    if (dash == std::string::npos) {
        if (!parseInt(frames, 0, maxFrame, r.from))
            return bad;
        r.to = r.from;
        return {};
    }
    if (!parseInt(frames.substr(0, dash), 0, maxFrame, r.from) ||
        !parseInt(frames.substr(dash + 1), 0, maxFrame, r.to))
        return bad;
    // Equal ends are allowed; a reversed range would match no frame in wanted(), so it is reported
    // here.
    if (r.to < r.from)
        return "--only: '" + item + "' ends before it starts";
    return {};
}

} // namespace

bool FrameFilter::wanted(int p, int frame) const
{
    // No list means no restriction, so without --only every frame is wanted.
    if (ranges.empty())
        return true;
    // Ranges may overlap or come in any order, since the first match settles it.
    for (const FrameRange &r : ranges)
        if (r.part == p && frame >= r.from && frame <= r.to)
            return true;
    return false;
}

std::string parseFrameList(const std::string &text, std::vector<FrameRange> &out)
{
    // Clearing first makes a repeated --only replace the earlier list instead of adding to it.
    out.clear();
    std::stringstream items(text);
    std::string item;
    while (std::getline(items, item, ',')) {
        FrameRange r{};
        if (std::string why = parseItem(item, r); !why.empty())
            return why;
        out.push_back(r);
    }
    // getline() yields no item after a final comma, so "1:5," would pass as "1:5" without the look
    // at the last character. Empty items elsewhere, as in "1:5,,1:6", are refused by parseItem().
    // An empty text leaves out empty, and that test comes first, so back() is not called on it.
    if (out.empty() || text.back() == ',')
        return "--only: empty frame list";
    return {};
}

std::string parseCaptureOptions(int argc, const char *const *argv, CaptureOptions &o)
{
    // Remembered apart from the size, which cannot show whether 1024x768 was typed or is the
    // default.
    bool seenScreen = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            // Reading goes on after --help, so a bad argument later on the line is still reported.
            o.help = true;
            continue;
        }
        if (arg == "--flashes") {
            o.flashes = true;
            continue;
        }
        if (arg == "--reduce-flashing") {
            o.reduceFlashing = true;
            continue;
        }
        if (arg.rfind("--", 0) != 0)
            return "unexpected argument '" + arg + "'";
        // The options that take a value. The chain below ends in a plain else for --max-seconds,
        // so a name added here without its own branch would be read as a number of seconds.
        static const char *const known[] = {"--module", "--frames", "--only", "--part", "--count", "--wav",
                                            "--video", "--fps", "--scale", "--max-seconds", "--screen"};
        if (std::find(std::begin(known), std::end(known), arg) == std::end(known))
            return "unknown option '" + arg + "'";
        // The name is checked before the value, so an unknown option at the end of the line is
        // called unknown, not short of a value.
        if (i + 1 >= argc)
            return arg + " needs a value";
        // The next argument is taken as it stands, even if it begins with "--". When an option is
        // repeated, the last value holds.
        const std::string value = argv[++i];
        seenScreen = seenScreen || arg == "--screen";
        if (arg == "--module")
            o.module = value;
        else if (arg == "--frames")
            o.framesDir = value;
        else if (arg == "--only") {
            if (std::string why = parseFrameList(value, o.only.ranges); !why.empty())
                return why;
        } else if (arg == "--part") {
            if (!parseInt(value, 1, 4, o.part))
                return "--part: '" + value + "' is not a part number 1..4";
        } else if (arg == "--count") {
            if (!parseInt(value, 1, 1000000, o.count))
                return "--count: '" + value + "' is not a frame count 1..1000000";
        } else if (arg == "--wav")
            o.wavPath = value;
        else if (arg == "--video")
            o.videoPath = value;
        else if (arg == "--fps") {
            if (!parseInt(value, 1, 240, o.fps))
                return "--fps: '" + value + "' is not a frame rate 1..240";
        } else if (arg == "--scale") {
            if (!parseInt(value, 1, 12, o.scale))
                return "--scale: '" + value + "' is not a scale 1..12";
        } else if (arg == "--screen") {
            if (!parseScreen(value, o.screenWidth, o.screenHeight))
                return "--screen: '" + value + "' is not a screen size WxH in pixels, such as 1024x768";
        } else { // --max-seconds, the last of the known options
            if (!parseSeconds(value, o.maxSeconds))
                return "--max-seconds: '" + value + "' is not a positive number of seconds";
        }
    }
    // Help skips the checks on combinations, so it can be asked for beside options that do not fit
    // together.
    if (o.help)
        return {};
    // Zero stands for not given, as parseInt() accepts neither a part nor a count below 1.
    if (o.count != 0 && o.part == 0)
        return "--part and --count go together";
    // A part alone is allowed only for measuring: "--part 2 --flashes" passes, and "--part 2" does
    // not.
    if (o.part != 0 && o.count == 0 && !o.flashes)
        return "--part and --count go together (or --part with --flashes)";
    // The check above has let through only the measuring case, so the message can speak of
    // --flashes. "--part 2 --count 10 --frames out" has a count and passes.
    if (o.part != 0 && o.count == 0 && !o.framesDir.empty())
        return "--part without --count picks the part --flashes measures: it cannot write --frames";
    if (o.part != 0 && (!o.wavPath.empty() || !o.videoPath.empty()))
        return "--part runs a part without the tune: it cannot write --wav or --video";
    if (!o.only.ranges.empty() && o.framesDir.empty())
        return "--only chooses frames to write: it needs --frames DIR";
    if (seenScreen && !o.flashes)
        return "--screen is the viewing assumption of --flashes: it needs --flashes";
    return {};
}
