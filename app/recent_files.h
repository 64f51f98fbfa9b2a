#pragma once
// The populations opened or saved last, newest first: at most Limit paths, each once, kept in
// the section Recent of the settings file as File1 (the newest) to File8. File → Recent lists
// them.

#include <QString>
#include <QStringList>
#include <cstddef>

namespace RecentFiles {

inline constexpr int Limit = 8;
inline constexpr const char* Section = "Recent";
// A path has fewer bytes than this (PATH_MAX with its ending zero); a longer entry is left out.
inline constexpr std::size_t PathBytesLimit = 4096;

QStringList Read();                    // newest first; empty, too long, repeated entries left out
void Write(const QStringList& paths);  // the first Limit of them; keys beyond them emptied
void Add(const QString& path);         // to the front as an absolute path, an older entry dropped
void Remove(const QString& path);

}  // namespace RecentFiles
