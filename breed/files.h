#pragma once
// mutara-breed's population files, written as the program's save writes them: to a temporary
// file beside the target and renamed over it, so that the input and the output may be the same
// file and a failed write leaves the old file whole. They are read as mutara-render reads its
// input (render/regular_file.h: regular files only, size bounded). Plain POSIX, no Qt.
//
//   call              | takes                                  | refuses, with `why` set to
//   CheckReplaceable  | a path where nothing stands yet, or a  | what NotAFile says, "it is
//                     | regular file that may be written       | read-only", or the system's
//                     |                                        | reason
//   ReplaceFile       | what CheckReplaceable takes; the file  | as CheckReplaceable; the target
//                     | (a symbolic link's target) then holds  | as it was, no temporary left
//                     | `contents`                             |

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

bool CheckReplaceable(const std::string& path, std::string* why);
bool ReplaceFile(const std::string& path, const std::vector<std::uint8_t>& contents,
                 std::string* why);
