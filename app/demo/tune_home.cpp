#include "demo/tune_home.h"

#include <unistd.h>

#include <system_error>

namespace fs = std::filesystem;

namespace {

constexpr const char *kTune = "korvil.xm";

} // namespace

fs::path installedTuneFolder(const fs::path &program, const fs::path &tuneFromProgramDir)
{
    return (program.parent_path() / tuneFromProgramDir).lexically_normal();
}

bool enterTuneFolder(const fs::path &tuneFolder)
{
    // Only a clear "nothing by that name" moves the show elsewhere; an error
    // looking (e.g. a directory we may not search) leaves it where it is.
    std::error_code ec;
    const fs::file_status here = fs::symlink_status(kTune, ec);
    if (here.type() != fs::file_type::not_found)
        return false;
    if (!fs::is_regular_file(tuneFolder / kTune, ec))
        return false;
    return ::chdir(tuneFolder.c_str()) == 0;
}

void enterInstalledTuneFolder()
{
    std::error_code ec;
    const fs::path program = fs::read_symlink("/proc/self/exe", ec);
    if (ec)
        return;
    enterTuneFolder(installedTuneFolder(program, KORV_TUNE_FROM_PROGRAM_DIR));
}
