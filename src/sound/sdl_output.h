#pragma once
// SDL's audio as an output: for every driver without an output of our own
// (ALSA, SDL's disk and dummy drivers). Its delay comes from the figures in
// output_delay.h, as SDL reports none.

#include "sound/output.h"

#include <cstdint>
#include <memory>
#include <string>

class SdlOutput final : public AudioOutput {
public:
    static constexpr uint32_t kDeviceFrames = 1024; // asked of the device per callback; a power of two
    // A device that calls for no sound for this many buffers has stalled.
    static constexpr int kStallBuffers = 3;

    // SDL's default device on the driver SDL_AUDIODRIVER names, or on SDL's
    // first that opens. Null, with `why`, when none does.
    static std::unique_ptr<SdlOutput> open(SoundTaker &taker, std::string &why);
    ~SdlOutput() override;

    std::string driver() const override { return driverName; }
    bool lost() const override;
    int64_t stallNanos() const override;

private:
    explicit SdlOutput(SoundTaker &taker) : taker(taker) {}
    static void callback(void *self, uint8_t *stream, int length);

    SoundTaker &taker;
    uint32_t device = 0;
    uint32_t bufferFrames = kDeviceFrames;
    int64_t delay = 0;
    std::string driverName;
};
