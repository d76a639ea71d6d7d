// Which output plays the sound: the one the listener names, else the sound
// server that runs, else SDL's audio.
#include "sound/output.h"

#include "sound/pipewire_output.h"
#include "sound/pulse_output.h"
#include "sound/sdl_output.h"

#include <cstdlib>

namespace {

// SDL_AUDIODRIVER's names for the servers we play on ourselves.
struct NamedServer {
    std::string_view requested;
    OutputPlan plan;
};
constexpr NamedServer kNamedServers[] = {
    {"pipewire", {{OutputKind::PipeWire, OutputKind::Sdl}, 2}},
    {"pulseaudio", {{OutputKind::Pulse, OutputKind::Sdl}, 2}},
    {"pulse", {{OutputKind::Pulse, OutputKind::Sdl}, 2}},
};

} // namespace

OutputPlan planOutputs(std::string_view requested, std::string_view server)
{
    for (const NamedServer &named : kNamedServers)
        if (named.requested == requested)
            return named.plan;
    if (!requested.empty()) // another of SDL's drivers
        return {{OutputKind::Sdl}, 1};
    if (server.empty()) // no PulseAudio protocol: a PipeWire without it, or no server
        return {{OutputKind::PipeWire, OutputKind::Sdl}, 2};
    if (server.find("PipeWire") != std::string_view::npos)
        return {{OutputKind::PipeWire, OutputKind::Pulse, OutputKind::Sdl}, 3};
    return {{OutputKind::Pulse, OutputKind::Sdl}, 2};
}

std::unique_ptr<AudioOutput> openAudioOutput(SoundTaker &taker, std::string &why)
{
    const char *requested = std::getenv("SDL_AUDIODRIVER");
    const std::string_view asked = requested ? requested : "";
    // The PulseAudio protocol answers on both servers and says which it is.
    std::string pulseWhy;
    std::unique_ptr<PulseOutput> pulse;
    if (asked.empty() || planOutputs(asked, "").order[0] == OutputKind::Pulse)
        pulse = PulseOutput::connect(pulseWhy);
    const OutputPlan plan = planOutputs(asked, pulse ? std::string_view(pulse->server()) : std::string_view());
    for (size_t i = 0; i < plan.count; ++i) {
        std::unique_ptr<AudioOutput> out;
        switch (plan.order[i]) {
        case OutputKind::PipeWire:
            out = PipeWireOutput::open(taker, why);
            break;
        case OutputKind::Pulse:
            if (!pulse)
                why = pulseWhy;
            else if (pulse->play(taker, why))
                out = std::move(pulse);
            break;
        case OutputKind::Sdl:
            pulse.reset(); // SDL may connect on its own
            out = SdlOutput::open(taker, why);
            break;
        }
        if (out)
            return out;
    }
    return nullptr;
}
