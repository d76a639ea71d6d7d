// The real program, run as a user runs it: under a private X server, with
// a short synthetic tune as korvil.xm, sound going to SDL's silent driver.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "x_probe.h"
#include "xmwriter.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

const char *const kProgram = KORV_BINARY_DIR "/korviltane";
const char *const kTitle = "Korviltane - Zentu 1999";

// Time for start-up under the sanitizers, where building the effects' tables
// is many times slower than in a normal build.
constexpr auto kStartUp = 90s;

std::string readFile(const fs::path &p)
{
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// An Xvfb of our own; it picks a free display number itself and tells it
// through a pipe once it accepts connections. It must not reset when its
// last client leaves: an xdotool look-up that ends while the program is
// still connecting would otherwise make the program's connection fail.
class XServer {
public:
    XServer()
    {
        int fds[2];
        if (pipe(fds) != 0)
            return;
        pid = fork();
        if (pid == 0) {
            close(fds[0]);
            const int devnull = open("/dev/null", O_WRONLY);
            dup2(devnull, 1);
            dup2(devnull, 2);
            const std::string fd = std::to_string(fds[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-noreset", "-nolisten", "tcp", "-screen", "0",
                   "1280x1024x24", static_cast<char *>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        std::string number;
        pollfd p{fds[0], POLLIN, 0};
        char c;
        while (poll(&p, 1, 20000) > 0 && ::read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        close(fds[0]);
        if (!number.empty())
            display = ":" + number;
    }
    ~XServer()
    {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
    XServer(const XServer &) = delete;
    XServer &operator=(const XServer &) = delete;

    std::string display; // empty if it did not come up

private:
    pid_t pid = -1;
};

// A window manager on that server, as every X11 desktop has: on X11 it is
// the window manager that makes a window stating full screen cover the
// screen. evilwm is small and keeps to the EWMH states; "fixed" is a font
// every X server has built in.
class WindowManager {
public:
    explicit WindowManager(const std::string &display)
    {
        pid = fork();
        if (pid == 0) {
            const int devnull = open("/dev/null", O_WRONLY);
            dup2(devnull, 1);
            dup2(devnull, 2);
            execlp("evilwm", "evilwm", "-display", display.c_str(), "-fn", "fixed", static_cast<char *>(nullptr));
            _exit(127);
        }
    }
    ~WindowManager()
    {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
    WindowManager(const WindowManager &) = delete;
    WindowManager &operator=(const WindowManager &) = delete;

private:
    pid_t pid = -1;
};

struct Outcome {
    bool exited = false; // false: killed after the time limit
    int status = -1;
    std::string out, err;
};

using Env = std::vector<std::pair<const char *, std::optional<std::string>>>;

// The program, started in `dir` with the environment changed by `env`.
class Show {
public:
    Show(const fs::path &dir, const Env &env) : dir(dir)
    {
        pid = fork();
        if (pid == 0) {
            if (chdir(dir.c_str()) != 0)
                _exit(127);
            for (const auto &[name, value] : env) {
                if (value)
                    setenv(name, value->c_str(), 1);
                else
                    unsetenv(name);
            }
            dup2(open(".stdout", O_WRONLY | O_CREAT | O_TRUNC, 0644), 1);
            dup2(open(".stderr", O_WRONLY | O_CREAT | O_TRUNC, 0644), 2);
            execl(kProgram, kProgram, static_cast<char *>(nullptr));
            _exit(127);
        }
    }
    ~Show()
    {
        if (pid > 0 && !done) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }

    void signal(int sig) { kill(pid, sig); }

    // Waits for the program to end; past the limit it is killed, unless
    // `keepRunning`, and the outcome says it did not exit.
    Outcome wait(std::chrono::seconds limit, bool keepRunning = false)
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!ended()) {
            if (std::chrono::steady_clock::now() > end) {
                if (keepRunning)
                    return {};
                kill(pid, SIGKILL);
                waitpid(pid, nullptr, 0);
                done = true;
                return {};
            }
            std::this_thread::sleep_for(10ms);
        }
        return outcome();
    }

    // Whether the program has ended (it is reaped here when it has).
    bool ended()
    {
        if (!done && waitpid(pid, &status, WNOHANG) == pid) {
            done = true;
            reaped = true;
        }
        return reaped;
    }

    // For failure messages: how the program stands, with what it wrote.
    std::string describe()
    {
        if (!ended())
            return "the program is still running";
        const Outcome o = outcome();
        return "the program ended with status " + std::to_string(o.status) + "; stdout: " + o.out +
               "; stderr: " + o.err;
    }

private:
    Outcome outcome() const
    {
        Outcome o;
        o.exited = WIFEXITED(status);
        o.status = o.exited ? WEXITSTATUS(status) : -1;
        o.out = readFile(dir / ".stdout");
        o.err = readFile(dir / ".stderr");
        return o;
    }

    fs::path dir;
    pid_t pid = -1;
    int status = 0;
    bool done = false;   // reaped or killed
    bool reaped = false; // ended by itself, status valid
};

std::string capture(const std::string &command)
{
    std::string out;
    if (FILE *f = popen(command.c_str(), "r")) {
        char buf[256];
        while (size_t n = fread(buf, 1, sizeof buf, f))
            out.append(buf, n);
        pclose(f);
    }
    return out;
}

// The id of the show's window on `display`, once it is mapped; empty if the
// program ends first or the limit passes.
std::string findWindow(const std::string &display, Show &show, std::chrono::seconds limit)
{
    const std::string cmd =
        "DISPLAY=" + display + " xdotool search --onlyvisible --name '^" + kTitle + "$' 2>/dev/null";
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end && !show.ended()) {
        std::string id = capture(cmd);
        if (!id.empty())
            return id.substr(0, id.find('\n'));
        std::this_thread::sleep_for(100ms);
    }
    return {};
}

// Polls `holds` every 20 ms until it is true; false if `limit` passes first.
template <class Holds>
bool within(std::chrono::milliseconds limit, Holds holds)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!holds()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// Whether `holds` stays true, polled every 20 ms, until `end`.
template <class Holds>
bool throughout(std::chrono::steady_clock::time_point end, Holds holds)
{
    while (std::chrono::steady_clock::now() < end) {
        if (!holds())
            return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

class EndToEnd : public testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/korviltane-e2e-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override { fs::remove_all(dir); }

    // A tune of `orders` orders, each lasting rows*speed*2.5/bpm seconds.
    void writeTune(int orders, int rows, int speed, int bpm)
    {
        xm::writeFile(xm::testTuneModule(orders, rows, speed, bpm), (dir / "korvil.xm").string());
    }

    // The program talks to no session bus: on a desktop SDL would ask the
    // desktop's own screen saver over D-Bus, not the private X server.
    static Env withDisplay(const std::string &display)
    {
        return {{"DISPLAY", display}, {"WAYLAND_DISPLAY", std::nullopt},
                {"SDL_VIDEODRIVER", std::nullopt}, {"SDL_AUDIODRIVER", "dummy"},
                {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/korviltane-e2e-bus"},
                {"SDL_VIDEO_ALLOW_SCREENSAVER", std::nullopt}, {"KORVILTANE_FULLSCREEN", std::nullopt}};
    }
    static Env noDisplay()
    {
        return {{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt},
                {"SDL_VIDEODRIVER", std::nullopt}, {"SDL_AUDIODRIVER", "dummy"}};
    }

    fs::path dir;
};

} // namespace

// 72 orders of 40 ms: the position passes 60 within three seconds, so the
// show can only end by itself that soon if all four parts ran to their
// thresholds (the last part's frame cap alone would take 52.5 s).
TEST_F(EndToEnd, TheWholeShowPlaysAndEnds)
{
    XServer x;
    ASSERT_FALSE(x.display.empty()) << "Xvfb did not start";
    writeTune(72, 2, 2, 250);
    Show show(dir, withDisplay(x.display));
    EXPECT_FALSE(findWindow(x.display, show, kStartUp).empty())
        << "no window titled " << kTitle << ": " << show.describe();
    const Outcome o = show.wait(40s);
    ASSERT_TRUE(o.exited) << "the show did not end by itself";
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out, "");
}

// A tune of long orders; ESC ends the show long before it would end itself.
TEST_F(EndToEnd, EscEndsTheShow)
{
    XServer x;
    ASSERT_FALSE(x.display.empty()) << "Xvfb did not start";
    writeTune(64, 64, 6, 125);
    Show show(dir, withDisplay(x.display));
    const std::string id = findWindow(x.display, show, kStartUp);
    ASSERT_FALSE(id.empty()) << "no window titled " << kTitle << ": " << show.describe();
    // A loaded machine may map the window a moment after it is found: the
    // key is sent again until the show takes it.
    Outcome o;
    for (int attempt = 0; attempt < 6 && !o.exited; ++attempt) {
        capture("DISPLAY=" + x.display + " xdotool windowfocus --sync " + id + " key Escape 2>/dev/null");
        o = show.wait(4s, attempt < 5);
    }
    ASSERT_TRUE(o.exited) << "ESC did not end the show";
    EXPECT_EQ(o.status, 0) << o.err;
}

// Ctrl+C in the terminal acts as ESC: orderly shutdown, status 0.
TEST_F(EndToEnd, InterruptEndsTheShowAsEscDoes)
{
    XServer x;
    ASSERT_FALSE(x.display.empty()) << "Xvfb did not start";
    writeTune(64, 64, 6, 125);
    Show show(dir, withDisplay(x.display));
    ASSERT_FALSE(findWindow(x.display, show, kStartUp).empty())
        << "no window titled " << kTitle << ": " << show.describe();
    std::this_thread::sleep_for(500ms);
    show.signal(SIGINT);
    const Outcome o = show.wait(20s);
    ASSERT_TRUE(o.exited) << "SIGINT did not end the show";
    EXPECT_EQ(o.status, 0) << o.err;
}

// A tune that cannot be played stops the program before any window: run
// without a display, the sound system's message is the only one.
TEST_F(EndToEnd, MissingOrBrokenTuneIsASoundError)
{
    for (const char *tune : {"", "this is not an extended module"}) {
        SCOPED_TRACE(*tune ? "broken korvil.xm" : "no korvil.xm");
        fs::remove(dir / "korvil.xm");
        if (*tune)
            std::ofstream(dir / "korvil.xm") << tune;
        Show show(dir, noDisplay());
        const Outcome o = show.wait(kStartUp);
        ASSERT_TRUE(o.exited);
        EXPECT_EQ(o.status, 1);
        EXPECT_EQ(o.out.rfind("\nMIDAS error: ", 0), 0u) << o.out;
        EXPECT_EQ(o.err, "");
    }
}

TEST_F(EndToEnd, NoDisplayIsAConsoleError)
{
    writeTune(64, 64, 6, 125);
    Show show(dir, noDisplay());
    const Outcome o = show.wait(kStartUp);
    ASSERT_TRUE(o.exited);
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, "error: cannot open the window: no display (DISPLAY is not set)\n");
    EXPECT_EQ(o.out, "");
}

// Started with KORVILTANE_FULLSCREEN=1 the window covers the screen from
// the start, under a window manager as on a desktop, and the pointer the X
// server shows over it is hidden, even while the mouse moves.
TEST_F(EndToEnd, FullScreenVariableCoversTheScreenWithNoPointer)
{
    XServer x;
    ASSERT_FALSE(x.display.empty()) << "Xvfb did not start";
    XProbe probe(x.display);
    ASSERT_TRUE(probe.ready()) << "no XFixes or MIT-SCREEN-SAVER on " << x.display;
    WindowManager wm(x.display);
    ASSERT_TRUE(within(20s, [&] { return probe.windowManagerRunning(); })) << "evilwm did not start";
    const XProbe::Rect screen = probe.screen();
    probe.movePointer(screen.width / 2, screen.height / 2);
    ASSERT_GT(probe.visiblePointerPixels(), 0) << "the server shows a pointer before the show";

    writeTune(64, 64, 6, 125);
    Env env = withDisplay(x.display);
    env.emplace_back("KORVILTANE_FULLSCREEN", "1");
    Show show(dir, env);
    ASSERT_FALSE(findWindow(x.display, show, kStartUp).empty())
        << "no window titled " << kTitle << ": " << show.describe();
    std::optional<XProbe::Rect> placed;
    EXPECT_TRUE(within(10s, [&] { return (placed = probe.window(kTitle)) && *placed == screen; }))
        << "the window is " << (placed ? placed->text() : "gone") << ", the screen " << screen.text();
    // SDL may map a window and replace it as it goes full screen: the one
    // titled so is looked up until the window manager holds it full screen.
    EXPECT_TRUE(within(10s, [&] { return probe.statesFullScreen(kTitle); }))
        << "the window manager does not hold the window full screen";
    const auto hidden = [&] { return probe.visiblePointerPixels() == 0; };
    EXPECT_TRUE(within(10s, hidden)) << "the pointer shows " << probe.visiblePointerPixels() << " pixels";
    for (int step = 1; step <= 4; ++step) {
        probe.movePointer(screen.width * step / 5, screen.height * step / 5);
        EXPECT_TRUE(throughout(std::chrono::steady_clock::now() + 500ms, hidden))
            << "the pointer came back after a move, " << probe.visiblePointerPixels() << " pixels";
    }
    EXPECT_FALSE(show.ended()) << show.describe();
}

// In a window the pointer shows while the mouse moves over the picture and
// hides once it has rested about two seconds; a move brings it back.
TEST_F(EndToEnd, PointerInAWindowHidesAtRest)
{
    XServer x;
    ASSERT_FALSE(x.display.empty()) << "Xvfb did not start";
    XProbe probe(x.display);
    ASSERT_TRUE(probe.ready()) << "no XFixes or MIT-SCREEN-SAVER on " << x.display;
    WindowManager wm(x.display);
    ASSERT_TRUE(within(20s, [&] { return probe.windowManagerRunning(); })) << "evilwm did not start";
    writeTune(64, 64, 6, 125);
    Show show(dir, withDisplay(x.display));
    ASSERT_FALSE(findWindow(x.display, show, kStartUp).empty())
        << "no window titled " << kTitle << ": " << show.describe();
    std::optional<XProbe::Rect> placed;
    ASSERT_TRUE(within(10s, [&] { return (placed = probe.window(kTitle)).has_value(); }));
    EXPECT_LT(placed->width, probe.screen().width) << "a window, not full screen: " << placed->text();

    const auto shown = [&] { return probe.visiblePointerPixels() > 0; };
    const auto hidden = [&] { return probe.visiblePointerPixels() == 0; };
    const int cx = placed->x + placed->width / 2, cy = placed->y + placed->height / 2;
    for (int move = 0; move < 2; ++move) {
        SCOPED_TRACE(move == 0 ? "first move" : "second move");
        const auto moved = std::chrono::steady_clock::now();
        probe.movePointer(cx + 10 * move, cy + 10 * move);
        ASSERT_TRUE(within(5s, shown)) << "no pointer after the mouse moved over the picture";
        // It rests from the move: shown for the first second at least (a
        // look that comes later than that, on a loaded machine, checks
        // nothing here).
        EXPECT_TRUE(throughout(moved + 1s, shown)) << "the pointer hid within a second of the move";
        EXPECT_TRUE(within(10s, hidden)) << "the pointer still shows " << probe.visiblePointerPixels()
                                         << " pixels after the mouse rested";
    }
    EXPECT_FALSE(show.ended()) << show.describe();
}

// With its timeout at one second, the X server's screen saver stays off for
// as long as the show runs without input, and comes on again once the show
// has ended.
TEST_F(EndToEnd, ScreenSaverIsSuspendedWhileTheShowRuns)
{
    XServer x;
    ASSERT_FALSE(x.display.empty()) << "Xvfb did not start";
    XProbe probe(x.display);
    ASSERT_TRUE(probe.ready()) << "no XFixes or MIT-SCREEN-SAVER on " << x.display;
    probe.setScreenSaverTimeout(1);
    const auto saverOn = [&] { return probe.screenSaverOn(); };
    ASSERT_TRUE(within(10s, saverOn)) << "the server's screen saver never came on by itself";

    writeTune(64, 64, 6, 125);
    Show show(dir, withDisplay(x.display));
    ASSERT_FALSE(findWindow(x.display, show, kStartUp).empty())
        << "no window titled " << kTitle << ": " << show.describe();
    probe.resetScreenSaver();
    EXPECT_TRUE(throughout(std::chrono::steady_clock::now() + 4s, [&] { return !saverOn(); }))
        << "the screen saver came on during the show";

    show.signal(SIGINT);
    const Outcome o = show.wait(20s);
    ASSERT_TRUE(o.exited) << "SIGINT did not end the show";
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_TRUE(within(10s, saverOn)) << "the screen saver stayed off after the show";
}
