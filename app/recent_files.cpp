/*
 * Keeps recently used paths, newest first, as entries File1 upward in the settings file. Add and
 * Remove read the list afresh and call Write only when it changed.
 */
#include "app/recent_files.h"

#include <QFile>
#include <QFileInfo>

#include "app/path_bytes.h"
#include "app/profile.h"

namespace RecentFiles {

namespace {

std::string Key(int number) {
    return "File" + std::to_string(number);
}

QString Absolute(const QString& path) {
    return QFileInfo(path).absoluteFilePath();
}

}  // namespace

QStringList Read() {
    OProfile profile(Section);
    QStringList paths;
    for (int number = 1; number <= Limit; ++number) {
        const std::string bytes = profile.ReadString(Key(number));
        if (bytes.size() >= PathBytesLimit) {
            continue;  // longer than any path can be: no file of ours
        }
        const QString path = PathFromBytes(QByteArray::fromStdString(bytes));
        // Empty and repeated entries are dropped, so a path's place in the list can differ from
        // its entry number.
        if (!path.isEmpty() && !paths.contains(path)) {
            paths.append(path);
        }
    }
    return paths;
}

void Write(const QStringList& paths) {
    OProfile profile(Section);
    for (int number = 1; number <= Limit; ++number) {
        if (number > paths.size() && profile.ReadString(Key(number)).empty()) {
            continue;  // nothing there to empty
        }
        // Entries past the list's end are emptied, not deleted: with two paths left, an old File3
        // becomes "File3=", which Read skips.
        const QString path = number <= paths.size() ? paths[number - 1] : QString();
        profile.WriteString(Key(number), PathBytes(path).toStdString());
    }
}

void Add(const QString& path) {
    const QString absolute = Absolute(path);
    if (absolute.contains('\n') || absolute.contains('\r')) {
        return;  // a name the settings file cannot hold on one line
    }
    const QStringList before = Read();
    QStringList paths = before;
    paths.removeAll(absolute);
    paths.prepend(absolute);
    paths = paths.mid(0, Limit);
    // Adding the path already in front leaves the settings file untouched.
    if (paths != before) {
        Write(paths);
    }
}

void Remove(const QString& path) {
    QStringList paths = Read();
    // The path as given is matched too, since Read does not make entries absolute.
    if (paths.removeAll(path) + paths.removeAll(Absolute(path)) > 0) {
        Write(paths);
    }
}

}  // namespace RecentFiles
