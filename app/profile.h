#pragma once
// The settings file, mutara.ini, in the old "profile" format:
//
//   [Section]          a section line; names are compared without regard to case
//   Key=Value          an entry of the section above; values are signed decimal integers,
//                      or paths in the section Recent
//   ; anything         every other line is kept byte for byte
//
// One OProfile is one short-lived access to one section: each handler opens it, reads or
// writes, and lets it go. Nothing is cached; every read reads the file anew and every write
// rewrites it, leaving every other line, comment and section exactly as it was.

#include <cstdint>
#include <string>

// The file every OProfile uses unless given another: the --settings FILE of the command line
// when set, else the bare name "mutara.ini", which is looked for in the current directory,
// $XDG_CONFIG_HOME/mutara/ (default ~/.config/mutara/), each $XDG_CONFIG_DIRS entry's
// mutara/ (default /etc/xdg/mutara/) and the program's directory, in this order.
void SetSettingsFile(std::string path);  // a relative path counts from the current directory;
                                         // empty: back to the search
const std::string& SettingsFile();

// Where a file name without a directory is found (the first of the search that exists), or
// where it is created when none exists: $XDG_CONFIG_HOME/mutara/NAME. A name with a directory
// is taken as it stands.
std::string ResolveProfilePath(const std::string& fileName);

class OProfile {
public:
    static constexpr const char* DefaultFileName = "mutara.ini";

    // Resolves the file once; every read and write of this access uses that path.
    explicit OProfile(std::string section, const std::string& fileName = SettingsFile());

    // The key's value as a whole signed decimal number (blanks around it allowed); beyond the
    // signed 16-bit range it reads as the nearest limit. `defaultValue` when the key, its
    // section or the file is missing or the file cannot be read, without a word; a value that
    // is not such a number ("150x", "abc", an empty value) reads as `defaultValue` too, and
    // stderr says so once per entry.
    std::int16_t ReadInt(const std::string& key, std::int16_t defaultValue) const;

    // A number of the range [minValue, maxValue]: the value whole, blanks around it allowed,
    // as signed decimal digits. A missing key reads as `defaultValue` without a word; a value
    // that is not such a number (trailing letters, "1e9", an empty value) or lies outside the
    // range reads as `defaultValue` too, and stderr says so once per entry.
    long ReadNumber(const std::string& key, long defaultValue, long minValue, long maxValue) const;

    // Stores `value` as signed decimal text: an existing entry is replaced in place, a missing
    // one appended at the end of its section, a missing section at the end of the file, a
    // missing file (and its folder) created. False when the file could not be written; the
    // program goes on either way.
    bool WriteInt(const std::string& key, std::int16_t value);

    // Text values (the Recent section's paths): the text after the equals sign as it stands,
    // and stored as given in place of an existing value. A text with a line break is refused.
    std::string ReadString(const std::string& key, const std::string& defaultValue = {}) const;
    bool WriteString(const std::string& key, const std::string& value);

    const std::string& Path() const { return path; }
    const std::string& Section() const { return section; }

private:
    // Says on stderr, once per entry and value, that `text` is not used and why.
    void TellUnused(const std::string& text, const std::string& key, const std::string& why,
                    long defaultValue) const;

    std::string section;
    std::string path;  // resolved at construction
};
