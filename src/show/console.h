#pragma once
// The framebuffer console kit as the show sees it: an off-screen surface,
// palettes, keys, a timer, and the console a frame is shown on. All of it
// is plain memory; where a console puts its frames (a window, a page, a
// file) is the business of a class derived from Console, outside the show.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "show/screen.h"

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
    uint32_t entries[kPaletteSize]{};
    bool locked = false;
};

// 8-bit pixels on their way from one surface to another, with the colours
// the sender shows them in.
struct IndexedPicture {
    const uint8_t *pixels; // rows `width` bytes apart
    int width, height;
    const uint32_t *colours;
};

// The rectangle a copy really moves: the source and destination areas,
// shifted and cut so that both lie inside both pictures. Nothing to copy
// when cols or rows is 0.
struct ClippedCopy {
    int srcX, srcY, dstX, dstY, cols, rows;
};
ClippedCopy clipCopy(const Area &src, int srcWidth, int srcHeight, const Area &dst, int dstWidth, int dstHeight);

// The one area copy: each pixel of the clipped rectangle of `from` goes
// through `convert` into `to`, a dstWidth x dstHeight picture.
template <class Out, class Convert>
void copyArea(const IndexedPicture &from, const Area &src, Out *to, int dstWidth, int dstHeight, const Area &dst,
              Convert convert)
{
    const ClippedCopy c = clipCopy(src, from.width, from.height, dst, dstWidth, dstHeight);
    for (int y = 0; y < c.rows; ++y) {
        const uint8_t *in = from.pixels + size_t(c.srcY + y) * from.width + c.srcX;
        Out *out = to + size_t(c.dstY + y) * dstWidth + c.dstX;
        for (int x = 0; x < c.cols; ++x)
            out[x] = convert(in[x]);
    }
}

class BaseSurface {
public:
    virtual ~BaseSurface() = default;
    // Receives the area `src` of the sender's picture into `dst` of this one.
    virtual void receive(const IndexedPicture &from, const Area &src, const Area &dst) = 0;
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
    void receive(const IndexedPicture &from, const Area &src, const Area &dst) override;
    const uint8_t *bytes() const { return buffer.get(); }

private:
    int w, h;
    std::unique_ptr<uint8_t[]> buffer;
    uint32_t pal[kPaletteSize]{};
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

// Key presses waiting to be read: a fixed ring, so that gathering keys
// during the show allocates nothing. When full, new keys are dropped, as a
// full keyboard buffer drops them.
class KeyQueue {
public:
    bool push(int code); // false when the key was dropped
    bool empty() const { return count == 0; }
    int pop();           // the oldest key; 0 when none waits
    void clear() { head = count = 0; }

private:
    static constexpr int kSize = 64;
    int codes[kSize]{};
    int head = 0;
    int count = 0;
};

// Where frames are shown and keys come from. A derived console decides
// what showing means and where keys are gathered; the key queue and the
// palette are kept here.
class Console : public BaseSurface {
public:
    ~Console() override = default;
    // There is one kind of output, a window or its stand-in: the option
    // "windowed output" is accepted, every other one is not.
    bool option(const char *text);
    virtual void open(const char *title, int width, int height, const Format &format, int pages = 0) = 0;
    virtual void close() {}
    virtual void palette(const Palette &p);
    const uint32_t *colours() const { return pal; }
    // Shows what was copied in.
    virtual void update() = 0;
    // Whether a key press waits, without blocking.
    bool key();
    // The oldest key press; waits for one where the console can wait.
    Key read();

protected:
    // Moves key presses that arrived since the last call into `keys`.
    virtual void gatherKeys() {}
    // Waits a little for keys to arrive; false when none can come.
    virtual bool waitForKeys() { return false; }

    KeyQueue keys;
    uint32_t pal[kPaletteSize]{};
};
