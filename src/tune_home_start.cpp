// Stands in for the first line of the show program's main(),
// `enterInstalledTuneFolder();`, until main() calls it itself: linked into
// the korviltane program only (cmake/install.cmake), it runs before main().
// Remove this file and its line there once main() makes the call.
#include "tune_home.h"

namespace {

const bool enteredTuneFolder = (enterInstalledTuneFolder(), true);

} // namespace
