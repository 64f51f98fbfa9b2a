#pragma once
// mutara-breed's population files: read only from a regular file, written as the program's
// save writes them, to a temporary file beside the target and renamed over it, so that the
// input and the output may be the same file and a failed write leaves the old file whole.
// Plain POSIX, no Qt. (mutara-render has its own check of the same kind; the folders below
// this one do not reach render/.)
//
//   call              | takes                                  | refuses, with `why` set to
//   ReadRegularFile   | a regular file of at most `maxBytes`,  | "it is a folder", "it is a named
//                     | read whole into `bytes`                | pipe, not a file", "it is a
//                     |                                        | device or a socket, not a file",
//                     |                                        | "it is larger than N MiB, ..."
//                     |                                        | or the system's reason
//   CheckReplaceable  | a path where nothing stands yet, or a  | the same kinds, "it is
//                     | regular file that may be written       | read-only", or the system's
//                     |                                        | reason
//   ReplaceFile       | what CheckReplaceable takes; the file  | as CheckReplaceable; the target
//                     | (a symbolic link's target) then holds  | as it was, no temporary left
//                     | `contents`                             |

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// More than any population file holds; a larger input is refused unread.
inline constexpr std::size_t MaxPopulationFileBytes = std::size_t(16) << 20;  // 16 MiB

bool ReadRegularFile(const std::string& path, std::size_t maxBytes,
                     std::vector<std::uint8_t>* bytes, std::string* why);
bool CheckReplaceable(const std::string& path, std::string* why);
bool ReplaceFile(const std::string& path, const std::vector<std::uint8_t>& contents,
                 std::string* why);
