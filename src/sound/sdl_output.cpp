#include "sound/sdl_output.h"

#include "sound/output_delay.h"
#include "sound/stderr_muted.h"
#include "sound/tune.h"

#include <SDL.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// How volume mixers list the show. The sound servers' clients take the
// application's name as they connect, so this comes before the audio
// subsystem starts. The role is "game" rather than "music": desktops may
// pause music streams while a call rings, which would leave the picture
// running without its tune; like a game's, the show's sound belongs with
// its picture.
void nameTheStream()
{
    SDL_SetHint(SDL_HINT_APP_NAME, kStreamApplication);
    SDL_SetHint(SDL_HINT_AUDIO_DEVICE_APP_NAME, kStreamApplication);
    SDL_SetHint(SDL_HINT_AUDIO_DEVICE_STREAM_NAME, kStreamName);
    SDL_SetHint(SDL_HINT_AUDIO_DEVICE_STREAM_ROLE, "game");
    // SDL's PulseAudio driver passes no role on; libpulse takes it from
    // PULSE_PROP, which a listener's own setting overrides.
    setenv("PULSE_PROP", "media.role=game", 0);
}

// PipeWire spells its roles capitalised ("Game"), PulseAudio in lower case.
void spellTheRoleFor(const char *driver)
{
    if (driver && std::strcmp(driver, "pipewire") == 0)
        SDL_SetHint(SDL_HINT_AUDIO_DEVICE_STREAM_ROLE, "Game");
}

} // namespace

std::unique_ptr<SdlOutput> SdlOutput::open(SoundTaker &taker, std::string &why)
{
    StderrMuted quiet;
    nameTheStream();
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        why = std::string("no audio output (") + SDL_GetError() + ")";
        return nullptr;
    }
    std::unique_ptr<SdlOutput> out(new SdlOutput(taker));
    const char *driver = SDL_GetCurrentAudioDriver();
    out->driverName = driver ? driver : "";
    spellTheRoleFor(driver);
    int devices = SDL_GetNumAudioDevices(0);
    SDL_AudioSpec want{};
    want.freq = Tune::kRate;
    want.format = AUDIO_F32SYS;
    want.channels = 2;
    want.samples = kDeviceFrames;
    want.callback = callback;
    want.userdata = out.get();
    SDL_AudioSpec have{};
    // No changes allowed: SDL converts whatever the device really takes.
    out->device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (out->device == 0) {
        why = devices == 0 ? "no audio device" : std::string("cannot open the audio device (") + SDL_GetError() + ")";
        return nullptr; // the destructor quits the subsystem
    }
    out->bufferFrames = have.samples;
    out->delay = driverDelayFrames(out->driverName, have.samples, Tune::kRate);
    SDL_PauseAudioDevice(out->device, 0);
    return out;
}

SdlOutput::~SdlOutput()
{
    if (device)
        SDL_CloseAudioDevice(device);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

// SDL goes on calling a device it no longer plays (its sound server gone),
// at about its own pace and at once after the loss: nobody hears that
// sound, so it takes nothing. SDL never plays a device again once it is gone.
void SdlOutput::callback(void *self, uint8_t *stream, int length)
{
    auto &out = *static_cast<SdlOutput *>(self);
    auto *stereo = reinterpret_cast<float *>(stream);
    const size_t frames = size_t(length) / (2 * sizeof(float));
    if (out.lost()) {
        std::fill(stereo, stereo + 2 * frames, 0.0f);
        return;
    }
    out.taker.take(stereo, frames, steadyNanos(), out.delay);
}

bool SdlOutput::lost() const
{
    return SDL_GetAudioDeviceStatus(device) != SDL_AUDIO_PLAYING;
}

int64_t SdlOutput::stallNanos() const
{
    return int64_t(kStallBuffers) * bufferFrames * 1'000'000'000 / Tune::kRate;
}
