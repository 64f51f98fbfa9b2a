#pragma once
// The command-line tools' input and output (mutara-render's, mutara-breed's), opened as the
// program's File → Open opens a population: only regular files, never waiting on a named pipe
// or a device, never reading without bound. Plain POSIX, no Qt (the population window has its
// own, with translated reasons).
//
//   call             | takes                                 | refuses, with `why` set to
//   ReadRegularFile  | a regular file of at most `maxBytes`  | "it is a folder", "it is a named
//                    | bytes, read whole into `bytes`        | pipe, not a file", "it is a device
//                    |                                       | or a socket, not a file", "it is
//                    |                                       | larger than N MiB, ..." or the
//                    |                                       | system's reason
//   OpenOutputFile   | a regular file (emptied) or a new one | the same kinds, or the system's
//                    | at `path`: its descriptor, for writing| reason; -1, and no file made

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Empty for a regular file, else what the path is instead ("it is a folder", ...).
std::string NotAFile(const struct stat& info);

// More than any voice, bank or population file holds; a larger input is refused unread.
inline constexpr std::size_t MaxInputBytes = std::size_t(16) << 20;  // 16 MiB

bool ReadRegularFile(const std::string& path, std::size_t maxBytes,
                     std::vector<std::uint8_t>* bytes, std::string* why);

// A blocking descriptor open for writing, or -1. `created` says whether the call made the file.
int OpenOutputFile(const std::string& path, bool* created, std::string* why);
