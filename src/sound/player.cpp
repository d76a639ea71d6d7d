#include "sound/player.h"

#include "sound/tune.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

// The audio libraries print their own complaints about missing sound cards
// straight to standard error while a device is probed; the player reports
// the outcome in one line instead, so those are sent to /dev/null meanwhile.
class StderrMuted {
public:
    StderrMuted()
    {
        std::fflush(stderr);
        int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (null < 0)
            return;
        saved_ = ::fcntl(2, F_DUPFD_CLOEXEC, 3);
        if (saved_ >= 0 && ::dup2(null, 2) < 0) {
            ::close(saved_);
            saved_ = -1;
        }
        ::close(null);
    }
    ~StderrMuted()
    {
        if (saved_ < 0)
            return;
        ::dup2(saved_, 2);
        ::close(saved_);
    }
    StderrMuted(const StderrMuted &) = delete;
    StderrMuted &operator=(const StderrMuted &) = delete;

private:
    int saved_ = -1;
};

constexpr uint64_t kNanosPerSecond = 1'000'000'000;

} // namespace

bool Player::open(Output output, std::string &notice, std::string &error)
{
    close();
    notice.clear();
    error.clear();
    write_.store(0);
    read_.store(0);
    silent_ = true;
    latency_ = 0;
    std::string why;
    if (output == Output::Automatic && openDevice(why)) {
        silent_ = false;
        return true;
    }
    if (output == Output::Automatic)
        notice = why + ", playing silently";
    // The silent output needs nothing but the clock, so it always starts.
    return true;
}

bool Player::openDevice(std::string &why)
{
    StderrMuted quiet;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        why = std::string("no audio output (") + SDL_GetError() + ")";
        return false;
    }
    sdl_audio_ = true;
    int devices = SDL_GetNumAudioDevices(0);
    SDL_AudioSpec want{};
    want.freq = Tune::kRate;
    want.format = AUDIO_F32SYS;
    want.channels = 2;
    want.samples = kDeviceFrames;
    want.callback = deviceCallback;
    want.userdata = this;
    SDL_AudioSpec have{};
    // No changes allowed: SDL converts whatever the device really takes.
    device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (device_ == 0) {
        why = devices == 0 ? "no audio device" : std::string("cannot open the audio device (") + SDL_GetError() + ")";
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        sdl_audio_ = false;
        return false;
    }
    // The callback takes a buffer when the device has room for it, while
    // about one more buffer is still sounding: on average a buffer and a
    // half lies between the frames taken and the frame heard.
    latency_ = uint32_t(have.samples) * 3 / 2;
    SDL_PauseAudioDevice(device_, 0);
    return true;
}

void Player::deviceCallback(void *self, uint8_t *stream, int length)
{
    static_cast<Player *>(self)->pull(reinterpret_cast<float *>(stream), size_t(length) / (2 * sizeof(float)));
}

void Player::pull(float *stereo, size_t frames)
{
    uint64_t read = read_.load(std::memory_order_relaxed);
    uint64_t available = write_.load(std::memory_order_acquire) - read;
    size_t taken = size_t(std::min<uint64_t>(frames, available));
    for (size_t done = 0; done < taken;) {
        size_t at = size_t((read + done) % kRingFrames);
        size_t run = std::min(taken - done, kRingFrames - at);
        std::copy_n(ring_ + 2 * at, 2 * run, stereo + 2 * done);
        done += run;
    }
    read_.store(read + taken, std::memory_order_release);
    // Running dry (only when the mixer is stopped or starved) sounds as silence.
    std::fill(stereo + 2 * taken, stereo + 2 * frames, 0.0f);
}

void Player::drainByClock()
{
    auto now = std::chrono::steady_clock::now();
    uint64_t nanos = uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(now - clock_).count());
    clock_ = now;
    uint64_t scaled = nanos * uint64_t(Tune::kRate) + clockRemainder_;
    clockRemainder_ = scaled % kNanosPerSecond;
    uint64_t due = scaled / kNanosPerSecond;
    // Like a device, the silent output does not wait for late sound: time
    // that passed with the ring empty is silence, not a debt.
    uint64_t read = read_.load(std::memory_order_relaxed);
    uint64_t available = write_.load(std::memory_order_relaxed) - read;
    read_.store(read + std::min(due, available), std::memory_order_release);
}

void Player::mixAhead()
{
    if (!tune_)
        return;
    constexpr uint64_t chunk = PositionLog::kChunkFrames;
    while (!tune_->ended()) {
        uint64_t write = write_.load(std::memory_order_relaxed);
        if (write + chunk - read_.load(std::memory_order_acquire) > kRingFrames)
            break;
        log_.record(write / chunk, tune_->position());
        tune_->render(ring_ + 2 * (write % kRingFrames), chunk);
        write_.store(write + chunk, std::memory_order_release);
    }
}

void Player::run(std::chrono::milliseconds period)
{
    std::unique_lock lock(mutex_);
    clock_ = std::chrono::steady_clock::now();
    clockRemainder_ = 0;
    while (!quit_) {
        if (silent_)
            drainByClock();
        mixAhead();
        wake_.wait_for(lock, period, [this] { return quit_ || kick_; });
        kick_ = false;
    }
}

bool Player::startThread(std::chrono::milliseconds period, std::string &error)
{
    if (thread_.joinable())
        return true;
    quit_ = false;
    try {
        thread_ = std::thread([this, period] { run(period); });
    } catch (const std::system_error &e) {
        error = e.what();
        return false;
    }
    return true;
}

void Player::stopThread()
{
    if (!thread_.joinable())
        return;
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void Player::dropMixedAhead()
{
    // The device callback is the ring's reader; it must not run meanwhile.
    if (device_)
        SDL_LockAudioDevice(device_);
    read_.store(write_.load(std::memory_order_relaxed), std::memory_order_release);
    if (device_)
        SDL_UnlockAudioDevice(device_);
}

void Player::play(Tune *tune)
{
    {
        std::lock_guard lock(mutex_);
        dropMixedAhead();
        tune_ = tune;
        kick_ = true;
        log_.start(write_.load(std::memory_order_relaxed) / PositionLog::kChunkFrames, tune->position());
    }
    wake_.notify_all();
}

void Player::stop()
{
    std::lock_guard lock(mutex_);
    tune_ = nullptr;
    dropMixedAhead();
}

TunePosition Player::heard() const
{
    return log_.heard(read_.load(std::memory_order_acquire), latency_);
}

void Player::close()
{
    stopThread();
    stop();
    if (device_) {
        SDL_CloseAudioDevice(device_);
        device_ = 0;
    }
    if (sdl_audio_) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        sdl_audio_ = false;
    }
}
