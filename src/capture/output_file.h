#pragma once
// Output files written the safe way: the bytes go to a temporary file of our
// own beside the target, renamed over the target only once complete. A
// failure removes that temporary file and nothing else, so the path the user
// named keeps whatever it held. Only regular files are written: a device, a
// named pipe, a folder (or a symbolic link to one) is refused before anything
// is opened, so that no write can block on a pipe or land in a device.

#include <sys/types.h>

#include <cstdio>
#include <string>

#include "capture/status.h"

// Which file a path leads to, by device and inode (symbolic links followed).
struct FileId {
    dev_t device = 0;
    ino_t inode = 0;
    bool exists = false;

    bool operator==(const FileId &o) const { return exists && o.exists && device == o.device && inode == o.inode; }
};
FileId fileIdOf(const std::string &path);

// Where a file named `path` is written: `path` itself when nothing is there,
// else the regular file it names, through any symbolic links. Succeeds and
// sets `resolved`, or fails with why `path` cannot be written over (not a
// regular file, or one we may not write).
Status outputTarget(const std::string &path, std::string &resolved);

// Refuses `path` when it is the tune being played (the same file, whatever
// the name).
Status notTheTune(const std::string &path, const FileId &tune);

class OutputFile {
public:
    OutputFile() = default;
    OutputFile(const OutputFile &) = delete;
    OutputFile &operator=(const OutputFile &) = delete;
    ~OutputFile() { abandon(); }

    // Checks the target and creates the temporary file.
    Status open(const std::string &path);
    std::FILE *stream() const { return file; }
    // The temporary file, complete once close() succeeded.
    const std::string &pending() const { return temp; }
    // Flushes and closes the temporary file, keeping it for commit().
    Status close();
    // Closes if still open and renames the temporary file over the target.
    Status commit();
    // Closes and removes the temporary file; the target is left as it was.
    void abandon();
    // A failure naming `path` and the cause of the last error (errno).
    Status failure() const;

private:
    std::FILE *file = nullptr;
    std::string name;   // as given, for messages
    std::string target; // where it goes
    std::string temp;   // ours until renamed
};
