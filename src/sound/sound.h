#pragma once
// The sound system: loads an XM tune and plays it in a loop on a background
// player, reporting the song position of what is heard now.
// Every operation returns true (or a non-null / non-zero handle) on success;
// on failure MIDASgetLastError() and MIDASgetErrorMessage() tell why.

#include <cstdint>

struct SoundModule;
typedef SoundModule *MIDASmodule;
typedef unsigned MIDASmodulePlayHandle;

// Five 32-bit fields; the driver reads only the first.
struct MIDASplayStatus {
    uint32_t position;   // index into the order list, counted from 0
    uint32_t pattern;
    uint32_t row;
    int32_t reserved;
    uint32_t loopCount;
};

bool MIDASstartup();
bool MIDASinit();
bool MIDASstartBackgroundPlay(unsigned pollRate);
MIDASmodule MIDASloadModule(const char *fileName);
MIDASmodulePlayHandle MIDASplayModule(MIDASmodule module, int loopSong);
bool MIDASgetPlayStatus(MIDASmodulePlayHandle handle, MIDASplayStatus *status);
// The status of the sound to be heard `seconds` from now, the output
// playing on: for a picture that reaches the screen that long after it is
// decided on. Negative and NaN count as 0; past the sound mixed ahead (a
// quarter of a second) it is the status where that sound ends.
bool soundStatusAhead(MIDASmodulePlayHandle handle, double seconds, MIDASplayStatus *status);
bool MIDASstopModule(MIDASmodulePlayHandle handle);
bool MIDASfreeModule(MIDASmodule module);
bool MIDASstopBackgroundPlay();
bool MIDASclose();
int MIDASgetLastError();
const char *MIDASgetErrorMessage(int errorCode);
