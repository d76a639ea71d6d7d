// The installed program's fallback to its own tune folder.

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "demo/tune_home.h"

namespace fs = std::filesystem;

TEST(TuneHome, InstalledTuneFolderIsFixedRelativeToTheProgram)
{
    EXPECT_EQ(installedTuneFolder("/usr/bin/korviltane", "../share/korviltane"), "/usr/share/korviltane");
    EXPECT_EQ(installedTuneFolder("/tmp/root/usr/local/bin/korviltane", "../share/korviltane"),
              "/tmp/root/usr/local/share/korviltane");
    EXPECT_EQ(installedTuneFolder("/opt/k/bin/korviltane", "/srv/tunes"), "/srv/tunes");
}

namespace {

// Runs in a scratch folder with two subfolders: `here`, where the program is
// started, and `home`, the installed tune's folder.
class EnterTuneFolder : public testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/korv-home-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = fs::canonical(pattern);
        fs::create_directories(root / "here");
        fs::create_directories(root / "home");
        started = fs::current_path();
        fs::current_path(root / "here");
    }
    void TearDown() override
    {
        fs::current_path(started);
        fs::remove_all(root);
    }

    static void touch(const fs::path &p) { std::ofstream(p) << "xm"; }

    fs::path root, started;
};

} // namespace

TEST_F(EnterTuneFolder, MovesOnlyWhenHereHasNoTuneAndTheHomeHasOne)
{
    enum Here { Nothing, File, Dangling, Folder };
    struct Case {
        const char *what;
        Here here;
        bool homeTune;
        bool moves;
    };
    const Case cases[] = {
        {"no tune here, one at home", Nothing, true, true},
        {"no tune anywhere", Nothing, false, false},
        {"a tune here and at home", File, true, false},
        {"a dangling korvil.xm link here", Dangling, true, false},
        {"a folder named korvil.xm here", Folder, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path here = root / "here", home = root / "home";
        fs::current_path(here);
        fs::remove_all(here / "korvil.xm");
        fs::remove_all(home / "korvil.xm");
        if (c.here == File)
            touch(here / "korvil.xm");
        else if (c.here == Dangling)
            fs::create_symlink(root / "missing.xm", here / "korvil.xm");
        else if (c.here == Folder)
            fs::create_directory(here / "korvil.xm");
        if (c.homeTune)
            touch(home / "korvil.xm");

        EXPECT_EQ(enterTuneFolder(home), c.moves);
        EXPECT_EQ(fs::current_path(), c.moves ? home : here);
    }
}

// The test program itself was never installed: nothing of the test folder
// changes, as for the show program run from its build folder.
TEST_F(EnterTuneFolder, AProgramThatWasNeverInstalledStaysWhereItStarted)
{
    enterInstalledTuneFolder();
    EXPECT_EQ(fs::current_path(), root / "here");
}
