/*
 * Checks the consoles, surfaces, palettes, timer and environment switches that the show stands on.
 * Window tests choose their SDL driver through EnvVar before opening a WindowConsole, then inject
 * keys with ConsoleProbe or SDL events and read them back through key() and read(). Surface tests
 * follow pixels from a locked surface through copy into another surface or a console. Failures are
 * compared by their exact text, which errorText takes from a thrown Error. Order matters
 * throughout: locks must pair up, and a console is opened before it is updated.
 */
#include <gtest/gtest.h>

#include <climits>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <SDL.h>

#include "show/console.h"
#include "show/eff.h"
#include "show/memory_console.h"
#include "window/console_probe.h"
#include "demo/switches.h"

namespace {

// Sets (or, with nullptr, removes) an environment variable for one scope.
class EnvVar {
public:
    // The old value is copied into a string before the variable changes, because setenv or
    // unsetenv may invalidate the pointer getenv returned.
    EnvVar(const char *name, const char *value) : name(name)
    {
        if (const char *old = std::getenv(name))
            saved = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    // Scopes nest: the innermost object is destroyed first and puts back what it found. A variable
    // that did not exist is removed again rather than left set to an empty value.
    ~EnvVar()
    {
        if (saved)
            setenv(name, saved->c_str(), 1);
        else
            unsetenv(name);
    }

private:
    // The pointer is kept, not the text, so the name must outlive the object. The tests pass
    // string literals.
    const char *name;
    // An empty optional means the variable was not set, which differs from being set to an empty
    // string.
    std::optional<std::string> saved;
};

// Turns a throw into a comparable value. Only Error is caught, so another exception type still
// fails the test, and the fallback text matches no expected message, so a missing throw shows up
// as a mismatch.
std::string errorText(const std::function<void()> &f)
{
    try {
        f();
    } catch (const Error &e) {
        return e.message();
    }
    return "(no error)";
}

} // namespace

TEST(EscKey, ReadsOneKeyPerCall)
{
    WindowConsole console;
    eff e;
    EXPECT_EQ(e.ESCkey(console), 0) << "nothing waiting: 0, without blocking";
    ConsoleProbe::pushKey(console, 'a');
    ConsoleProbe::pushKey(console, 27);
    EXPECT_EQ(e.ESCkey(console), 0) << "'a' is read and ignored";
    EXPECT_EQ(e.ESCkey(console), 1) << "then ESC";
    EXPECT_EQ(e.ESCkey(console), 0) << "the queue is empty again";
}

TEST(EscKey, CtrlCActsAsEsc)
{
    WindowConsole console;
    eff e;
    // raise returns only after a handler has run, so the key is due by the next call. Under the
    // default action for SIGINT the test process would end here.
    std::raise(SIGINT);
    EXPECT_EQ(e.ESCkey(console), 1);
    // One Ctrl+C gives one ESC: nothing is left for a second read.
    EXPECT_FALSE(console.key());
}

TEST(ConsoleKeys, KeysComeOutInOrder)
{
    WindowConsole console;
    // The casts give the braced list a single element type; a mix of char and int could not be
    // deduced.
    for (int code : {int('x'), int('y'), 27})
        ConsoleProbe::pushKey(console, code);
    for (int code : {int('x'), int('y'), 27}) {
        ASSERT_TRUE(console.key());
        EXPECT_EQ(console.read().code(), code);
    }
    EXPECT_FALSE(console.key());
    // Reading an empty queue throws instead of waiting, so callers ask key() first.
    EXPECT_EQ(errorText([&] { console.read(); }), "no key is waiting");
}

TEST(SetSurface, LockingTwiceReportsAndExits)
{
    // setsurface ends the process on a lock error, so the statement runs in a child process. The
    // pattern is anchored at both ends: stderr must hold this one line and nothing else. The first
    // call leaves the surface locked, which is what makes the second fail.
    EXPECT_EXIT(
        {
            Surface surface(320, 200, Format(8));
            eff e;
            e.setsurface(&surface);
            e.setsurface(&surface);
        },
        testing::ExitedWithCode(1), "^error: surface is already locked\n$");
}

TEST(SetSurface, RecordsTheSurfaceAndItsPixels)
{
    Surface surface(320, 200, Format(8));
    eff e;
    e.setsurface(&surface);
    EXPECT_EQ(e.surface, &surface);
    EXPECT_EQ(e.width, 320);
    EXPECT_EQ(e.height, 200);
    EXPECT_EQ(e.pixels, surface.bytes());
    // setsurface left the lock held. This unlock would throw "surface is not locked" had it not
    // been.
    surface.unlock();
}

TEST(Locks, WrongOrderThrowsWithItsText)
{
    struct Case {
        const char *expected;
        std::function<void()> act;
    };
    // Each action builds its own object, so no lock state carries over between cases. The third
    // shows that locks are matched one for one: one lock pays for one unlock, and the second
    // unlock throws.
    const Case cases[] = {
        {"surface is already locked",
         [] { Surface s(320, 200, Format(8)); s.lock(); s.lock(); }},
        {"surface is not locked", [] { Surface s(320, 200, Format(8)); s.unlock(); }},
        {"surface is not locked",
         [] { Surface s(320, 200, Format(8)); s.lock(); s.unlock(); s.unlock(); }},
        {"palette is already locked", [] { Palette p; p.lock(); p.lock(); }},
        {"palette is not locked", [] { Palette p; p.unlock(); }},
    };
    for (const Case &c : cases)
        EXPECT_EQ(errorText(c.act), c.expected);
}

TEST(SurfaceMemory, LockClearAndCopy)
{
    Surface a(320, 200, Format(8));
    // A new surface must start out zeroed, over its whole 320 * 200 = 64000 bytes.
    auto *p = static_cast<uint8_t *>(a.lock());
    for (int i = 0; i < 64000; ++i)
        EXPECT_EQ(p[i], 0) << "at " << i;
    p[0] = 1;
    // The last pixel, at byte 199 * 320 + 319 = 63999.
    p[199 * 320 + 319] = 2;
    a.unlock();
    EXPECT_EQ(a.lock(), p) << "the same memory every time";
    a.unlock();

    // A copy of an inner area lands at the destination corner; the rest of
    // the destination keeps what it had.
    Surface b(320, 200, Format(8));
    // Right and bottom edges are exclusive, so this area is the 2x2 block ending at the last
    // pixel. Source (319, 199) lies one column and one row into it and lands at (1, 1) of b, which
    // is byte 321. Byte 2 is just right of the block and keeps its 0.
    a.copy(b, Area(318, 198, 320, 200), Area(0, 0, 2, 2));
    EXPECT_EQ(b.bytes()[1 * 320 + 1], 2);
    EXPECT_EQ(b.bytes()[2], 0);
    a.copy(b, Area(0, 0, 320, 200), Area(0, 0, 320, 200));
    EXPECT_EQ(b.bytes()[0], 1);
    EXPECT_EQ(b.bytes()[199 * 320 + 319], 2);

    a.clear();
    for (int i = 0; i < 64000; ++i)
        ASSERT_EQ(a.bytes()[i], 0) << "at " << i;
}

// Every copy is cut to what lies inside both pictures and both areas: an
// area reaching off either picture, on either side, copies only its overlap.
TEST(AreaCopy, ClipsAgainstSourceAndDestination)
{
    // Areas are given as left, top, right, bottom, with the last two exclusive. The expected
    // result is source x and y, destination x and y, then columns and rows.
    struct Case {
        const char *what;
        Area src;
        int srcW, srcH;
        Area dst;
        int dstW, dstH;
        ClippedCopy expected;
    };
    // A cut on the left or top of one area moves the other by the same amount. Source area {-5,
    // -3, 10, 10} loses 5 columns and 3 rows, so the destination starts at (5, 3) and 10x10
    // remain. Destination {-8, -4, 12, 16} moves the source from (10, 10) to (18, 14) and leaves
    // 12x16. When nothing remains, the positions are zero too. The far-off case has a width that
    // does not fit in an int.
    const Case cases[] = {
        {"whole to whole", {0, 0, 320, 200}, 320, 200, {0, 0, 320, 200}, 320, 200, {0, 0, 0, 0, 320, 200}},
        {"source area past the source's right and bottom", {300, 190, 340, 220}, 320, 200, {0, 0, 40, 30}, 320, 200,
         {300, 190, 0, 0, 20, 10}},
        {"source area starting left of and above the source", {-5, -3, 10, 10}, 320, 200, {0, 0, 15, 13}, 320, 200,
         {0, 0, 5, 3, 10, 10}},
        {"destination area past the destination", {0, 0, 50, 50}, 320, 200, {300, 180, 350, 230}, 320, 200,
         {0, 0, 300, 180, 20, 20}},
        {"destination area starting off it", {10, 10, 30, 30}, 320, 200, {-8, -4, 12, 16}, 320, 200,
         {18, 14, 0, 0, 12, 16}},
        {"a small source into a large destination", {0, 0, 320, 200}, 64, 32, {0, 0, 320, 200}, 320, 200,
         {0, 0, 0, 0, 64, 32}},
        {"areas of different sizes: the smaller", {0, 0, 10, 40}, 320, 200, {0, 0, 30, 20}, 320, 200,
         {0, 0, 0, 0, 10, 20}},
        {"nothing inside", {400, 0, 500, 10}, 320, 200, {0, 0, 100, 10}, 320, 200, {0, 0, 0, 0, 0, 0}},
        {"empty area", {5, 5, 5, 9}, 320, 200, {0, 0, 0, 4}, 320, 200, {0, 0, 0, 0, 0, 0}},
        {"far-off coordinates", {INT_MIN + 1, 0, INT_MAX, 200}, 320, 200, {0, 0, 320, 200}, 320, 200,
         {0, 0, 0, 0, 0, 0}},
    };
    for (const Case &c : cases) {
        const ClippedCopy got = clipCopy(c.src, c.srcW, c.srcH, c.dst, c.dstW, c.dstH);
        const ClippedCopy &e = c.expected;
        // Comparing as vectors makes a mismatch print all six numbers at once.
        EXPECT_EQ((std::vector<int>{got.srcX, got.srcY, got.dstX, got.dstY, got.cols, got.rows}),
                  (std::vector<int>{e.srcX, e.srcY, e.dstX, e.dstY, e.cols, e.rows}))
            << c.what;
    }
}

// The plain-memory console holds the last frame shown and the palette it
// was given, and its keys come out in order; a full queue drops new keys.
TEST(MemoryConsoleScreen, FramePaletteAndKeys)
{
    auto console = std::make_unique<MemoryConsole>();
    // A refused open must leave the console usable: the next call opens the same object with the
    // right format.
    EXPECT_EQ(errorText([&] { console->open("t", 640, 400, Format(8), 0); }),
              "this console shows only 320x200 8-bit frames");
    console->open(kShowTitle, kScreenWidth, kScreenHeight, Format(8), 0);

    Palette palette;
    palette.lock()[7] = 0x123456;
    palette.unlock();
    Surface surface(kScreenWidth, kScreenHeight, Format(8));
    // The last byte of the frame, so a copy that stops short would be noticed.
    static_cast<uint8_t *>(surface.lock())[kScreenBytes - 1] = 7;
    surface.unlock();
    console->palette(palette);
    const Area whole(0, 0, kScreenWidth, kScreenHeight);
    surface.copy(*console, whole, whole);
    console->update();
    EXPECT_EQ(console->pixels()[kScreenBytes - 1], 7);
    EXPECT_EQ(console->colours()[7], 0x123456u);
    EXPECT_EQ(console->updates(), 1u);

    // Fills the queue without assuming its size. The refused key is not counted, so codes 100 to
    // 100 + pushed - 1 should come out, and an empty queue after them proves the refused key was
    // dropped.
    int pushed = 0;
    while (console->pushKey(100 + pushed))
        ++pushed;
    EXPECT_GT(pushed, 0);
    for (int i = 0; i < pushed; ++i) {
        ASSERT_TRUE(console->key());
        EXPECT_EQ(console->read().code(), 100 + i);
    }
    EXPECT_FALSE(console->key());
    EXPECT_EQ(errorText([&] { console->read(); }), "no key is waiting");

    // reset blanks the frame and the palette and sets the update count back to zero.
    console->reset();
    EXPECT_EQ(console->pixels()[kScreenBytes - 1], 0);
    EXPECT_EQ(console->colours()[7], 0u);
    EXPECT_EQ(console->updates(), 0u);
}

TEST(Timer, NeverGoesBackAndStops)
{
    Timer timer;
    EXPECT_EQ(timer.time(), 0.0) << "not started";
    timer.start();
    double last = timer.time();
    EXPECT_GE(last, 0.0);
    for (int i = 0; i < 100000; ++i) {
        // Two readings may be equal if the clock has not ticked, so the test asks for no decrease
        // rather than an increase. ASSERT stops at the first failure instead of reporting up to
        // 100000 of them.
        const double t = timer.time();
        ASSERT_GE(t, last);
        last = t;
    }
    timer.stop();
    const double stopped = timer.time();
    EXPECT_GE(stopped, last);
    // Exact equality: once stopped, the timer returns a frozen value.
    EXPECT_EQ(timer.time(), stopped);
}

TEST(ConsoleWindow, NoDisplayIsAnError)
{
    // Any of these variables could lead SDL to a usable driver, so all three are removed before
    // the window is opened.
    EnvVar display("DISPLAY", nullptr);
    EnvVar wayland("WAYLAND_DISPLAY", nullptr);
    EnvVar driver("SDL_VIDEODRIVER", nullptr);
    WindowConsole console;
    EXPECT_EQ(errorText([&] { console.open("t", 320, 200, Format(8), 0); }),
              "cannot open the window: no display (DISPLAY is not set)");
    EXPECT_EQ(ConsoleProbe::shown(console), nullptr);
}

// SDL's dummy driver, chosen by name, stands in for a display: the frame
// is converted through the surface's palette.
TEST(ConsoleWindow, CopyConvertsThroughThePalette)
{
    // Declared before the console, so it is destroyed after it and the driver choice holds for the
    // console's whole life.
    EnvVar driver("SDL_VIDEODRIVER", "dummy");
    WindowConsole console;
    EXPECT_TRUE(console.option("windowed output"));
    console.open("Korviltane - Zentu 1999", 320, 200, Format(8), 0);
    ASSERT_NE(ConsoleProbe::shown(console), nullptr);

    Palette palette;
    uint32_t *entries = palette.lock();
    // Entries are 0xRRGGBB. The two colours have unequal red and blue, so swapped channels would
    // show: 0xFF8000 would come out as 0x0080FF.
    entries[0] = 0x000000;
    entries[1] = 0xFF8000;
    entries[255] = 0x0000FF;
    palette.unlock();

    Surface surface(320, 200, Format(8));
    surface.palette(palette);
    console.palette(palette);
    auto *p = static_cast<uint8_t *>(surface.lock());
    p[0] = 1;
    p[5 * 320 + 7] = 255;
    surface.unlock();
    const Area whole(0, 0, 320, 200);
    surface.copy(console, whole, whole);
    console.update();

    const uint32_t *shown = ConsoleProbe::shown(console);
    EXPECT_EQ(shown[0], 0xFF8000u);
    EXPECT_EQ(shown[5 * 320 + 7], 0x0000FFu);
    // This pixel was never written, so it holds index 0, which the palette maps to black.
    EXPECT_EQ(shown[1], 0u);
    EXPECT_FALSE(console.key());
    console.close();
    EXPECT_EQ(ConsoleProbe::shown(console), nullptr);
    // After close the picture is gone and update must report it rather than draw.
    EXPECT_EQ(errorText([&] { console.update(); }), "the console is not open");
}

// Alt+Enter and F11 belong to the window; every other key is passed on.
TEST(ConsoleWindow, FullScreenKeysAreTheWindowsOwn)
{
    EnvVar driver("SDL_VIDEODRIVER", "dummy");
    WindowConsole console;
    console.open("Korviltane - Zentu 1999", 320, 200, Format(8), 0);
    // Puts a key press on SDL's own queue, so it takes the path of a real one. The console must be
    // open by then, since opening it starts SDL's video.
    auto press = [](SDL_Keycode sym, Uint16 mod) {
        SDL_Event ev{};
        ev.type = SDL_KEYDOWN;
        ev.key.keysym.sym = sym;
        ev.key.keysym.mod = mod;
        ASSERT_EQ(SDL_PushEvent(&ev), 1);
    };
    EXPECT_FALSE(ConsoleProbe::fullScreen(console));
    press(SDLK_F11, KMOD_NONE);
    // key() is called before the mode is checked because it is the call that takes the event from
    // the queue. It returns false: the window has used up the key.
    EXPECT_FALSE(console.key());
    EXPECT_TRUE(ConsoleProbe::fullScreen(console));
    press(SDLK_RETURN, KMOD_LALT);
    EXPECT_FALSE(console.key());
    EXPECT_FALSE(ConsoleProbe::fullScreen(console));

    // Without Alt, Enter is an ordinary key and reaches the reader.
    press(SDLK_RETURN, KMOD_NONE);
    press(SDLK_a, KMOD_NONE);
    press(SDLK_ESCAPE, KMOD_NONE);
    for (int code : {int(SDLK_RETURN), int('a'), 27}) {
        ASSERT_TRUE(console.key());
        EXPECT_EQ(console.read().code(), code);
    }

    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
    ASSERT_TRUE(console.key()) << "closing the window is ESC";
    EXPECT_EQ(console.read().code(), 27);
}

// The switches of the menu entry's actions, for a terminal too.
TEST(SwitchVariable, OneOrZeroElseANotice)
{
    struct Case {
        const char *text;
        std::optional<bool> on;
    };
    // The text must match whole: a leading space, a trailing newline or an extra zero is refused,
    // not trimmed or parsed as a number.
    const Case cases[] = {
        {"1", true}, {"0", false}, {"", false},
        {"yes", std::nullopt}, {"true", std::nullopt}, {"2", std::nullopt}, {"01", std::nullopt},
        {" 1", std::nullopt}, {"1\n", std::nullopt}, {"-1", std::nullopt},
    };
    for (const Case &c : cases) {
        std::string problem;
        EXPECT_EQ(parseSwitch(kFullScreenSwitch, c.text, problem), c.on) << "\"" << c.text << "\"";
        // A notice is written exactly when no value is returned.
        EXPECT_EQ(problem.empty(), c.on.has_value()) << "\"" << c.text << "\": " << problem;
    }
    std::string problem;
    parseSwitch(kFullScreenSwitch, "on", problem);
    EXPECT_EQ(problem, "KORVILTANE_FULLSCREEN ignored: it must be 1 (full screen) or 0 (a window)");
    // The same string is passed again, so this also shows that a new notice replaces the old one
    // instead of being appended.
    parseSwitch(kReduceFlashingSwitch, "on", problem);
    EXPECT_EQ(problem, "KORVILTANE_REDUCE_FLASHING ignored: it must be 1 (reduce flashing) or 0 (do not)");
}

// The switch as the program reads it: unset, 1 and 0 as they say; a value
// it does not know reads as off, with a one-line notice.
TEST(SwitchVariable, ReadFromTheEnvironment)
{
    struct Case {
        const char *value;
        bool on;
        const char *said;
    };
    const Case cases[] = {
        {"1", true, ""},
        {"0", false, ""},
        {nullptr, false, ""},
        {"yes", false, "korviltane: KORVILTANE_FULLSCREEN ignored: it must be 1 (full screen) or 0 (a window)\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        EnvVar full("KORVILTANE_FULLSCREEN", c.value);
        // The capture spans the one call, so the expected text is its complete output, with the
        // program's prefix and line end. For known values it must stay silent.
        testing::internal::CaptureStderr();
        EXPECT_EQ(switchedOn(kFullScreenSwitch), c.on);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.said);
    }
}

// The window opens full screen when its owner asks, whatever the
// environment says, and F11 still toggles.
TEST(ConsoleWindow, OpensFullScreenWhenAsked)
{
    EnvVar driver("SDL_VIDEODRIVER", "dummy");
    EnvVar variable("KORVILTANE_FULLSCREEN", "1"); // not the window's to read
    // The variable says 1 in both passes, so the false pass is the one that shows the window
    // ignoring it.
    for (const bool full : {true, false}) {
        SCOPED_TRACE(full ? "full screen" : "a window");
        WindowConsole console(full);
        console.open("Korviltane - Zentu 1999", 320, 200, Format(8), 0);
        EXPECT_EQ(ConsoleProbe::fullScreen(console), full);
        SDL_Event ev{};
        ev.type = SDL_KEYDOWN;
        ev.key.keysym.sym = SDLK_F11;
        ASSERT_EQ(SDL_PushEvent(&ev), 1);
        EXPECT_FALSE(console.key());
        EXPECT_EQ(ConsoleProbe::fullScreen(console), !full) << "F11 toggles";
    }
}
