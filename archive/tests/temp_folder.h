/*
 * Gives a test a uniquely named folder for as long as the object lives, and deletes it in the
 * destructor.
 */
#pragma once
// A folder of a test's own under the temporary folder, removed with everything in it.

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

class TempFolder {
public:
    TempFolder() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "mutara-archive-XXXXXX").string();
        // mkdtemp writes the unique name over the X's in `pattern` itself.
        if (mkdtemp(pattern.data()))
            path_ = pattern;
    }
    ~TempFolder() {
        namespace fs = std::filesystem;
        std::error_code ignored;
        // A folder without owner rights can't be listed or emptied, so rights are added to each
        // before the iterator descends into it.
        for (const auto& entry : fs::recursive_directory_iterator(path_, ignored))
            if (entry.is_directory(ignored))
                fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};
