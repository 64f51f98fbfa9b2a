#include "breed/files.h"

#include "render/regular_file.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The file a save writes: a symbolic link's target (the link stays a link), else the path.
std::string SaveTarget(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode))
        return path;
    char resolved[PATH_MAX];
    return ::realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : path;
}

// Writes all of `contents`; 0 or the errno value.
int WriteAll(int fd, const std::vector<std::uint8_t>& contents) {
    std::size_t done = 0;
    while (done < contents.size()) {
        const ssize_t n = ::write(fd, contents.data() + done, contents.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno;
        if (n == 0)
            return ENOSPC;
        done += std::size_t(n);
    }
    return 0;
}

}  // namespace

bool CheckReplaceable(const std::string& path, std::string* why) {
    const std::string target = SaveTarget(path);
    struct stat info {};
    if (::stat(target.c_str(), &info) != 0) {
        if (errno == ENOENT)
            return true;  // a new file; whether its folder takes it shows when it is made
        *why = std::strerror(errno);
        return false;
    }
    // A rename over a folder, a pipe or a device would put a file in its place, and over a
    // read-only file would take it out of its owner's hands.
    *why = NotAFile(info);
    if (why->empty() && ((info.st_mode & 0222) == 0 || ::access(target.c_str(), W_OK) != 0))
        *why = "it is read-only";
    return why->empty();
}

bool ReplaceFile(const std::string& path, const std::vector<std::uint8_t>& contents,
                 std::string* why) {
    if (!CheckReplaceable(path, why))
        return false;
    const std::string target = SaveTarget(path);
    // The new file gets the old one's permissions; a new one those the umask allows.
    struct stat old {};
    const bool replacing = ::stat(target.c_str(), &old) == 0;
    std::string temporary = target + ".unfinished-XXXXXX";
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) {
        *why = std::strerror(errno);
        return false;
    }
    mode_t mode = 0666;
    if (replacing) {
        mode = old.st_mode & 07777;
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode &= ~mask;
    }
    int error = WriteAll(fd, contents);
    if (error == 0 && ::fchmod(fd, mode) != 0)
        error = errno;
    if (error == 0 && ::fsync(fd) != 0)
        error = errno;
    if (::close(fd) != 0 && error == 0)
        error = errno;
    if (error == 0 && ::rename(temporary.c_str(), target.c_str()) != 0)
        error = errno;
    if (error != 0) {
        ::unlink(temporary.c_str());
        *why = std::strerror(error);
        return false;
    }
    return true;
}
