#pragma once
// Writing a population file so that the old file stays whole until the new one is complete,
// and reading one without ever blocking on something that is not a file.

#include <QByteArray>
#include <QString>
#include <cstdio>

// The name part that marks a file as an unfinished save of the file in front of it:
// "Bells.mtr" is written as "Bells.mtr.unfinished-save-XXXXXX" (six letters and digits) and
// then renamed over "Bells.mtr". One that is still there was left by a save that was cut off.
inline constexpr const char* UnfinishedSaveMarker = ".unfinished-save-";

// Writes `contents` into a new file beside `path` (its name marked as above, the old file's
// permissions, or those of a new file), flushes it to the disk and renames it over `path`; a
// symbolic link at `path` is followed, so the link stays. After it succeeded, unfinished saves
// of the same file left in the folder by earlier, cut-off saves are removed. A folder, a named
// pipe, a device node and a read-only file are refused, never replaced. Returns an empty
// string on success, else the reason (the system's, or what the target is); the target is then
// left as it was.
QString ReplaceFileContents(const QString& path, const QByteArray& contents);

// Opens an existing regular file for reading without blocking on the way (a FIFO or a device
// would otherwise wait for good). On failure returns nullptr and sets `why`: the system's
// reason, or what the path is instead of a file.
std::FILE* OpenRegularFile(const QString& path, QString* why);
