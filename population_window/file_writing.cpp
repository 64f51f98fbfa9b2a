#include "population_window/file_writing.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "app/path_bytes.h"

namespace {

constexpr int MarkerRandomLength = 6;
constexpr char RandomCharacters[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

QString SystemReason(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// The file a save really replaces: the end of a chain of symbolic links, as it stands; for a
// link to nothing, what it names.
QByteArray SaveTarget(const QByteArray& path) {
    struct stat info {};
    if (::lstat(path.constData(), &info) != 0 || !S_ISLNK(info.st_mode)) {
        return path;
    }
    if (char* resolved = ::realpath(path.constData(), nullptr)) {
        const QByteArray canonical(resolved);
        std::free(resolved);
        return canonical;
    }
    char target[4096];
    const ssize_t length = ::readlink(path.constData(), target, sizeof target);
    if (length <= 0 || length == ssize_t(sizeof target)) {
        return path;
    }
    const QByteArray named(target, length);
    if (named.startsWith('/')) {
        return named;
    }
    const qsizetype slash = path.lastIndexOf('/');
    return slash < 0 ? named : path.left(slash + 1) + named;
}

bool IsOurUnfinishedSave(const std::string& entry, const std::string& prefix) {
    if (entry.size() != prefix.size() + MarkerRandomLength ||
        entry.compare(0, prefix.size(), prefix) != 0) {
        return false;
    }
    for (std::size_t i = prefix.size(); i < entry.size(); ++i) {
        if (std::strchr(RandomCharacters, entry[i]) == nullptr || entry[i] == '\0') {
            return false;
        }
    }
    return true;
}

// Removes the unfinished saves of `fileName` that earlier saves left in `folder`: regular files
// named exactly as a save names them, nothing else.
void RemoveUnfinishedSaves(const QByteArray& folder, const std::string& fileName) {
    const std::string prefix = fileName + UnfinishedSaveMarker;
    DIR* directory = ::opendir(folder.constData());
    if (directory == nullptr) {
        return;
    }
    const int folderFd = ::dirfd(directory);
    while (const dirent* entry = ::readdir(directory)) {
        const std::string name = entry->d_name;
        struct stat info {};
        if (IsOurUnfinishedSave(name, prefix) &&
            ::fstatat(folderFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(info.st_mode)) {
            ::unlinkat(folderFd, name.c_str(), 0);
        }
    }
    ::closedir(directory);
}

// A new file with a marked name beside `target`; its descriptor, or -1 with errno set.
int CreateUnfinishedSave(const QByteArray& target, mode_t mode, QByteArray* name) {
    static std::mt19937 random{std::random_device{}()};
    std::uniform_int_distribution<int> pick(0, int(sizeof RandomCharacters) - 2);
    for (int attempt = 0; attempt < 100; ++attempt) {
        *name = target + UnfinishedSaveMarker;
        for (int i = 0; i < MarkerRandomLength; ++i) {
            name->append(RandomCharacters[pick(random)]);
        }
        const int fd = ::open(name->constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EEXIST) {
            return fd;
        }
    }
    errno = EEXIST;
    return -1;
}

// Writes all of `contents`; a write that takes only part is carried on, so that a failure
// always comes with the system's reason. Returns 0 or the errno value.
int WriteAll(int fd, const QByteArray& contents) {
    const char* at = contents.constData();
    std::size_t left = static_cast<std::size_t>(contents.size());
    while (left > 0) {
        const ssize_t written = ::write(fd, at, left);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        if (written == 0) {
            return ENOSPC;  // nothing taken, and no reason given: the disk takes no more
        }
        at += written;
        left -= static_cast<std::size_t>(written);
    }
    return 0;
}

// Why what stands at `target` must not be replaced by a new file, or an empty string. A rename
// over it would put a regular file in the place of a folder, a named pipe or a device node,
// and would take a file that is read-only (by its mode bits, which also bind root here) or
// not ours to write, with its owner, out of its owner's hands.
QString WhyNotReplaced(const QByteArray& target, const struct stat& info) {
    if (S_ISDIR(info.st_mode)) {
        return QCoreApplication::translate("OChild", "It is a folder, not a file.");
    }
    if (S_ISFIFO(info.st_mode)) {
        return QCoreApplication::translate("OChild", "It is a named pipe, not a file.");
    }
    if (!S_ISREG(info.st_mode)) {
        return QCoreApplication::translate("OChild", "It is a device or a socket, not a file.");
    }
    if ((info.st_mode & 0222) == 0 || ::access(target.constData(), W_OK) != 0) {
        return QCoreApplication::translate("OChild", "It is read-only.");
    }
    return {};
}

}  // namespace

QString ReplaceFileContents(const QString& path, const QByteArray& contents) {
    const QByteArray target = SaveTarget(PathBytes(path));
    const QFileInfo targetInfo(PathFromBytes(target));
    const QByteArray folder = PathBytes(targetInfo.absolutePath());

    // The new file gets the old one's permissions; a new one those that the umask allows.
    struct stat old {};
    const bool replacing = ::stat(target.constData(), &old) == 0;
    if (replacing) {
        const QString refusal = WhyNotReplaced(target, old);
        if (!refusal.isEmpty()) {
            return refusal;
        }
    }
    const mode_t mode = replacing ? (old.st_mode & 07777) : 0666;

    QByteArray temporary;
    const int fd = CreateUnfinishedSave(target, mode, &temporary);
    if (fd < 0) {
        return SystemReason(errno);
    }
    int error = WriteAll(fd, contents);
    if (error == 0 && replacing && ::fchmod(fd, mode) != 0) {
        error = errno;
    }
    if (error == 0 && ::fsync(fd) != 0) {
        error = errno;
    }
    if (::close(fd) != 0 && error == 0) {
        error = errno;
    }
    if (error == 0 && ::rename(temporary.constData(), target.constData()) != 0) {
        error = errno;
    }
    if (error != 0) {
        ::unlink(temporary.constData());
        return SystemReason(error);
    }
    // The rename made durable.
    const int folderFd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd >= 0) {
        ::fsync(folderFd);
        ::close(folderFd);
    }
    RemoveUnfinishedSaves(folder, PathBytes(targetInfo.fileName()).toStdString());
    return {};
}

std::FILE* OpenRegularFile(const QString& path, QString* why) {
    const int fd =
        ::open(PathBytes(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        *why = SystemReason(errno);
        return nullptr;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        *why = SystemReason(errno);
    } else if (S_ISDIR(info.st_mode)) {
        *why = QCoreApplication::translate("OChild", "It is a folder.");
    } else if (S_ISFIFO(info.st_mode)) {
        *why = QCoreApplication::translate("OChild", "It is a named pipe, not a file.");
    } else if (!S_ISREG(info.st_mode)) {
        *why = QCoreApplication::translate("OChild", "It is a device or a socket, not a file.");
    } else {
        const int flags = ::fcntl(fd, F_GETFL);
        if (flags != -1) {
            ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
        }
        if (std::FILE* file = ::fdopen(fd, "rb")) {
            return file;
        }
        *why = SystemReason(errno);
    }
    ::close(fd);
    return nullptr;
}
