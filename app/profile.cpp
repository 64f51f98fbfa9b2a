#include "app/profile.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <set>
#include <signal.h>
#include <sstream>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string& SettingsFileOverride() {
    static std::string path;
    return path;
}

std::string EnvOr(const char* name, const std::string& fallback) {
    const char* value = std::getenv(name);
    return value && *value ? std::string(value) : fallback;
}

std::string ConfigHome() {
    return EnvOr("XDG_CONFIG_HOME", EnvOr("HOME", ".") + "/.config");
}

// The directories searched for a bare file name, in order.
std::vector<fs::path> SearchDirectories() {
    std::vector<fs::path> directories;
    std::error_code error;
    directories.push_back(fs::current_path(error));
    directories.push_back(fs::path(ConfigHome()) / "mutara");
    std::stringstream configDirs(EnvOr("XDG_CONFIG_DIRS", "/etc/xdg"));
    for (std::string dir; std::getline(configDirs, dir, ':');)
        if (!dir.empty())
            directories.push_back(fs::path(dir) / "mutara");
    fs::path program = fs::read_symlink("/proc/self/exe", error);
    if (!error)
        directories.push_back(program.parent_path());
    return directories;
}

std::string Trim(const std::string& text) {
    std::size_t begin = 0, end = text.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin])))
        ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1])))
        --end;
    return text.substr(begin, end - begin);
}

bool EqualNoCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// One line of the file: its text without the line end, and the line end as it was ("\n",
// "\r\n", or "" for a last line without one).
struct Line {
    std::string text;
    std::string end;
};

std::vector<Line> SplitLines(const std::string& content) {
    std::vector<Line> lines;
    std::size_t start = 0;
    while (start < content.size()) {
        std::size_t newline = content.find('\n', start);
        if (newline == std::string::npos) {
            lines.push_back({content.substr(start), ""});
            break;
        }
        std::size_t textEnd = newline;
        if (textEnd > start && content[textEnd - 1] == '\r')
            --textEnd;
        lines.push_back({content.substr(start, textEnd - start),
                         content.substr(textEnd, newline + 1 - textEnd)});
        start = newline + 1;
    }
    return lines;
}

// The section name of a line "[Name]" (blanks around it allowed), or false.
bool SectionName(const std::string& text, std::string* name) {
    std::string line = Trim(text);
    if (line.size() < 2 || line.front() != '[')
        return false;
    std::size_t close = line.find(']');
    if (close == std::string::npos)
        return false;
    *name = Trim(line.substr(1, close - 1));
    return true;
}

// The key of an entry line "Key=Value", or false for a line that is not an entry.
bool EntryKey(const std::string& text, std::string* key) {
    std::size_t equals = text.find('=');
    if (equals == std::string::npos)
        return false;
    std::string trimmed = Trim(text);
    if (trimmed.empty() || trimmed.front() == ';')
        return false;
    *key = Trim(text.substr(0, equals));
    return !key->empty();
}

// Where a section's lines are: [first, end) after its section line; npos when it is missing.
struct SectionSpan {
    std::size_t header = std::string::npos;
    std::size_t end = std::string::npos;
};

SectionSpan FindSection(const std::vector<Line>& lines, const std::string& section) {
    SectionSpan span;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::string name;
        if (!SectionName(lines[i].text, &name))
            continue;
        if (span.header != std::string::npos) {
            span.end = i;
            return span;
        }
        if (EqualNoCase(name, section))
            span.header = i;
    }
    if (span.header != std::string::npos)
        span.end = lines.size();
    return span;
}

std::size_t FindKey(const std::vector<Line>& lines, const SectionSpan& span,
                    const std::string& key) {
    for (std::size_t i = span.header + 1; i < span.end; ++i) {
        std::string name;
        if (EntryKey(lines[i].text, &name) && EqualNoCase(name, key))
            return i;
    }
    return std::string::npos;
}

bool ReadWholeFile(const std::string& path, std::string* content) {
    // Opened without blocking and read only when it is a regular file: a FIFO named as the
    // settings file would otherwise hold the program up for good.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return false;
    }
    std::string read;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            ::close(fd);
            return false;
        }
        if (got == 0)
            break;
        read.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    *content = std::move(read);
    return true;
}

// The text after the equals sign of the key's entry in the section; none when the key, its
// section or the file is missing or the file cannot be read.
std::optional<std::string> ReadValue(const std::string& path, const std::string& section,
                                     const std::string& key) {
    std::string content;
    if (!ReadWholeFile(path, &content))
        return std::nullopt;
    std::vector<Line> lines = SplitLines(content);
    SectionSpan span = FindSection(lines, section);
    if (span.header == std::string::npos)
        return std::nullopt;
    std::size_t at = FindKey(lines, span, key);
    if (at == std::string::npos)
        return std::nullopt;
    const std::string& text = lines[at].text;
    return text.substr(text.find('=') + 1);
}

// Whether an existing settings file may be replaced. One that its owner made read-only is
// left alone, also by a program running as root, for which access() would allow anything;
// the program says so once.
bool MayReplace(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return true;  // no file yet: it is created
    const bool writable =
        ::access(path.c_str(), W_OK) == 0 && (::geteuid() != 0 || (info.st_mode & 0222) != 0);
    if (!writable) {
        static bool told = false;
        if (!told) {
            std::fprintf(stderr, "mutara: %s is read-only; settings are not saved to it.\n",
                         path.c_str());
            told = true;
        }
    }
    return writable;
}

// Removes what writes of the file by processes that have ended left beside it (TARGET.tmpPID,
// regular files only): a program killed between writing and renaming leaves its temporary.
void RemoveStaleTemporaries(const fs::path& target) {
    std::error_code error;
    const std::string prefix = target.filename().string() + ".tmp";
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0)
            continue;
        const std::string digits = name.substr(prefix.size());
        if (digits.size() > 9 || !std::all_of(digits.begin(), digits.end(), [](char c) {
                return std::isdigit(static_cast<unsigned char>(c)) != 0;
            }))
            continue;
        const pid_t pid = static_cast<pid_t>(std::stol(digits));
        std::error_code kind;
        if (pid > 0 && ::kill(pid, 0) != 0 && errno == ESRCH && entry.is_regular_file(kind) &&
            !entry.is_symlink(kind))
            fs::remove(entry.path(), kind);
    }
}

// Replaces the file's content: written beside it and renamed over it, so that a failed write
// never leaves a half-written settings file; straight into the file when no file can be made
// beside it. A write that succeeds removes the temporaries of ended processes.
bool WriteWholeFile(const std::string& path, const std::string& content) {
    std::error_code error;
    fs::path target = fs::weakly_canonical(fs::path(path), error);
    if (error)
        target = path;
    if (!MayReplace(target.string()))
        return false;
    if (target.has_parent_path())
        fs::create_directories(target.parent_path(), error);
    fs::path temporary = target;
    temporary += ".tmp" + std::to_string(::getpid());
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (out) {
            out << content;
            out.flush();
            if (out) {
                out.close();
                // The new file keeps the old one's permissions.
                const fs::file_status old = fs::status(target, error);
                if (!error && fs::exists(old))
                    fs::permissions(temporary, old.permissions(), error);
                fs::rename(temporary, target, error);
                if (!error) {
                    RemoveStaleTemporaries(target);
                    return true;
                }
            }
        }
        fs::remove(temporary, error);
    }
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    if (!out)
        return false;
    out << content;
    out.flush();
    return static_cast<bool>(out);
}

// The whole text as a signed decimal number (blanks around it allowed), or false: for text
// with anything else in it, and for a number beyond the range of long.
bool ParseWholeNumber(const std::string& text, long* value) {
    const std::string trimmed = Trim(text);
    std::size_t i = trimmed.size() > 0 && trimmed[0] == '-' ? 1 : 0;
    if (i == trimmed.size())
        return false;
    for (std::size_t at = i; at < trimmed.size(); ++at)
        if (!std::isdigit(static_cast<unsigned char>(trimmed[at])))
            return false;
    errno = 0;
    char* end = nullptr;
    const long parsed = std::strtol(trimmed.c_str(), &end, 10);
    if (errno == ERANGE)
        return false;
    *value = parsed;
    return true;
}

}  // namespace

void SetSettingsFile(std::string path) {
    // A file named on the command line is that file, relative to where the program started,
    // never one looked for elsewhere.
    std::error_code error;
    if (!path.empty())
        if (fs::path absolute = fs::absolute(path, error); !error)
            path = absolute.string();
    SettingsFileOverride() = std::move(path);
}

const std::string& SettingsFile() {
    static const std::string defaultName = OProfile::DefaultFileName;
    return SettingsFileOverride().empty() ? defaultName : SettingsFileOverride();
}

std::string ResolveProfilePath(const std::string& fileName) {
    if (fileName.find('/') != std::string::npos)
        return fileName;
    for (const fs::path& directory : SearchDirectories()) {
        std::error_code error;
        fs::path candidate = directory / fileName;
        if (!directory.empty() && fs::is_regular_file(candidate, error))
            return candidate.string();
    }
    return (fs::path(ConfigHome()) / "mutara" / fileName).string();
}

OProfile::OProfile(std::string section, const std::string& fileName)
    : section(std::move(section)), path(ResolveProfilePath(fileName)) {}

std::int16_t OProfile::ReadInt(const std::string& key, std::int16_t defaultValue) const {
    const std::optional<std::string> text = ReadValue(path, section, key);
    if (!text)
        return defaultValue;
    long value = 0;
    if (!ParseWholeNumber(*text, &value)) {
        TellUnused(*text, key, "is not a whole number", defaultValue);
        return defaultValue;
    }
    return static_cast<std::int16_t>(std::clamp<long>(
        value, std::numeric_limits<std::int16_t>::min(), std::numeric_limits<std::int16_t>::max()));
}

long OProfile::ReadNumber(const std::string& key, long defaultValue, long minValue,
                          long maxValue) const {
    const std::optional<std::string> text = ReadValue(path, section, key);
    if (!text)
        return defaultValue;
    long value = 0;
    if (ParseWholeNumber(*text, &value) && value >= minValue && value <= maxValue)
        return value;
    TellUnused(*text, key,
               "is not a number from " + std::to_string(minValue) + " to " +
                   std::to_string(maxValue),
               defaultValue);
    return defaultValue;
}

void OProfile::TellUnused(const std::string& text, const std::string& key, const std::string& why,
                          long defaultValue) const {
    // Said once per entry and value, however often it is read.
    static std::set<std::string> told;
    const std::string entry = path + "\n" + section + "\n" + key + "\n" + text;
    if (!told.insert(entry).second)
        return;
    // A value of a megabyte is not repeated whole.
    const std::string shown = text.size() <= 80 ? text : text.substr(0, 77) + "...";
    std::fprintf(stderr, "mutara: %s: [%s] %s=%s %s; using %ld\n", path.c_str(), section.c_str(),
                 key.c_str(), shown.c_str(), why.c_str(), defaultValue);
}

std::string OProfile::ReadString(const std::string& key, const std::string& defaultValue) const {
    return ReadValue(path, section, key).value_or(defaultValue);
}

bool OProfile::WriteInt(const std::string& key, std::int16_t value) {
    return WriteString(key, std::to_string(value));
}

bool OProfile::WriteString(const std::string& key, const std::string& valueText) {
    if (valueText.find_first_of("\r\n") != std::string::npos)
        return false;  // would end the entry early and make lines of its own
    std::string content;
    std::error_code error;
    if (fs::exists(path, error) && !ReadWholeFile(path, &content))
        return false;  // there is a file, but it cannot be read: leave it alone
    std::vector<Line> lines = SplitLines(content);

    // New lines take the line end the file already uses.
    std::string newline = "\n";
    for (const Line& line : lines)
        if (!line.end.empty()) {
            newline = line.end;
            break;
        }
    auto terminateLast = [&](std::size_t index) {
        if (index < lines.size() && lines[index].end.empty())
            lines[index].end = newline;
    };

    SectionSpan span = FindSection(lines, section);
    if (span.header == std::string::npos) {
        if (!lines.empty()) {
            terminateLast(lines.size() - 1);
            lines.push_back({"", newline});
        }
        lines.push_back({"[" + section + "]", newline});
        lines.push_back({key + "=" + valueText, newline});
    } else if (std::size_t at = FindKey(lines, span, key); at != std::string::npos) {
        std::string& text = lines[at].text;
        text = text.substr(0, text.find('=') + 1) + valueText;
    } else {
        // After the section's last line that is not blank, so that blank lines separating it
        // from the next section stay where they are.
        std::size_t insertAt = span.header + 1;
        for (std::size_t i = span.header + 1; i < span.end; ++i)
            if (!Trim(lines[i].text).empty())
                insertAt = i + 1;
        terminateLast(insertAt - 1);
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(insertAt),
                     {key + "=" + valueText, newline});
    }

    std::string result;
    for (const Line& line : lines)
        result += line.text + line.end;
    return WriteWholeFile(path, result);
}
