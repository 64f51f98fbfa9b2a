#include "render/regular_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

std::string NotAFile(const struct stat& info) {
    if (S_ISREG(info.st_mode))
        return {};
    if (S_ISDIR(info.st_mode))
        return "it is a folder";
    if (S_ISFIFO(info.st_mode))
        return "it is a named pipe, not a file";
    return "it is a device or a socket, not a file";
}

namespace {

std::string TooLarge(std::size_t maxBytes) {
    return "it is larger than " + std::to_string(maxBytes >> 20) +
           " MiB, more than any voice, bank or population file holds";
}

// Opened with O_NONBLOCK, so that a FIFO or a device cannot hold the open; a regular file is
// made blocking again for reading and writing.
void MakeBlocking(int fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags != -1)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
}

}  // namespace

bool ReadRegularFile(const std::string& path, std::size_t maxBytes,
                     std::vector<std::uint8_t>* bytes, std::string* why) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        *why = std::strerror(errno);
        return false;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        *why = std::strerror(errno);
    else if (*why = NotAFile(info); why->empty() && std::uintmax_t(info.st_size) > maxBytes)
        *why = TooLarge(maxBytes);
    if (!why->empty()) {
        ::close(fd);
        return false;
    }
    MakeBlocking(fd);
    // Read up to one byte past the bound: a file that grows meanwhile is refused too.
    bytes->clear();
    std::uint8_t buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            *why = std::strerror(errno);
            break;
        }
        if (n == 0)
            break;
        bytes->insert(bytes->end(), buffer, buffer + n);
        if (bytes->size() > maxBytes) {
            *why = TooLarge(maxBytes);
            break;
        }
    }
    ::close(fd);
    return why->empty();
}

int OpenOutputFile(const std::string& path, bool* created, std::string* why) {
    *created = false;
    struct stat info {};
    const bool existed = ::stat(path.c_str(), &info) == 0;
    if (existed && !(*why = NotAFile(info)).empty())
        return -1;
    const int fd =
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0) {
        *why = std::strerror(errno);
        return -1;
    }
    *created = !existed;
    // What the path is now, should it have changed since the look above.
    if (::fstat(fd, &info) != 0)
        *why = std::strerror(errno);
    else if (*why = NotAFile(info); why->empty() && ::ftruncate(fd, 0) != 0)
        *why = std::strerror(errno);
    if (!why->empty()) {
        ::close(fd);
        if (*created)
            ::unlink(path.c_str());
        *created = false;
        return -1;
    }
    MakeBlocking(fd);
    return fd;
}
