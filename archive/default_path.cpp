/*
 * Works out the database path afresh from the environment on each call, making its folder but not
 * the file.
 */
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "archive/archive.h"

namespace archive {

std::string DefaultArchivePath() {
    namespace fs = std::filesystem;
    fs::path folder;
    const char* data = std::getenv("XDG_DATA_HOME");
    // A relative path would move the archive with the working directory.
    if (data && *data && fs::path(data).is_absolute()) {
        folder = fs::path(data) / "mutara";
    } else {
        const char* home = std::getenv("HOME");
        if (!home || !*home)
            return {};
        folder = fs::path(home) / ".local" / "share" / "mutara";
    }
    std::error_code ignored;  // opening the file says what is wrong
    // Makes missing parents too; an existing folder is no error.
    fs::create_directories(folder, ignored);
    return (folder / "archive.sqlite").string();
}

}  // namespace archive
