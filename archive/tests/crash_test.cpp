// The archive in a real process: killed with SIGKILL while it records, and on a disk that fills
// up while it records.
#include <gtest/gtest.h>

#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "archive/tests/temp_folder.h"
#include "archive/tests/walk_voices.h"

namespace {

using Clock = std::chrono::steady_clock;

// A voice number and the moment this process read the line about it, which is a little after the
// walk program queued it.
struct Queued {
    int voice;
    Clock::time_point at;
};

// Runs the walk program on `file` for `runFor`, kills it with SIGKILL and returns when it
// said it queued each voice.
std::vector<Queued> WalkAndKill(const std::string& file, std::chrono::milliseconds runFor) {
    int out[2];
    if (pipe(out) != 0)
        return {};
    const pid_t child = fork();
    if (child == 0) {
        // The program's output goes into the pipe. If execl fails, the child exits and the reader
        // sees the end of the pipe, so the result holds no voices.
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        execl(ARCHIVE_RECORD_WALK, ARCHIVE_RECORD_WALK, "walk", file.c_str(), "5", nullptr);
        _exit(127);
    }
    // While this process held the writing end open, fgets would never see the end of the output
    // after the child died.
    close(out[1]);
    std::FILE* lines = fdopen(out[0], "r");
    std::vector<Queued> queued;
    char line[256];
    Clock::time_point start{};
    while (std::fgets(line, sizeof line, lines)) {
        const auto now = Clock::now();
        int voice = -1;
        if (std::sscanf(line, "queued %d", &voice) != 1)
            break;
        // The time runs from the first voice, so a slow start of the program does not shorten the
        // walk.
        if (queued.empty())
            start = now;
        queued.push_back({voice, now});
        if (now - start >= runFor)
            break;
    }
    kill(child, SIGKILL);
    const auto killedAt = Clock::now();
    int status = 0;
    // Waits until the process is really gone, so that the caller opens a file nobody else is
    // using.
    waitpid(child, &status, 0);
    std::fclose(lines);
    queued.push_back({-1, killedAt});  // the last entry: the moment of the kill
    return queued;
}

TEST(ArchiveCrash, KillLosesAtMostTheLastSecond) {
    // Kill moments that fall in different places of the writer's commit rhythm.
    for (const int ms : {700, 1333, 2150}) {
        TempFolder folder;
        const std::string file = (folder.path() / "archive.sqlite").string();
        const auto queued = WalkAndKill(file, std::chrono::milliseconds(ms));
        // The kill itself is always the last entry, so a single entry means that no voice was
        // reported.
        ASSERT_GE(queued.size(), 2u) << "the walk program did not run";
        const auto killedAt = queued.back().at;

        sqlite3* db = nullptr;
        // Without the create flag a missing file is an error here, not a new empty database.
        // Opening for writing lets SQLite recover what the killed process left unfinished.
        ASSERT_EQ(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
        sqlite3_stmt* check = nullptr;
        sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &check, nullptr);
        ASSERT_EQ(sqlite3_step(check), SQLITE_ROW);
        EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(check, 0)), "ok");
        sqlite3_finalize(check);
        sqlite3_close(db);

        archive::Options options;
        options.computeFeatures = false;
        archive::Archive archive(file, options);
        ASSERT_TRUE(archive.Ok()) << archive.Error();
        int old = 0, missing = 0, kept = 0;
        for (std::size_t i = 0; i + 1 < queued.size(); ++i) {
            const auto block = WalkVoice(queued[i].voice);
            const bool there =
                archive.GetByVoiceId(VoiceId(block.data(), block.size())).has_value();
            kept += there;
            // A voice queued within the last second may be there or not; an older one must be. In
            // the run of 1333 ms, the voices of about the first 333 ms count as old.
            if (killedAt - queued[i].at > std::chrono::seconds(1)) {
                ++old;
                if (!there)
                    ++missing;
            }
        }
        EXPECT_EQ(missing, 0) << "of " << old << " voices queued over a second before the kill at "
                              << ms << " ms";
        EXPECT_GE(kept, old);
        EXPECT_EQ(archive.Count(), kept) << "rows that no walk voice explains";
        // The 700 ms run is too short to have voices over a second old, so it mainly checks that
        // the file is intact.
        if (ms > 1100) {
            EXPECT_GT(old, 10) << "the walk was too slow to tell anything";
        }
    }
}

// What the fill program says (record_walk.cpp): "failed N after I", "calls C", ...
std::map<std::string, int> Said(const std::string& output) {
    std::map<std::string, int> said;
    // Keeps the first number after the word: "failed 1 after 950" gives 1 for "failed". A word
    // without a number, such as "opened", counts as 1.
    const std::regex line(R"(^(opened|failed|recorded-after-failure|readable|calls) ?(\d*))");
    std::size_t start = 0;
    while (start < output.size()) {
        std::size_t end = output.find('\n', start);
        if (end == std::string::npos)
            end = output.size();
        std::smatch m;
        // Has to be a named string, because the match keeps iterators into it.
        const std::string text = output.substr(start, end - start);
        if (std::regex_search(text, m, line))
            said[m[1]] = m[2].length() ? std::stoi(m[2]) : 1;
        start = end + 1;
    }
    return said;
}

// Gives an empty string if the command cannot be started, which then fails the checks on "opened"
// and the rest.
std::string Output(const std::string& command) {
    std::string output;
    std::FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return output;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe))
        output += buffer;
    pclose(pipe);
    return output;
}

void ExpectFullDiskSaidOnce(const std::string& output) {
    const auto said = Said(output);
    EXPECT_EQ(said.count("opened"), 1u) << output;
    // A missing line counts as -1, so it fails the comparison and prints the output instead of
    // throwing from at().
    EXPECT_EQ(said.count("failed") ? said.at("failed") : -1, 1) << output;
    EXPECT_EQ(said.count("recorded-after-failure") ? said.at("recorded-after-failure") : -1, 0)
        << output;
    EXPECT_GT(said.count("readable") ? said.at("readable") : 0, 0) << output;
    // Still 1 at the end: the 100 attempts after the failure must not report it again.
    EXPECT_EQ(said.count("calls") ? said.at("calls") : -1, 1) << output;
    EXPECT_NE(output.find("Voices are no longer recorded"), std::string::npos) << output;
}

TEST(ArchiveFullDisk, SmallFileSystemFillsUp) {
    TempFolder folder;
    const std::string disk = folder.path().string();
    // A trial mount in a private namespace, which needs rights that not every machine gives. The
    // mount goes away with its shell, so nothing has to be unmounted.
    if (std::system(
            ("unshare -m sh -c 'mount -t tmpfs -o size=64k tmpfs " + disk + "' >/dev/null 2>&1")
                .c_str()) != 0)
        GTEST_SKIP() << "no private mount namespace with a tmpfs here (unshare -m, mount)";
    const std::string output =
        Output("unshare -m sh -c 'mount -t tmpfs -o size=320k tmpfs " + disk + " && exec " +
               ARCHIVE_RECORD_WALK + " fill " + disk + "/archive.sqlite' 2>&1");
    ExpectFullDiskSaidOnce(output);
}

TEST(ArchiveFullDisk, FileSizeLimitIsReached) {
    TempFolder folder;
    // 300000 is the file size limit in bytes that the program sets for itself. This needs no
    // special rights, so a failing write is tested even where the tmpfs test is skipped.
    const std::string output = Output(std::string(ARCHIVE_RECORD_WALK) + " fill " +
                                      (folder.path() / "archive.sqlite").string() + " 300000 2>&1");
    ExpectFullDiskSaidOnce(output);
}

}  // namespace
