#pragma once
// From the recorders' and the watcher's logs to the delay of each part
// change: when the first row of the order that ends a part is heard, and
// when the next part's first frame is on screen, both by CLOCK_MONOTONIC.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// A frame of the recording and the moment it was heard.
struct Anchor {
    int64_t frame;
    int64_t heardNs;
};

enum class Timing {
    Steady,  // timing replies: each tells the same line, give or take its round trip
    Stepped, // a graph cycle or a file write: each starts the next piece of the line exactly
};

// When each frame of the recording was heard. Past the last anchor (the
// server went away) the line goes on at the nominal rate: the tune's clock.
class HeardClock {
public:
    HeardClock(std::vector<Anchor> anchors, Timing timing);
    bool empty() const { return anchors.empty(); }
    int64_t heardNs(int64_t frame) const;
    // The first frame heard at or after `ns` (the last frame if none is).
    int64_t frameAt(int64_t ns) const;
    int64_t lastFrame() const { return anchors.empty() ? 0 : anchors.back().frame; }
    // How far the anchors of a steady sink stray from one another (ns):
    // large when the timing replies were misread.
    int64_t spreadNs() const;

private:
    std::vector<Anchor> anchors; // by frame
    Timing timing;
};

// The line formats the recorders write (record.h).
std::vector<Anchor> pulseAnchors(const std::string &log);
std::vector<Anchor> pipewireAnchors(const std::string &log);
std::vector<Anchor> diskAnchors(const std::string &log);

// The frame of `recording` where `tune` (rendered from its start) begins,
// negative when the recording began after the tune (a server may hand the
// monitor a new stream's first frames late or never):
// found near the first sound louder than the noise floor, then set to the
// frame where the two match. None if there is no sound, or if the tune's
// first second is not where the sound starts.
std::optional<int64_t> tuneStartFrame(const std::vector<float> &recording, const std::vector<float> &tune);

// Where the tune's frame `tuneFrame` lies in the recording: the place within
// [from, to] where the 100 ms of `tune` from that frame match the recording
// best. Frames the recorder missed (a starved recorder drops a graph cycle)
// shift the tune within the recording, so each place is searched for rather
// than counted. `error` gets the mean squared difference there per sample;
// -1 if nothing fits in the recording.
int64_t locateInRecording(const std::vector<float> &recording, const std::vector<float> &tune, int64_t tuneFrame,
                          int64_t from, int64_t to, double &error);

// The tune followed through the recording: a point every half second
// (and at each frame of `alsoAt`) where it was found, each looked for near
// where the one before predicts, so that neither a repeating bar nor frames
// the recorder missed can lead it astray. `start` is the recording's frame
// of the tune's first frame.
struct TunePoint {
    int64_t tuneFrame;
    int64_t heardNs;
};
std::vector<TunePoint> followTune(const std::vector<float> &recording, const std::vector<float> &tune,
                                  const HeardClock &clock, int64_t start, std::vector<int64_t> alsoAt);
// When the tune's frame `tuneFrame` was heard: where it was found, or else
// by the tune's clock from the last place found before it. `found` tells which.
int64_t heardAt(const std::vector<TunePoint> &points, int64_t tuneFrame, bool &found);

// A part seen by the watcher: between two looks.
struct Sighting {
    int part;
    int64_t beforeNs;
    int64_t seenNs;
};
std::vector<Sighting> readSightings(const std::string &log);

// How far a change may stray from the moment it is due: `halfPeriods`
// half frame periods either way, and `slackMs` more for the measuring.
struct Tolerance {
    double halfPeriods;
    double slackMs;
};
// The show takes each change on the frame nearest the moment its order is
// heard, so no change is more than half a period off; 10 ms more for what
// neither the show nor this test can see: a sound server's delay moves by
// a few milliseconds from buffer to buffer, and so does the X server's
// time to show a frame. (A steady bias shows in the mean of many changes:
// run.sh holds that to 6 ms.)
inline constexpr Tolerance kNearestFrame{1.0, 10.0};
// On a machine busy with other work, or after the sound server went away:
// one frame either way.
inline constexpr Tolerance kWithinAFrame{2.0, 0.0};

// One part change: the sighting against the moment it was due, the order
// heard plus `expectedMs` (the listener's offset moves the picture by that).
struct ChangeDelay {
    int toPart;
    double delayMs;     // from the order heard to the midpoint of the looks
    double errorMs;     // the delay less the expected one
    double lookMs;      // the looks' gap: the delay is known to ± half of it
    double periodMs;    // the frame period of the part that ended
    bool byTuneClock;   // not found in the recording (the server went away): by the tune's clock
    bool outside;       // beyond the tolerance however the change fell between the looks
};
ChangeDelay changeDelay(const Sighting &seen, int64_t heardNs, bool byTuneClock, double periodMs, double expectedMs,
                        Tolerance tolerance);

// A break in the sound: from the tune's frame `tuneFrame` on, the recording
// holds the tune `frames` later than before (silence let in: the output ran
// dry) or, when negative, that many frames earlier (frames lost).
struct Gap {
    int64_t tuneFrame;
    int64_t frames;
};
// The recording compared with the tune block by block over the tune's
// frames [from, to) or to the recording's end, the tune's frame 0 at the
// recording's frame `start`.
// A block that differs is looked for up to a second later or a block
// earlier; one not found at all ends the list with a gap of INT64_MAX
// frames. Blocks too quiet to tell apart are passed over.
std::vector<Gap> soundGaps(const std::vector<float> &recording, const std::vector<float> &tune, int64_t start,
                           int64_t from, int64_t to);

// A stream's breaks: those in its first `kStartupMs` (the output filling
// up) apart from the rest.
inline constexpr int64_t kStartupMs = 50;
struct Breaks {
    std::vector<Gap> startup;
    std::vector<Gap> later;
};
// `streamStart` is the tune's frame where the stream's sound begins.
Breaks splitStartup(const std::vector<Gap> &gaps, int64_t streamStart, int64_t rate);
// The breaks in a whole recording of the tune, whose frame 0 lies at the
// recording's frame `start`: from the first sound recorded (a PulseAudio
// monitor may hand on a new stream's first half second or so as silence,
// so that much of the tune is never in the recording) to the last, less a
// tenth of a second (the show stopping is no break); start-up apart.
Breaks recordingBreaks(const std::vector<float> &recording, const std::vector<float> &tune, int64_t start,
                       int64_t rate);
// How long a break is, in ms (a lost track counts as a second).
double gapMs(const Gap &gap, int64_t rate);

// A show's breaks against its server's control (a plain client playing the
// same render on the same server at the same time): the show may have no
// break after start-up that the control does not have as well, counted:
// more breaks than the control fails.
bool breaksWithinControl(const Breaks &show, const Breaks &control);

// One part change as `analyse` reports it (its RESULT lines).
struct ChangeResult {
    std::string show;
    int toPart = 0;
    bool seen = false;
    double periodMs = 0, lookMs = 0, errorMs = 0;
    bool outside = false;
};
// The change lines of one show's result file, in their order.
std::vector<ChangeResult> readChangeResults(const std::string &text);

// The verdict over every show judged by the nearest frame: each show must
// report all its changes (`changesPerShow`), none outside its tolerance,
// and the mean error of them all stays within ±`meanBoundMs` (a steady
// bias moves the mean; single changes spread around it).
struct SyncVerdict {
    size_t changes = 0;
    size_t withinGoal = 0;  // within half a period and 5 ms
    double meanErrorMs = 0;
    std::vector<std::string> failures;
    bool passed() const { return failures.empty(); }
};
SyncVerdict judgeChanges(const std::vector<std::vector<ChangeResult>> &shows, size_t changesPerShow,
                         double meanBoundMs);
