#pragma once
// Where an installed program finds its tune. The program plays korvil.xm
// from its current directory; an installed program started elsewhere (from
// a menu, or typed in a folder with no tune) plays the tune installed with
// it instead.

#include <filesystem>

// The folder of the tune installed with `program`: `tuneFromProgramDir` (the
// tune's folder relative to the programs' folder, fixed at build time from
// the install layout) taken from the folder `program` is in.
std::filesystem::path installedTuneFolder(const std::filesystem::path &program,
                                          const std::filesystem::path &tuneFromProgramDir);

// When the current directory holds no korvil.xm and `tuneFolder` does,
// makes `tuneFolder` the current directory. Anything named korvil.xm here,
// even one that cannot be read, keeps the current directory, so that the
// program reports it as before. Returns whether it changed directory.
bool enterTuneFolder(const std::filesystem::path &tuneFolder);

// What the show program does first: enterTuneFolder() with the tune folder
// of the running program, found through /proc/self/exe. A program that was
// never installed has no tune at that place and stays where it was started.
void enterInstalledTuneFolder();
