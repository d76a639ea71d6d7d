#include "sound/player.h"

#include "sound/output_delay.h"
#include "sound/tune.h"

#include <algorithm>
#include <limits>
#include <optional>

namespace {

constexpr uint64_t kNanosPerSecond = 1'000'000'000;

int64_t nanosOf(std::chrono::steady_clock::time_point t)
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

} // namespace

static_assert(Player::kLeadChunks * PositionLog::kChunkFrames * 1000 >= size_t(kOffsetLimitMs) * Tune::kRate,
              "the ring holds the lead the furthest offset asks for");
static_assert(Player::kRingChunks + 64 <= PositionLog::kSlots,
              "the position log outlasts the sound mixed ahead and the output's delay");

bool Player::open(Output kind, std::string &notice, std::string &error)
{
    close();
    notice.clear();
    error.clear();
    mixed.store(0);
    taken.store(0);
    latestHeard.store(0);
    offsetFrames = listenerOffset.count() * Tune::kRate / 1000;
    clockLag = 0;
    // Nothing handed over yet; an output's stall watch counts from here
    // until its first call.
    handover.publish({steadyNanos(), 0, 0, 0});
    turn.reset(kind == Output::Silent ? OutputTurn::Side::Clock : OutputTurn::Side::Device);
    if (kind == Output::Silent)
        return true;
    std::string why;
    output = openAudioOutput(*this, why);
    if (!output) {
        // The silent output needs nothing but the clock, so it always starts.
        turn.reset(OutputTurn::Side::Clock);
        notice = why + ", playing silently";
    }
    return true;
}

// The output's thread. It takes the turn back from the clock when the
// output calls again after a stall. Nor does a buffer take anything while
// the clock or a control call is moving the frames taken: it plays silence
// rather than wait for them.
void Player::take(float *stereo, size_t frames, int64_t nanos, int64_t delay)
{
    if (!turn.tryTake(OutputTurn::Side::Device, OutputTurn::Side::Clock)) {
        std::fill(stereo, stereo + 2 * frames, 0.0f);
        return;
    }
    uint64_t read = taken.load(std::memory_order_relaxed);
    uint64_t available = mixed.load(std::memory_order_acquire) - read;
    size_t count = size_t(std::min<uint64_t>(frames, available));
    for (size_t done = 0; done < count;) {
        size_t at = size_t((read + done) % kRingFrames);
        size_t run = std::min(count - done, kRingFrames - at);
        std::copy_n(ring + 2 * at, 2 * run, stereo + 2 * done);
        done += run;
    }
    taken.store(read + count, std::memory_order_release);
    // Running dry (only when the mixer is stopped or starved) sounds as silence.
    std::fill(stereo + 2 * count, stereo + 2 * frames, 0.0f);
    handover.publish({nanos, read, read + count, delay + offsetFrames});
    turn.release(OutputTurn::Side::Device);
}

// The mixing thread: an output that is lost, or that has taken nothing
// for its stall time (a sound server gone without a word), leaves the ring
// to the clock. An output's call under way is no stall: the turn is then
// busy, and is looked at again next round.
void Player::watchDevice(std::chrono::steady_clock::time_point now)
{
    if (!output || turn.holder() != OutputTurn::Side::Device)
        return;
    if (takeFromStalledOutput(turn, handover, nanosOf(now), output->stallNanos(), output->lost())) {
        handToClock(now);
        turn.release(OutputTurn::Side::Clock);
    }
}

// With the turn taken for the clock. The clock keeps the distance between
// the frames taken and the frame heard, as though the device had played
// on: a stalled device held the heard frame at the end of its last buffer,
// and the clock's first round catches up on that time.
void Player::handToClock(std::chrono::steady_clock::time_point now)
{
    Handover last = handover.read();
    last.end = std::numeric_limits<uint64_t>::max();
    uint64_t heard = heardFrame(last, nanosOf(now), Tune::kRate, 0);
    uint64_t read = taken.load(std::memory_order_relaxed);
    clockLag = int64_t(read) - int64_t(heard);
    clockMark = now;
    clockRemainder = 0;
    handover.publish({nanosOf(now), read, mixed.load(std::memory_order_relaxed), clockLag});
}

void Player::drainByClock(std::chrono::steady_clock::time_point now)
{
    uint64_t nanos = uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(now - clockMark).count());
    clockMark = now;
    uint64_t scaled = nanos * uint64_t(Tune::kRate) + clockRemainder;
    clockRemainder = scaled % kNanosPerSecond;
    uint64_t due = scaled / kNanosPerSecond;
    // A device that stalled may call again and take the turn back: then
    // it, not the clock, takes the sound from here on.
    if (!turn.tryTake(OutputTurn::Side::Clock, OutputTurn::Side::Clock))
        return;
    // Like a device, the clock does not wait for late sound: time that
    // passed with the ring empty is silence, not a debt.
    uint64_t read = taken.load(std::memory_order_relaxed);
    uint64_t end = mixed.load(std::memory_order_relaxed);
    read += std::min(due, end - read);
    taken.store(read, std::memory_order_release);
    // What is mixed may sound before the next round.
    handover.publish({nanosOf(now), read, end, clockLag});
    turn.release(OutputTurn::Side::Clock);
}

// A listener ahead of the output (a negative offset) needs that much more
// sound mixed.
uint64_t Player::mixAheadFrames() const
{
    const uint64_t lead = offsetFrames < 0 ? uint64_t(-offsetFrames) : 0;
    return (kAheadChunks + std::min<uint64_t>(lead / PositionLog::kChunkFrames + 1, kLeadChunks)) *
           PositionLog::kChunkFrames;
}

void Player::mixAhead()
{
    if (!tune)
        return;
    constexpr uint64_t chunk = PositionLog::kChunkFrames;
    while (!tune->ended()) {
        uint64_t write = mixed.load(std::memory_order_relaxed);
        if (write + chunk - taken.load(std::memory_order_acquire) > mixAheadFrames())
            break;
        TunePosition opening = tune->position();
        std::optional<PositionChange> change;
        tune->renderTimed(ring + 2 * (write % kRingFrames), chunk, [&change](PositionChange c) { change = c; });
        positions.record(write / chunk, opening, change);
        mixed.store(write + chunk, std::memory_order_release);
    }
}

void Player::run(std::chrono::milliseconds period)
{
    std::unique_lock lock(mutex);
    clockMark = std::chrono::steady_clock::now();
    clockRemainder = 0;
    while (!quit) {
        auto now = std::chrono::steady_clock::now();
        watchDevice(now);
        if (clockDriven())
            drainByClock(now);
        mixAhead();
        wake.wait_for(lock, period, [this] { return quit || kick; });
        kick = false;
    }
}

bool Player::startThread(std::chrono::milliseconds period, std::string &error)
{
    if (thread.joinable())
        return true;
    quit = false;
    try {
        thread = std::thread([this, period] { run(period); });
    } catch (const std::system_error &e) {
        error = e.what();
        return false;
    }
    return true;
}

void Player::stopThread()
{
    if (!thread.joinable())
        return;
    {
        std::lock_guard lock(mutex);
        quit = true;
    }
    wake.notify_all();
    thread.join();
}

// A control call, between the mixing thread's rounds: the callback may be
// under way, and is waited for here (it never waits for this), as a tune
// starts or stops.
void Player::takeTurnWhileStopped()
{
    for (;;) {
        const OutputTurn::Side side = turn.holder();
        if (turn.tryTake(side, side))
            return;
        std::this_thread::yield();
    }
}

void Player::dropMixedAhead()
{
    takeTurnWhileStopped();
    taken.store(mixed.load(std::memory_order_relaxed), std::memory_order_release);
    turn.release(turn.holder());
}

void Player::play(Tune *next)
{
    {
        std::lock_guard lock(mutex);
        dropMixedAhead();
        tune = next;
        kick = true;
        positions.start(mixed.load(std::memory_order_relaxed) / PositionLog::kChunkFrames, next->position());
    }
    wake.notify_all();
}

void Player::stop()
{
    std::lock_guard lock(mutex);
    tune = nullptr;
    dropMixedAhead();
}

uint64_t Player::heardFrameNow() const
{
    Handover last = handover.read();
    uint64_t frame = heardFrame(last, steadyNanos(), Tune::kRate, positions.firstFrame());
    // Callbacks come with some jitter, and a stalled device's clock takes
    // over where the sound was: a frame once heard stays heard. A new tune
    // starts past every frame of the one before, so this needs no reset.
    uint64_t latest = latestHeard.load(std::memory_order_relaxed);
    while (frame > latest && !latestHeard.compare_exchange_weak(latest, frame, std::memory_order_relaxed)) {
    }
    return std::max(frame, latest);
}

TunePosition Player::heard() const
{
    return heardAhead({});
}

TunePosition Player::heardAhead(std::chrono::nanoseconds ahead) const
{
    // Never more than the ring holds: nothing further is mixed, and the
    // product stays in range.
    const int64_t nanos = std::clamp<int64_t>(ahead.count(), 0, int64_t(kRingFrames) * 1'000'000'000 / Tune::kRate);
    return positions.at(heardFrameNow() + uint64_t(nanos * Tune::kRate / 1'000'000'000));
}

void Player::close()
{
    stopThread();
    stop();
    output.reset();
}
