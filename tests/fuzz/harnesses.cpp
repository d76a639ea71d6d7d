#include "harnesses.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "capture/options.h"
#include "show/parts.h"
#include "show/pictures.h"
#include "sound/position.h"
#include "sound/tune.h"
#include "sound/module_file.h"

namespace fuzz {

namespace {

// A frame's sound at part 1's period, and how many frames are played: long
// enough to pass a few rows and orders of a short tune, short enough for
// thousands of inputs a second.
constexpr size_t kFrameSamples = 1200;
constexpr int kFrames = 40;
constexpr size_t kMaxArguments = 64;
// Frames an audio device holds beyond those taken (a buffer and a half).
constexpr uint64_t kOutputLatency = 1536;

} // namespace

void pcx(const uint8_t *data, size_t size)
{
    if (size < 3)
        return;
    const int limit = int(data[0] | data[1] << 8 | data[2] << 16) - 0x10000;
    // Exactly as many pixels as the decoder may write, so that one more is
    // caught as an overflow.
    std::vector<char> dest(size_t(std::clamp(limit, 0, 65535)));
    std::vector<char> src(data + 3, data + size);
    Vpcxloada(limit, dest.data(), src.data(), int(src.size()));
}

void xmStructure(const uint8_t *data, size_t size)
{
    // A copy of exactly the input's length, so that a read past it is caught.
    const std::vector<uint8_t> bytes(data, data + size);
    xmStructureProblem(bytes.data(), bytes.size());
}

void load(const uint8_t *data, size_t size)
{
    Tune tune;
    if (!tune.openBytes("fuzz.xm", std::vector<uint8_t>(data, data + size)))
        return;
    tune.orderStartSeconds(kParts[0].threshold + 1); // the capture's look-ahead
    tune.rewind(true); // as the sound system does before playing
    // The player's mixing: a chunk at a time, logged with the change of
    // position inside it; the driver then reads the position heard after
    // each frame.
    std::vector<float> chunk(2 * PositionLog::kChunkFrames);
    PositionLog log;
    log.start(0, tune.position());
    uint64_t mixed = 0;
    PartSequencer seq;
    for (int frame = 0; frame < kFrames && !seq.finished(); ++frame) {
        if (seq.entering())
            seq.enter();
        if (!seq.frameDue())
            continue;
        for (size_t done = 0; done < kFrameSamples; done += PositionLog::kChunkFrames) {
            const TunePosition opening = tune.position();
            std::optional<PositionChange> change;
            tune.renderTimed(chunk.data(), PositionLog::kChunkFrames, [&change](PositionChange c) { change = c; });
            log.record(mixed / PositionLog::kChunkFrames, opening, change);
            mixed += PositionLog::kChunkFrames;
        }
        seq.frameDone(log.at(mixed > kOutputLatency ? mixed - kOutputLatency : 0).order);
    }
}

void captureOptions(const uint8_t *data, size_t size)
{
    std::vector<std::string> args{"korviltane-capture"};
    std::string arg;
    for (size_t i = 0; i < size && args.size() < kMaxArguments; ++i) {
        if (data[i] == 0) {
            args.push_back(arg);
            arg.clear();
        } else {
            arg += char(data[i]);
        }
    }
    args.push_back(arg);
    std::vector<const char *> argv;
    for (const std::string &a : args)
        argv.push_back(a.c_str());
    CaptureOptions o;
    if (parseCaptureOptions(int(argv.size()), argv.data(), o).empty())
        for (int part = 1; part <= 4; ++part)
            o.only.wanted(part, part * 1000);
}

} // namespace fuzz
