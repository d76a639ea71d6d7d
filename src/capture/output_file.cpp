#include "capture/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace {

// Temporary names tried beside one target before giving up: each is made
// with O_EXCL, so a name left by another run is skipped, never reused.
constexpr int kTempAttempts = 100;

const char *kindOf(mode_t mode)
{
    if (S_ISDIR(mode))
        return "a folder";
    if (S_ISFIFO(mode))
        return "a named pipe";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "a device";
    if (S_ISSOCK(mode))
        return "a socket";
    return "not a file";
}

} // namespace

FileId fileIdOf(const std::string &path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return {};
    return {st.st_dev, st.st_ino, true};
}

Status outputTarget(const std::string &path, std::string &resolved)
{
    resolved = path;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return {}; // nothing there (yet): creating the file tells what is wrong, if anything
    if (!S_ISREG(st.st_mode))
        return path + ": is " + kindOf(st.st_mode) + ", not a regular file; only regular files are written";
    // Renaming over a file needs no permission on the file itself: one the
    // user may not write is refused as writing into it would be.
    if (::access(path.c_str(), W_OK) != 0)
        return path + ": " + std::strerror(errno);
    // A symbolic link to a file: the file is written, the link stays.
    std::error_code ec;
    const std::filesystem::path real = std::filesystem::canonical(path, ec);
    if (!ec)
        resolved = real.string();
    return {};
}

Status notTheTune(const std::string &path, const FileId &tune)
{
    if (fileIdOf(path) == tune)
        return path + ": is the tune itself, which is never written over";
    return {};
}

Status OutputFile::failure() const
{
    return name + ": " + std::strerror(errno);
}

Status OutputFile::open(const std::string &path)
{
    abandon();
    name = path;
    if (Status refused = outputTarget(path, target); refused.failed())
        return refused;
    const std::string stem = target + ".part-" + std::to_string(::getpid());
    for (int attempt = 0; attempt < kTempAttempts; ++attempt) {
        const std::string candidate = attempt == 0 ? stem : stem + "-" + std::to_string(attempt);
        const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return failure();
        }
        temp = candidate;
        // A file written over keeps its permissions (a private one stays private).
        struct stat old {};
        if (::stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode))
            ::fchmod(fd, old.st_mode & 07777);
        file = ::fdopen(fd, "wb");
        if (!file) {
            Status failed = failure();
            ::close(fd);
            abandon();
            return failed;
        }
        return {};
    }
    return name + ": no free temporary name beside it";
}

Status OutputFile::close()
{
    if (!file)
        return temp.empty() ? Status(name + ": not open for writing") : Status();
    errno = 0;
    const bool failed = std::ferror(file) != 0;
    const int rc = std::fclose(file);
    file = nullptr;
    if (failed || rc != 0) {
        if (errno == 0)
            errno = EIO;
        Status unwritten = failure();
        abandon();
        return unwritten;
    }
    return {};
}

Status OutputFile::commit()
{
    if (Status closed = close(); closed.failed())
        return closed;
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        Status failed = failure();
        abandon();
        return failed;
    }
    temp.clear();
    return {};
}

void OutputFile::abandon()
{
    if (file) {
        std::fclose(file);
        file = nullptr;
    }
    if (!temp.empty()) {
        ::unlink(temp.c_str());
        temp.clear();
    }
}
