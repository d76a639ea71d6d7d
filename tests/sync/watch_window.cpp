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

Window findByTitle(Display *display, Window at, const char *title)
{
    char *name = nullptr;
    if (XFetchName(display, at, &name) && name) {
        const bool match = std::strcmp(name, title) == 0;
        XFree(name);
        if (match)
            return at;
    }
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

// Rows of the window's pixels through shared memory: one copy in the
// server, nothing over the socket. A few rows across the picture tell the
// part as well as the whole window would, at a small part of the copying,
// which on a busy machine would hold up the X server and the show.
class RowGrabber {
public:
    RowGrabber(Display *display, Window window, int width) : display(display), window(window)
    {
        const int screen = DefaultScreen(display);
        image = XShmCreateImage(display, DefaultVisual(display, screen), DefaultDepth(display, screen), ZPixmap,
                                nullptr, &shm, unsigned(width), 1);
        if (!image)
            return;
        shm.shmid = shmget(IPC_PRIVATE, size_t(image->bytes_per_line), IPC_CREAT | 0600);
        shm.shmaddr = image->data = static_cast<char *>(shmat(shm.shmid, nullptr, 0));
        shm.readOnly = False;
        attached = XShmAttach(display, &shm);
        XSync(display, False);
        shmctl(shm.shmid, IPC_RMID, nullptr); // gone once both sides detach
    }
    ~RowGrabber()
    {
        if (attached)
            XShmDetach(display, &shm);
        if (image) {
            shmdt(shm.shmaddr);
            image->data = nullptr;
            XDestroyImage(image);
        }
    }
    RowGrabber(const RowGrabber &) = delete;
    RowGrabber &operator=(const RowGrabber &) = delete;

    bool ok() const { return attached; }
    // Row `y` of the window, its pixels 0x..RRGGBB; null if it cannot be read.
    const uint32_t *grab(int y)
    {
        if (!XShmGetImage(display, window, image, 0, y, AllPlanes))
            return nullptr;
        return reinterpret_cast<const uint32_t *>(image->data);
    }

private:
    Display *display;
    Window window;
    XImage *image = nullptr;
    XShmSegmentInfo shm{};
    bool attached = false;
};

constexpr int kRows = 32; // rows looked at, spread over the window's height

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
    RowGrabber grabber(display, window, attrs.width);
    if (!grabber.ok()) {
        std::fprintf(stderr, "the X server does not share images (MIT-SHM)\n");
        return 1;
    }
    std::fprintf(log, "window %dx%d\n", attrs.width, attrs.height);
    std::vector<uint32_t> pixels;
    if (state.lastLook == 0)
        state.lastLook = monotonicNanos();
    int status = 2; // timed out
    while (monotonicNanos() < deadline && !stopRequested().load()) {
        const int64_t look = monotonicNanos();
        pixels.clear();
        bool gone = false;
        for (int k = 0; k < kRows && !gone; ++k) {
            const uint32_t *row = grabber.grab(attrs.height * (2 * k + 1) / (2 * kRows));
            if (row)
                pixels.insert(pixels.end(), row, row + attrs.width);
            else
                gone = true;
        }
        if (gone) {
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
        const int part = colours.classify(pixels.data(), pixels.size());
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
