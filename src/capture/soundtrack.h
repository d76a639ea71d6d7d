#pragma once
// The tune on the capture's clock: rendered offline, ahead only as far as
// the show has come, and written to a WAV as it goes. Time is a whole
// number of 48 kHz sample frames from the start of the show.

#include <cstdint>
#include <string>
#include <vector>

#include "capture/status.h"
#include "capture/wav_writer.h"
#include "sound/tune.h"

class Soundtrack {
public:
    // Loads the tune, looping as the show plays it. On failure gives the
    // sound layer's text naming the file and the cause.
    Status open(const std::string &modulePath);
    // From now on every rendered sample also goes to a WAV file for `path`.
    Status writeWav(const std::string &path);

    // Renders the tune up to instant `t` (t >= the instant reached so far).
    Status advanceTo(int64_t t);

    // The song position at the instant reached: the position after exactly
    // that many samples were rendered from the start, which is that of the
    // row sounding in the last sample before the instant. At instant 0 it is
    // order 0. An order that starts at sample s is thus seen from s + 1 on.
    TunePosition position() const { return tune.position(); }

    // Seconds to order `order` played straight through; negative if none.
    double orderStart(uint32_t order) const { return tune.orderStartSeconds(order); }

    // Completes the WAV under its temporary name, wavPending(), for the
    // video to take the sound from; commitWav() then moves it into place.
    // A WAV not committed is removed with the soundtrack.
    Status completeWav();
    const std::string &wavPending() const { return wav.pending(); }
    Status commitWav() { return wav.commit(); }

private:
    Tune tune;
    WavWriter wav;
    int64_t rendered = 0;
    std::vector<int16_t> buffer;
};
