// Files a careless or hostile user may hand the programs: output targets
// that are not plain files, that are the tune, or that cannot be written
// whole; and tunes far too large to read. Both programs run as child
// processes, the way a user starts them, under limits set in the child.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <grp.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "xmwriter.h"

extern char **environ;

namespace fs = std::filesystem;

namespace {

const std::string kCapture = KORV_BINARY_DIR "/korviltane-capture";
const std::string kDemo = KORV_BINARY_DIR "/korviltane";

// The memory a child may take. Reading any of the large tunes below whole
// needs many times more, so that alone would make the child fail. Under
// AddressSanitizer, whose shadow memory rules out an address-space limit,
// the bound is on the resident set instead, which the sanitizer enforces;
// its quarantine of freed memory is kept small there, as it would otherwise
// hold every freed copy the decoder makes of a large tune (over 1 GiB for
// one at the bound, against some 170 MiB with 16 MiB of quarantine).
constexpr rlim_t kMemoryBound = rlim_t(256) << 20;
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
constexpr int kSanitizedRssMiB = 512;
#else
constexpr bool kSanitized = false;
constexpr int kSanitizedRssMiB = 0;
#endif

constexpr uint64_t kGiB = uint64_t(1) << 30;
constexpr uint64_t kTuneBound = uint64_t(64) << 20; // what the README promises

using Env = std::vector<std::pair<std::string, std::optional<std::string>>>;

struct Limits {
    rlim_t memory = 0;         // bytes of address space (see kMemoryBound); 0: no limit
    rlim_t fileSize = 0;       // the largest file the child may write; 0: no limit
    bool unprivileged = false; // run as nobody when we are root, so permissions hold
};

struct Outcome {
    int status = -1; // the exit status, or 128 + the signal that ended it
    std::string out, err;
};

std::string slurp(const fs::path &p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::vector<std::string> environment(const Env &changes)
{
    std::vector<std::string> env;
    for (char **e = environ; *e; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        bool changed = name == "ASAN_OPTIONS";
        for (const auto &c : changes)
            changed = changed || c.first == name;
        if (!changed)
            env.push_back(entry);
    }
    for (const auto &[name, value] : changes)
        if (value)
            env.push_back(name + "=" + *value);
    if (kSanitized) {
        const char *asan = std::getenv("ASAN_OPTIONS");
        env.push_back(std::string("ASAN_OPTIONS=") + (asan ? std::string(asan) + ":" : "") +
                      "quarantine_size_mb=16:hard_rss_limit_mb=" + std::to_string(kSanitizedRssMiB));
    }
    return env;
}

// Copies of the programs that any user may run. A child run as nobody must
// reach its program, and the build folder may lie below one that only root
// may enter (a clone in a folder of mode 0700, say).
class ProgramsForAnyone {
public:
    ~ProgramsForAnyone()
    {
        if (!dir.empty()) {
            std::error_code ec;
            fs::remove_all(dir, ec);
        }
    }
    std::string copyOf(const std::string &program)
    {
        if (dir.empty()) {
            char name[] = "/tmp/korv-hostile-bin-XXXXXX";
            if (!mkdtemp(name))
                return program;
            dir = name;
            fs::permissions(dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                     fs::perms::others_read | fs::perms::others_exec);
        }
        const fs::path copy = dir / fs::path(program).filename();
        std::error_code ec;
        if (!fs::exists(copy))
            fs::copy_file(program, copy, ec); // keeps the program's mode: executable by all
        return copy.string();
    }

private:
    fs::path dir;
};

ProgramsForAnyone programsForAnyone;

// Runs `args` in `cwd` with the environment changed by `env`, under `limits`.
Outcome runChild(const fs::path &cwd, const std::vector<std::string> &args, const Env &env, const Limits &limits)
{
    char outName[] = "/tmp/korv-hostile-out-XXXXXX";
    char errName[] = "/tmp/korv-hostile-err-XXXXXX";
    const int outFd = mkstemp(outName), errFd = mkstemp(errName);
    std::vector<std::string> envStrings = environment(env);
    std::vector<char *> argv, envp;
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    for (std::string &e : envStrings)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    const bool dropRoot = limits.unprivileged && geteuid() == 0;
    std::string program = args.at(0);
    if (dropRoot)
        program = programsForAnyone.copyOf(program);
    argv[0] = program.data();

    const pid_t pid = fork();
    if (pid == 0) {
        // Only async-signal-safe calls from here to exec.
        if (chdir(cwd.c_str()) != 0 || dup2(outFd, 1) < 0 || dup2(errFd, 2) < 0)
            _exit(126);
        if (limits.memory && !kSanitized) {
            const rlimit as{limits.memory, limits.memory};
            if (setrlimit(RLIMIT_AS, &as) != 0)
                _exit(126);
        }
        if (limits.fileSize) {
            // Writes past the limit fail with EFBIG, as on a full disk, instead of a signal.
            signal(SIGXFSZ, SIG_IGN);
            const rlimit fsize{limits.fileSize, limits.fileSize};
            if (setrlimit(RLIMIT_FSIZE, &fsize) != 0)
                _exit(126);
        }
        if (dropRoot && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0))
            _exit(126);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    Outcome o;
    int raw = 0;
    if (pid > 0 && waitpid(pid, &raw, 0) == pid)
        o.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    close(outFd);
    close(errFd);
    o.out = slurp(outName);
    o.err = slurp(errName);
    unlink(outName);
    unlink(errName);
    return o;
}

// What a folder holds, file by file: kind, and the bytes of regular files or
// where links point. Equal snapshots mean nothing was changed, added or left.
std::map<std::string, std::string> snapshot(const fs::path &dir)
{
    std::map<std::string, std::string> seen;
    for (const auto &e : fs::recursive_directory_iterator(dir)) {
        struct stat st {};
        lstat(e.path().c_str(), &st);
        std::string what;
        if (S_ISLNK(st.st_mode))
            what = "link to " + fs::read_symlink(e.path()).string();
        else if (S_ISREG(st.st_mode))
            what = "file " + slurp(e.path());
        else if (S_ISDIR(st.st_mode))
            what = "folder";
        else if (S_ISFIFO(st.st_mode))
            what = "pipe";
        else if (S_ISCHR(st.st_mode))
            what = "device " + std::to_string(major(st.st_rdev)) + "," + std::to_string(minor(st.st_rdev));
        seen[e.path().lexically_relative(dir).string()] = what;
    }
    return seen;
}

class Scratch : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/korv-hostile-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        fs::permissions(dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                 fs::perms::others_read | fs::perms::others_exec);
    }
    void TearDown() override
    {
        std::error_code ec;
        for (const auto &e : fs::recursive_directory_iterator(dir, ec))
            if (e.is_directory() && !e.is_symlink())
                fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(dir, ec);
    }

    void writeFile(const fs::path &path, const std::vector<uint8_t> &bytes)
    {
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
    }

    fs::path dir;
};

// ---------------------------------------------------------------------------
// Output targets

class OutputTargets : public Scratch {
protected:
    // A short tune that keeps part 1 going: with --max-seconds 1 a run that
    // is let through ends with status 3 after one second of show.
    void SetUp() override
    {
        Scratch::SetUp();
        writeFile(dir / "korvil.xm", xm::makeTestTune(5, 4, 1, 125, 0));
        fs::create_directories(dir / "out");
    }

    // A copy of /dev/full when we may make device nodes, else /dev/full itself.
    std::string deviceNode()
    {
        if (mknod((dir / "out/full").c_str(), S_IFCHR | 0666, makedev(1, 7)) == 0)
            return "out/full";
        return "/dev/full";
    }

    // A small filesystem of our own, already full, at out/full; false if
    // this process may not mount one. The mount is private to this process
    // (and its children) and goes when the test does.
    bool mountFullFilesystem()
    {
        fs::create_directories(dir / "out/full");
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("tmpfs", (dir / "out/full").c_str(), "tmpfs", 0, "size=64k,mode=0755") != 0)
            return false;
        mounted = true;
        std::ofstream(dir / "out/full/show.wav") << "the last good recording";
        std::ofstream filler(dir / "out/full/filler", std::ios::binary);
        const std::string block(4096, 'x');
        while (filler.write(block.data(), std::streamsize(block.size())) && filler.flush()) {
        }
        return true;
    }

    void TearDown() override
    {
        if (mounted)
            umount2((dir / "out/full").c_str(), MNT_DETACH);
        Scratch::TearDown();
    }

    bool mounted = false;
};

// Every target here is refused or fails; the message is the program's one
// line on standard error, the status 1, and afterwards the scratch folder
// (the tune, the target, and anything beside them) is exactly as before:
// no target deleted or changed, no temporary file left.
TEST_F(OutputTargets, RefusedOrFailedTargetsLeaveEverythingAsItWas)
{
    struct Case {
        const char *what;
        std::function<std::string()> make; // makes the target, gives the path to name
        std::string options;               // with {} for that path
        std::string message;               // with {} for that path; after "error: "
        Limits limits;
    };
    const char *const notRegular = "{}: is %s, not a regular file; only regular files are written";
    auto kind = [&](const char *what) {
        std::string m = notRegular;
        return m.replace(m.find("%s"), 2, what);
    };
    // out/ro, which only root may write to, holding an earlier file `name`.
    auto readOnlyFolderHolding = [&](const std::string &name) {
        fs::create_directories(dir / "out/ro");
        std::ofstream(dir / "out/ro" / name) << "an earlier recording";
        fs::permissions(dir / "out/ro", fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                            fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
        return "out/ro/" + name;
    };
    const Case cases[] = {
        {"--wav a device node", [&] { return deviceNode(); }, "--wav {}", kind("a device"), {}},
        {"--wav a named pipe with no reader",
         [&] {
             mkfifo((dir / "out/pipe").c_str(), 0644);
             return "out/pipe";
         },
         "--wav {}", kind("a named pipe"), {}},
        {"--wav a symbolic link to a named pipe",
         [&] {
             mkfifo((dir / "out/pipe").c_str(), 0644);
             fs::create_symlink("pipe", dir / "out/link.wav");
             return "out/link.wav";
         },
         "--wav {}", kind("a named pipe"), {}},
        {"--video a named pipe",
         [&] {
             mkfifo((dir / "out/pipe.mp4").c_str(), 0644);
             return "out/pipe.mp4";
         },
         "--video {}", kind("a named pipe"), {}},
        {"--wav a folder",
         [&] {
             fs::create_directories(dir / "out/show.wav");
             return "out/show.wav";
         },
         "--wav {}", kind("a folder"), {}},
        {"--wav the tune", [] { return "korvil.xm"; }, "--wav {}", "{}: is the tune itself, which is never written over", {}},
        {"--video the tune by another name (a hard link)",
         [&] {
             fs::create_hard_link(dir / "korvil.xm", dir / "out/show.mp4");
             return "out/show.mp4";
         },
         "--video {}", "{}: is the tune itself, which is never written over", {}},
        {"--frames the tune", [] { return "korvil.xm"; }, "--frames {}", "{}: is the tune itself, which is never written over", {}},
        {"a frame's name a symbolic link to the tune",
         [&] {
             fs::create_directories(dir / "out/frames");
             fs::create_symlink("../../korvil.xm", dir / "out/frames/part1-00000.png");
             return "out/frames/part1-00000.png";
         },
         "--frames out/frames", "{}: is the tune itself, which is never written over", {}},
        {"a frame's name a named pipe",
         [&] {
             fs::create_directories(dir / "out/frames");
             mkfifo((dir / "out/frames/part1-00012.png").c_str(), 0644);
             return "out/frames/part1-00012.png";
         },
         "--frames out/frames", kind("a named pipe"), {}},
        {"--wav over a file in a read-only folder", [&] { return readOnlyFolderHolding("show.wav"); },
         "--wav {}", "{}: Permission denied", {0, 0, true}},
        {"--wav over a read-only file in a folder open to all",
         [&] {
             fs::create_directories(dir / "out/open");
             fs::permissions(dir / "out/open", fs::perms::all);
             std::ofstream(dir / "out/open/show.wav") << "the last good recording";
             fs::permissions(dir / "out/open/show.wav",
                             fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
             return "out/open/show.wav";
         },
         "--wav {}", "{}: Permission denied", {0, 0, true}},
        {"--frames over frames in a read-only folder", [&] { return readOnlyFolderHolding("part1-00000.png"); },
         "--frames out/ro", "{}: Permission denied", {0, 0, true}},
        {"--wav over a file, the disk filling up midway (a 64 KiB file size limit)",
         [&] {
             std::ofstream(dir / "out/show.wav") << "the last good recording";
             return "out/show.wav";
         },
         "--wav {}", "{}: File too large", {0, 64 << 10, false}},
    };
    auto fill = [](std::string text, const std::string &path) {
        for (size_t at; (at = text.find("{}")) != std::string::npos;)
            text.replace(at, 2, path);
        return text;
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        const std::string target = c.make();
        const fs::path targetPath = dir / target; // as is when absolute
        const auto before = snapshot(dir);
        struct stat targetBefore {};
        ASSERT_EQ(lstat(targetPath.c_str(), &targetBefore), 0);
        std::vector<std::string> args{kCapture, "--max-seconds", "1"};
        std::string options = fill(c.options, target);
        for (size_t start = 0, end; start < options.size(); start = end + 1) {
            end = options.find(' ', start);
            if (end == std::string::npos)
                end = options.size();
            args.push_back(options.substr(start, end - start));
        }
        const Outcome o = runChild(dir, args, {}, c.limits);
        EXPECT_EQ(o.status, 1);
        EXPECT_EQ(o.err, "error: " + fill(c.message, target) + "\n");
        EXPECT_EQ(o.out, "");
        EXPECT_EQ(snapshot(dir), before);
        struct stat targetAfter {};
        ASSERT_EQ(lstat(targetPath.c_str(), &targetAfter), 0);
        EXPECT_EQ(targetAfter.st_mode, targetBefore.st_mode);
        EXPECT_EQ(targetAfter.st_rdev, targetBefore.st_rdev);
    }
}

// A filesystem that really fills up, where this process may make one.
TEST_F(OutputTargets, FullFilesystemLeavesTheTargetAsItWas)
{
    if (!mountFullFilesystem())
        GTEST_SKIP() << "cannot mount a small filesystem here (needs root and mount namespaces)";
    const auto before = snapshot(dir);
    const Outcome o = runChild(dir, {kCapture, "--max-seconds", "1", "--wav", "out/full/show.wav"}, {}, {});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, "error: out/full/show.wav: No space left on device\n");
    EXPECT_EQ(snapshot(dir), before);
}

// The same targets as plain files are written, and written whole: the
// refusals above are about what the targets are, not where they are.
TEST_F(OutputTargets, RegularTargetsAndLinksToThemAreWritten)
{
    std::ofstream(dir / "out/old.wav") << "replaced";
    fs::permissions(dir / "out/old.wav", fs::perms::owner_read | fs::perms::owner_write);
    fs::create_symlink("old.wav", dir / "out/link.wav");
    const Outcome o =
        runChild(dir, {kCapture, "--max-seconds", "1", "--wav", "out/link.wav", "--frames", "out/frames", "--only", "1:3"},
                 {}, {});
    EXPECT_EQ(o.status, 3) << o.err;
    // The link still leads to the file, which now holds the whole WAV.
    EXPECT_TRUE(fs::is_symlink(dir / "out/link.wav"));
    EXPECT_EQ(fs::file_size(dir / "out/old.wav"), 44u + 48000u * 4u);
    EXPECT_EQ(fs::status(dir / "out/old.wav").permissions(), fs::perms::owner_read | fs::perms::owner_write);
    std::vector<std::string> names;
    for (const auto &e : fs::recursive_directory_iterator(dir / "out"))
        names.push_back(e.path().lexically_relative(dir / "out").string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"frames", "frames/part1-00003.png", "link.wav", "old.wav"}));
}

// ---------------------------------------------------------------------------
// Tune sizes

class TuneSizes : public Scratch {};

// Both programs, under a memory bound far below the files' sizes: a file
// past the bound is refused from its size alone with the player's message
// and status 1, before any window or frame; a tune at the bound still loads.
TEST_F(TuneSizes, LargeFilesAreRefusedUnreadInBothPrograms)
{
    const std::vector<uint8_t> real = [] {
        std::ifstream in(KORV_SOURCE_DIR "/data/korvil.xm", std::ios::binary);
        return std::vector<uint8_t>{std::istreambuf_iterator<char>(in), {}};
    }();
    ASSERT_GT(real.size(), 1000u);
    struct Case {
        const char *what;
        std::vector<uint8_t> head; // the file's first bytes; the rest is a hole of zeros
        uint64_t size;
        const char *problem; // null: too large; "": loads
        rlim_t memory = kMemoryBound;
    };
    const Case cases[] = {
        {"the real tune with an 8 GiB tail of zeros", real, real.size() + 8 * kGiB, nullptr},
        {"a sparse file of 1 TiB", {}, 1024 * kGiB, nullptr},
        {"4 GiB of zeros", {}, 4 * kGiB, nullptr},
        {"the real tune padded to one byte past the bound", real, kTuneBound + 1, nullptr},
        {"64 KiB of zeros", {}, 64 << 10, "not an Extended Module (XM) file"},
        {"the real tune padded to the bound", real, kTuneBound, ""},
        // Too little memory for a tune the bound lets through: a load
        // failure like any other, not an abort.
        {"the real tune padded to the bound, with 64 MiB of address space in all", real, kTuneBound,
         "not enough memory to read it", kTuneBound},
    };
    const Env demoEnv{{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt},
                      {"SDL_VIDEODRIVER", std::nullopt}, {"SDL_AUDIODRIVER", "dummy"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        if (kSanitized && c.memory != kMemoryBound)
            continue; // no address-space limit under the sanitizer
        const fs::path tune = dir / "korvil.xm";
        writeFile(tune, c.head);
        std::error_code ec;
        fs::resize_file(tune, c.size, ec);
        if (ec) {
            ADD_FAILURE() << "this filesystem cannot hold a sparse file of " << c.size << " bytes: " << ec.message();
            continue;
        }
        const std::string problem = c.problem ? c.problem
                                              : "too large (" + std::to_string(c.size) + " bytes; a tune is at most 64 MiB)";
        const std::string refusal = "\nMIDAS error: korvil.xm: " + problem + "\n";

        const Outcome capture = runChild(dir, {kCapture, "--max-seconds", "0.5"}, {}, {c.memory, 0, false});
        const Outcome demo = runChild(dir, {kDemo}, demoEnv, {c.memory, 0, false});
        if (problem.empty()) {
            // Loaded within the bound: the capture runs (stopped at the
            // limit, as this tune stays in part 1 that long), the demo gets
            // as far as the missing display.
            EXPECT_EQ(capture.status, 3) << capture.err;
            EXPECT_EQ(demo.status, 1);
            EXPECT_EQ(demo.out, "");
            EXPECT_EQ(demo.err, "error: cannot open the window: no display (DISPLAY is not set)\n");
            continue;
        }
        EXPECT_EQ(capture.status, 1);
        EXPECT_EQ(capture.out, refusal);
        EXPECT_EQ(capture.err, "");
        EXPECT_EQ(demo.status, 1);
        EXPECT_EQ(demo.out, refusal);
        EXPECT_EQ(demo.err, "");
    }
}

} // namespace
