#pragma once
// The framebuffer console kit: a window showing a 320x200 8-bit palettised
// picture, an off-screen surface, palettes, keys and a timer.
// The window itself lives in console.cpp (SDL2); everything else here is
// plain memory so that the show's logic runs without a display.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

class Error {
public:
    explicit Error(std::string message) : text(std::move(message)) {}
    const char *message() const { return text.c_str(); }
    // Writes "error: <message>\n" to standard error and exits with status 1.
    [[noreturn]] void report() const;

private:
    std::string text;
};

class Format {
public:
    explicit Format(int bits) : depth(bits) {}
    int bits() const { return depth; }

private:
    int depth;
};

// Right and bottom are exclusive.
struct Area {
    Area(int l, int t, int r, int b) : left(l), top(t), right(r), bottom(b) {}
    int left, top, right, bottom;
};

class Key {
public:
    explicit Key(int code = 0) : keycode(code) {}
    int code() const { return keycode; }

private:
    int keycode;
};

// 256 entries 0x00RRGGBB, all black at first.
class Palette {
public:
    Palette() = default;
    uint32_t *lock();
    void unlock();
    const uint32_t *data() const { return entries; }

private:
    uint32_t entries[256]{};
    bool locked = false;
};

class BaseSurface {
public:
    virtual ~BaseSurface() = default;
    // Receives 8-bit pixels (rows `pitch` bytes apart) from `src` of the
    // sender, shown through `colours`, into `dst` of this surface.
    virtual void receive(const uint8_t *pixels, int pitch, const uint32_t *colours,
                         const Area &src, const Area &dst) = 0;
};

class Surface : public BaseSurface {
public:
    Surface(int width, int height, const Format &format);
    ~Surface() override;
    int width() const { return w; }
    int height() const { return h; }
    void *lock();
    void unlock();
    void palette(const Palette &p);
    void copy(BaseSurface &dst, const Area &src, const Area &dstArea);
    void clear();
    void receive(const uint8_t *pixels, int pitch, const uint32_t *colours,
                 const Area &src, const Area &dst) override;
    const uint8_t *bytes() const { return buffer.get(); }
    const uint32_t *colours() const { return pal; }

private:
    int w, h;
    std::unique_ptr<uint8_t[]> buffer;
    uint32_t pal[256]{};
    bool locked = false;
};

class Timer {
public:
    void start();
    void stop();
    // Seconds since start(), never decreasing.
    double time() const;

private:
    std::chrono::steady_clock::time_point origin{};
    bool running = false;
    double stoppedAt = 0.0;
};

class Console : public BaseSurface {
public:
    Console();
    ~Console() override;
    bool option(const char *text);
    void open(const char *title, int width, int height, const Format &format, int pages = 0);
    void close();
    void palette(const Palette &p);
    void update();
    bool key();
    Key read();
    void receive(const uint8_t *pixels, int pitch, const uint32_t *colours,
                 const Area &src, const Area &dst) override;

    struct Window; // the SDL side, in console.cpp

private:
    friend struct ConsoleProbe; // test seam, console_probe.h

    void pushKey(int code);
    void pumpEvents();

    std::unique_ptr<Window> window;
    uint32_t colours[256]{};
    // Key presses waiting to be read: a fixed ring, so gathering keys
    // during the show allocates nothing. When full, new keys are dropped.
    static constexpr int kKeyQueueSize = 64;
    int keys[kKeyQueueSize]{};
    int keyHead = 0;
    int keyCount = 0;
};
