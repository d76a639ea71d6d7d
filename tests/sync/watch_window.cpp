// Watches the show's window on the X server every 2 ms and notes when each
// part's first frame is on screen. Every part has a palette of its own, so
// the colours in the window tell the part: a colour found in one part's
// palette only is that part's mark.
#include "watch_window.h"

#include "clock.h"
#include "stop_flag.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

constexpr int kMinMarks = 16; // pixels of a part's own colours that make a sighting

// The name as stored, whatever its type: SDL's windows give a STRING,
// Chromium's a UTF8_STRING, which XFetchName does not read. A title in
// plain ASCII has the same bytes in both.
bool titled(Display *display, Window at, const char *title)
{
    XTextProperty name{};
    if (!XGetWMName(display, at, &name) || !name.value)
        return false;
    const bool match = name.format == 8 && name.nitems == std::strlen(title) &&
                       std::memcmp(name.value, title, name.nitems) == 0;
    XFree(name.value);
    return match;
}

Window findByTitle(Display *display, Window at, const char *title)
{
    if (titled(display, at, title))
        return at;
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    Window found = 0;
    if (XQueryTree(display, at, &root, &parent, &children, &count)) {
        for (unsigned i = 0; i < count && !found; ++i)
            found = findByTitle(display, children[i], title);
        if (children)
            XFree(children);
    }
    return found;
}

void sleepMillis(int ms)
{
    const timespec t{0, long(ms) * 1'000'000};
    nanosleep(&t, nullptr);
}

// A band of rows across the middle of the window, through shared memory:
// one request and one copy in the server per look, nothing over the socket.
// Every part's first frame has many pixels of its own colours there (the
// fire's blobs, the backdrop, the cube, the plasma), and a look this small
// leaves the X server free for the show's frames, whose timing is what is
// being measured.
class BandGrabber {
public:
    BandGrabber(Display *display, Window window, int width, int height) : display(display), window(window)
    {
        rows = std::min(kBandRows, height);
        top = (height - rows) / 2;
        const int screen = DefaultScreen(display);
        image = XShmCreateImage(display, DefaultVisual(display, screen), DefaultDepth(display, screen), ZPixmap,
                                nullptr, &shm, unsigned(width), unsigned(rows));
        if (!image)
            return;
        shm.shmid = shmget(IPC_PRIVATE, size_t(image->bytes_per_line) * size_t(rows), IPC_CREAT | 0600);
        shm.shmaddr = image->data = static_cast<char *>(shmat(shm.shmid, nullptr, 0));
        shm.readOnly = False;
        attached = XShmAttach(display, &shm);
        XSync(display, False);
        shmctl(shm.shmid, IPC_RMID, nullptr); // gone once both sides detach
    }
    ~BandGrabber()
    {
        if (attached)
            XShmDetach(display, &shm);
        if (image) {
            shmdt(shm.shmaddr);
            image->data = nullptr;
            XDestroyImage(image);
        }
    }
    BandGrabber(const BandGrabber &) = delete;
    BandGrabber &operator=(const BandGrabber &) = delete;

    bool ok() const { return attached; }
    // The band's pixels, 0x..RRGGBB, row after row (`pixels()` of them);
    // false if they cannot be read.
    bool grab() { return XShmGetImage(display, window, image, 0, top, AllPlanes); }
    const uint32_t *data() const { return reinterpret_cast<const uint32_t *>(image->data); }
    size_t pixels() const { return size_t(image->bytes_per_line) / sizeof(uint32_t) * size_t(rows); }

private:
    static constexpr int kBandRows = 8;
    Display *display;
    Window window;
    XImage *image = nullptr;
    XShmSegmentInfo shm{};
    int top = 0;
    int rows = 0;
    bool attached = false;
};

int errorsIgnored(Display *, XErrorEvent *) { return 0; }

} // namespace

int PartColours::classify(const uint32_t *pixels, size_t count) const
{
    int marks[kWatchedParts + 1] = {}; // the last counts colours of no part or of several
    for (size_t i = 0; i < count; ++i)
        ++marks[owner[pixels[i] & 0xFFFFFFu]];
    int best = -1;
    for (int p = 0; p < kWatchedParts; ++p)
        if (marks[p] >= kMinMarks && (best < 0 || marks[p] > marks[best]))
            best = p;
    return best;
}

PartColours::PartColours(const uint32_t (&palettes)[kWatchedParts][256]) : owner(size_t(1) << 24, kWatchedParts)
{
    std::vector<uint8_t> users(owner.size(), 0); // the parts using each colour, as bits
    for (int p = 0; p < kWatchedParts; ++p)
        for (uint32_t c : palettes[p])
            users[c & 0xFFFFFFu] |= uint8_t(1 << p);
    for (size_t colour = 0; colour < users.size(); ++colour)
        for (int p = 0; p < kWatchedParts; ++p)
            if (users[colour] == (1 << p))
                owner[colour] = uint8_t(p);
}

namespace {

// What the watcher knows across windows.
struct WatchState {
    int shown = -1;        // the latest part seen
    int64_t lastLook = 0;  // when the window was last looked at
    int64_t slowest = 0;   // the longest look, for the log
};

// Watches one window until `lastPart` shows (0), the window goes (3), or
// the time is up (2); 1 if it cannot be watched at all.
int watchFrames(Display *display, Window window, const XWindowAttributes &attrs, const PartColours &colours,
                int lastPart, int64_t deadline, WatchState &state, FILE *log);

} // namespace

int watchWindow(const char *title, const PartColours &colours, int lastPart, int timeoutSeconds, FILE *log)
{
    XSetErrorHandler(errorsIgnored); // the window may go away while it is watched
    Display *display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "cannot open the X display\n");
        return 1;
    }
    const int64_t deadline = monotonicNanos() + int64_t(timeoutSeconds) * 1'000'000'000;
    WatchState state;
    int status = 1;
    // SDL may make the window afresh once it knows its renderer: the one
    // with the title is looked for again whenever the one watched is gone.
    while (status != 0 && monotonicNanos() < deadline && !stopRequested().load()) {
        const Window window = findByTitle(display, DefaultRootWindow(display), title);
        XWindowAttributes attrs{};
        if (!window || !XGetWindowAttributes(display, window, &attrs) || attrs.map_state != IsViewable) {
            sleepMillis(2);
            continue;
        }
        status = watchFrames(display, window, attrs, colours, lastPart, deadline, state, log);
        if (status == 1)
            break;
    }
    if (state.shown < 0)
        std::fprintf(stderr, "no window titled \"%s\" showed a part\n", title);
    std::fprintf(log, "slowest look %.2f ms\n", double(state.slowest) / 1e6);
    XCloseDisplay(display);
    return status == 0 ? 0 : status == 1 ? 1 : 2;
}

namespace {

int watchFrames(Display *display, Window window, const XWindowAttributes &attrs, const PartColours &colours,
                int lastPart, int64_t deadline, WatchState &state, FILE *log)
{
    BandGrabber grabber(display, window, attrs.width, attrs.height);
    if (!grabber.ok()) {
        std::fprintf(stderr, "the X server does not share images (MIT-SHM)\n");
        return 1;
    }
    std::fprintf(log, "window %dx%d\n", attrs.width, attrs.height);
    if (state.lastLook == 0)
        state.lastLook = monotonicNanos();
    int status = 2; // timed out
    while (monotonicNanos() < deadline && !stopRequested().load()) {
        const int64_t look = monotonicNanos();
        if (!grabber.grab()) {
            XWindowAttributes now{};
            if (!XGetWindowAttributes(display, window, &now) || now.width != attrs.width ||
                now.height != attrs.height) {
                status = 3; // the window is gone or another size: looked for afresh
                break;
            }
            sleepMillis(2); // unmapped for a moment
            continue;
        }
        const int64_t looked = monotonicNanos();
        state.slowest = std::max(state.slowest, looked - look);
        const int part = colours.classify(grabber.data(), grabber.pixels());
        // A part is on screen from the first look that finds it; its frame
        // came between the start of the look before and the end of this one.
        if (part > state.shown) {
            std::fprintf(log, "S %d %lld %lld\n", part, (long long)state.lastLook, (long long)looked);
            std::fflush(log);
            state.shown = part;
            if (part >= lastPart) {
                status = 0;
                break;
            }
        }
        state.lastLook = look;
        const int64_t next = look + 2'000'000;
        const int64_t left = next - monotonicNanos();
        if (left > 0) {
            const timespec t{0, long(left)};
            nanosleep(&t, nullptr);
        }
    }
    return status;
}

} // namespace
