// The settings file: reading with defaults and the number parsing, writing in place, and every
// other byte of the file left as it was.

#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include "app/profile.h"
#include "app/synth_settings_file.h"

namespace {

namespace fs = std::filesystem;

// A fresh folder of its own per test, removed afterwards.
class ProfileFile : public ::testing::Test {
protected:
    // The folder name joins the process id and the test's name, so test processes running side by
    // side, or two tests of one process, do not share files. For a process 1234 the test
    // KeysOfANewSectionStandInTheOrderWritten works in
    // mutara-profile-1234-KeysOfANewSectionStandInTheOrderWritten.
    void SetUp() override {
        folder = fs::temp_directory_path() /
                 ("mutara-profile-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A run that was killed skips TearDown, and process ids come round again, so leftovers
        // under the same name are cleared first.
        fs::remove_all(folder);
        fs::create_directories(folder);
        // The path is just named here; no file exists until a test calls Write or a profile writes
        // one.
        path = (folder / "mutara.ini").string();
    }
    void TearDown() override { fs::remove_all(folder); }

    // Replaces the whole content. The temporary stream is destroyed at the end of the statement,
    // which flushes and closes the file before the next access through a profile. Binary mode
    // keeps CRLF cases byte for byte.
    void Write(const std::string& content) { std::ofstream(path, std::ios::binary) << content; }
    // Returns the bytes as they are on disk. A file that is missing gives an empty string, the
    // same as an empty file, so a test that must tell the two apart has to look at the file
    // system.
    std::string Read() const {
        std::ifstream file(path, std::ios::binary);
        std::ostringstream text;
        text << file.rdbuf();
        return text.str();
    }

    fs::path folder;
    std::string path;
};

struct ReadCase {
    const char* name;
    const char* file;  // nullptr: no file
    const char* section;
    const char* key;
    // Chosen to differ from what the leading digits would give, so that a lax parser shows up:
    // "150x" would read as 150 and "12 34" as 12, where 100 is expected.
    std::int16_t defaultValue;
    // Numbers that fit a long but not 16 bits are clamped: 70000 gives 32767 and -70000 gives
    // -32768. Twenty nines do not fit a long either and give the default instead.
    std::int16_t expected;
};

// clang-format off
const ReadCase ReadCases[] = {
    {"no file",              nullptr,                                   "Midi", "MidiIn", -1, -1},
    {"empty file",           "",                                        "Midi", "MidiIn", -1, -1},
    {"no section",           "[Window]\nX=3\n",                         "Midi", "MidiIn", -1, -1},
    {"no key",               "[Midi]\nMidiOut=2\n",                     "Midi", "MidiIn", -1, -1},
    {"present",              "[Midi]\nMidiIn=2\n",                      "Midi", "MidiIn", -1, 2},
    {"other section's key",  "[Window]\nMidiIn=4\n[Midi]\n",            "Midi", "MidiIn", -1, -1},
    {"text abc",             "[Genetics]\nMutationRate=abc\n",          "Genetics", "MutationRate", 100, 100},
    {"text 150x",            "[Genetics]\nMutationRate=150x\n",         "Genetics", "MutationRate", 100, 100},
    {"two numbers",          "[Genetics]\nMutationRate=12 34\n",        "Genetics", "MutationRate", 100, 100},
    {"a fraction",           "[Genetics]\nMutationRate=1.5\n",          "Genetics", "MutationRate", 100, 100},
    {"hexadecimal",          "[Genetics]\nMutationRate=0x10\n",         "Genetics", "MutationRate", 100, 100},
    {"a plus sign",          "[Genetics]\nMutationRate=+5\n",           "Genetics", "MutationRate", 100, 100},
    {"negative",             "[Genetics]\nMutationRate=-5\n",           "Genetics", "MutationRate", 100, -5},
    {"leading zeros",        "[Genetics]\nMutationRate=0012\n",         "Genetics", "MutationRate", 100, 12},
    {"beyond long",          "[Window]\nW=99999999999999999999\n",      "Window", "W", 0, 0},
    {"missing AEWhen",       "[Genetics]\nAutoEvolve=1\n",              "Genetics", "AEWhen", 8, 8},
    {"empty value",          "[Midi]\nMidiIn=\n",                       "Midi", "MidiIn", -1, -1},
    {"case of names",        "[MIDI]\nmidiin=3\n",                      "Midi", "MidiIn", -1, 3},
    {"blanks around",        "  [ Midi ]  \n  MidiIn = 5\n",            "Midi", "MidiIn", -1, 5},
    {"CRLF lines",           "[Midi]\r\nMidiIn=6\r\n",                  "Midi", "MidiIn", -1, 6},
    {"comment is no key",    "[Midi]\n;MidiIn=7\nMidiIn=1\n",           "Midi", "MidiIn", -1, 1},
    {"first of two",         "[Midi]\nMidiIn=1\nMidiIn=2\n",            "Midi", "MidiIn", -1, 1},
    {"beyond 16 bits",       "[Window]\nW=70000\n",                     "Window", "W", 0, 32767},
    {"below 16 bits",        "[Window]\nX=-70000\n",                    "Window", "X", 0, -32768},
    {"no final line end",    "[Window]\nH=480",                         "Window", "H", 0, 480},
};
// clang-format on

TEST_F(ProfileFile, ReadsTheKeyOfItsSectionOrTheDefault) {
    for (const ReadCase& c : ReadCases) {
        // Each case starts without the file of the case before, so the table can be reordered and
        // a nullptr case still means that no file is there.
        fs::remove(path);
        if (c.file)
            Write(c.file);
        // The messages about values that are not used are captured and dropped here to keep the
        // test output readable; the next test checks their wording.
        OProfile profile(c.section, path);
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(profile.ReadInt(c.key, c.defaultValue), c.expected) << c.name;
        ::testing::internal::GetCapturedStderr();
    }
}

// A value that is not used is said once, with what is used in its place.
TEST_F(ProfileFile, AWholeNumberThatIsNotOneIsSaidOnce) {
    // The second key holds a proper number. Reading it must add nothing to stderr, which the
    // comparison with the one exact message below also covers.
    Write("[Genetics]\nMutationRate=150x\nCrossoverRatio=4000\n");
    OProfile profile("Genetics", path);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(profile.ReadInt("MutationRate", 100), 100);
    // The second read returns the default again but must stay silent; a repeated message would
    // make the captured text twice as long and fail the comparison.
    EXPECT_EQ(profile.ReadInt("MutationRate", 100), 100);
    EXPECT_EQ(profile.ReadInt("CrossoverRatio", 5000), 4000);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "mutara: " + path +
                  ": [Genetics] MutationRate=150x is not a whole number; using 100\n");
}

struct NumberCase {
    const char* name;
    // A null pointer and an empty string are different cases: without the key the default is taken
    // silently, while a key with nothing after the equals sign is reported as not being a number.
    const char* value;  // nullptr: no such key
    // Outside the range the default is taken, not the nearest limit: 192001 gives 48000, not
    // 192000. ReadInt differs, as it clamps to 16 bits. The type is long because these values do
    // not fit the 16 bits of ReadInt.
    long expected;      // of the range 0-192000, default 48000
    bool said;          // stderr says that the value is not used
};

// clang-format off
const NumberCase NumberCases[] = {
    {"a number",              "96000",      96000, false},
    {"blanks around",         "  44100 ",   44100, false},
    {"the lowest",            "0",          0,     false},
    {"the highest",           "192000",     192000, false},
    {"missing",               nullptr,      48000, false},
    {"trailing letters",      "48k",        48000, true},
    {"an exponent",           "1e9",        48000, true},
    {"a fraction",            "44.1",       48000, true},
    {"a plus sign",           "+96000",     48000, true},
    {"beyond the range",      "192001",     48000, true},
    {"below the range",       "-1",         48000, true},
    {"beyond long",           "99999999999999999999999", 48000, true},
    {"empty",                 "",           48000, true},
    {"a word",                "fast",       48000, true},
};
// clang-format on

TEST_F(ProfileFile, NumbersAreReadWholeAndWithinTheirRangeOrAreTheDefault) {
    for (const NumberCase& c : NumberCases) {
        // For "48k" the file becomes a [Synth] line and SampleRate=48k; for nullptr a blank line
        // stands in place of the key.
        Write(std::string("[Synth]\n") + (c.value ? std::string("SampleRate=") + c.value : "") +
              "\n");
        OProfile profile("Synth", path);
        ::testing::internal::CaptureStderr();
        // Both reads must give the same result, and together they may leave one message at most;
        // the captured text is compared after the second.
        EXPECT_EQ(profile.ReadNumber("SampleRate", 48000, 0, 192000), c.expected) << c.name;
        EXPECT_EQ(profile.ReadNumber("SampleRate", 48000, 0, 192000), c.expected) << c.name;
        const std::string said = ::testing::internal::GetCapturedStderr();
        if (c.said) {
            // The value is appended to the expected text only where a message is due. The case
            // with a nullptr value has said set to false, so no null pointer reaches the string
            // concatenation.
            EXPECT_EQ(said, "mutara: " + path + ": [Synth] SampleRate=" + c.value +
                                " is not a number from 0 to 192000; using 48000\n")
                << c.name << " (said once, however often read)";
        } else {
            EXPECT_EQ(said, "") << c.name;
        }
    }
}

// The built-in synthesizer's numbers: none is taken by its first digits.
TEST_F(ProfileFile, SynthSettingsAreTheDefaultsForNumbersThatAreNotWhole) {
    // Each of the refused values begins with digits that a lax parser would accept: 1, 512, 64, 1
    // and 50. Audition is the one proper number, there to show that the file was read at all and
    // that one bad value does not discard its neighbours.
    Write("[Synth]\nSampleRate=1e9\nBufferFrames=512 frames\nAudition=2\nVelocity=64k\n"
          "Length=1e9\nVolume=50%\n");
    // ReadSynthSettings takes no path, so the file is named through a setting shared by the whole
    // process. It must be put back afterwards, or later tests would look for a file in a folder
    // that TearDown has removed.
    SetSettingsFile(path);
    ::testing::internal::CaptureStderr();
    const SynthSettings read = ReadSynthSettings();
    ::testing::internal::GetCapturedStderr();
    SetSettingsFile("");
    const SynthSettings defaults;
    EXPECT_EQ(read.audio.sampleRate, defaults.audio.sampleRate);
    EXPECT_EQ(read.audio.bufferFrames, defaults.audio.bufferFrames);
    EXPECT_EQ(read.audition.kind, AuditionPlan::Kind(2));  // a whole number, read
    EXPECT_EQ(read.audition.velocity, defaults.audition.velocity);
    EXPECT_EQ(read.audition.seconds, defaults.audition.seconds);
    EXPECT_EQ(read.volume, defaults.volume);
}

// Even loudness: on unless the file says 0; what is written reads back as it was.
TEST_F(ProfileFile, SynthSettingsKeepEvenLoudness) {
    // A file without the key counts as on, so older settings files get the even loudness. The
    // value 2 is a whole number but out of range, and falls back to the same default.
    struct Case {
        const char* name;
        const char* file;
        bool expected;
    };
    const Case cases[] = {
        {"a file from before the key", "[Synth]\nVolume=80\n", true},
        {"off", "[Synth]\nEvenLoudness=0\n", false},
        {"on", "[Synth]\nEvenLoudness=1\n", true},
        {"beyond the range", "[Synth]\nEvenLoudness=2\n", true},
    };
    SetSettingsFile(path);
    for (const Case& c : cases) {
        Write(c.file);
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(ReadSynthSettings().evenLoudness, c.expected) << c.name;
        ::testing::internal::GetCapturedStderr();
    }
    // Both values go through the file, since a round trip with the default alone would also pass
    // if the key were not written.
    for (const bool even : {false, true}) {
        SynthSettings written;
        written.evenLoudness = even;
        // Volume and velocity are set as well, so that the comparison of the whole settings below
        // covers more than one changed member.
        written.volume = 70;
        written.audition.velocity = 90;
        // Emptying the file first makes sure that what is read back comes from this write and not
        // from the round before.
        Write("");
        WriteSynthSettings(written);
        const SynthSettings read = ReadSynthSettings();
        EXPECT_EQ(read.evenLoudness, even);
        EXPECT_TRUE(read == written) << "even loudness " << even;
        // Turning over this one member must make the two unequal. If the comparison left it out,
        // the equality check above would prove nothing about it.
        written.evenLoudness = !even;
        EXPECT_FALSE(read == written) << "the comparison sees it";
    }
    SetSettingsFile("");
}

struct WriteCase {
    const char* name;
    const char* before;  // nullptr: no file
    const char* section;
    const char* key;
    std::int16_t value;
    // The whole file, compared byte for byte. On a replaced line the text up to the equals sign
    // stays and everything after it goes, comment included: "  midiin = 4 ; old" becomes "  midiin
    // =3". A new section is set off by a blank line unless the file is new, and new lines take the
    // line ending the file already uses.
    const char* after;
};

// clang-format off
const WriteCase WriteCases[] = {
    {"creates the file", nullptr, "Window", "X", 10,
     "[Window]\nX=10\n"},
    {"replaces in place, keeps all else",
     "; Mutara settings\n[Midi]\nMidiIn=1\nMidiOut=2\n\n[Other]\nkeep = me\n", "Midi", "MidiIn", -1,
     "; Mutara settings\n[Midi]\nMidiIn=-1\nMidiOut=2\n\n[Other]\nkeep = me\n"},
    {"keeps the key as written",
     "[midi]\n  midiin = 4 ; old\n", "Midi", "MidiIn", 3,
     "[midi]\n  midiin =3\n"},
    {"appends a key at the end of its section, before the blank line",
     "[Genetics]\nCrossoverRatio=5000\n\n[Window]\nX=1\n", "Genetics", "AEWhen", 8,
     "[Genetics]\nCrossoverRatio=5000\nAEWhen=8\n\n[Window]\nX=1\n"},
    {"appends a key to the last section",
     "[Window]\nX=1\n", "Window", "Y", 2,
     "[Window]\nX=1\nY=2\n"},
    {"appends a missing section at the end",
     "[Midi]\nMidiIn=0\n; end\n", "Window", "W", 640,
     "[Midi]\nMidiIn=0\n; end\n\n[Window]\nW=640\n"},
    {"ends a last line without line end first",
     "[Midi]\nMidiIn=0", "Midi", "MidiOut", 1,
     "[Midi]\nMidiIn=0\nMidiOut=1\n"},
    {"keeps CRLF and writes CRLF",
     "[Midi]\r\nMidiIn=0\r\n", "Midi", "MidiOut", 5,
     "[Midi]\r\nMidiIn=0\r\nMidiOut=5\r\n"},
    {"an empty section",
     "[Genetics]\n[Window]\n", "Genetics", "MutationRate", 100,
     "[Genetics]\nMutationRate=100\n[Window]\n"},
    {"signed decimal, no leading zeros",
     "[Window]\nX=0005\n", "Window", "X", -32768,
     "[Window]\nX=-32768\n"},
    {"an unknown section and odd lines untouched",
     "garbage line\n[Unknown]\n=odd\nno equals\n[Window]\nY=1\n", "Window", "Y", 0,
     "garbage line\n[Unknown]\n=odd\nno equals\n[Window]\nY=0\n"},
};
// clang-format on

TEST_F(ProfileFile, WritesInPlaceAndLeavesEveryOtherLineAsItWas) {
    for (const WriteCase& c : WriteCases) {
        fs::remove(path);
        if (c.before)
            Write(c.before);
        OProfile profile(c.section, path);
        // The result is checked apart from the content, because callers learn of a failed write
        // through it alone.
        EXPECT_TRUE(profile.WriteInt(c.key, c.value)) << c.name;
        EXPECT_EQ(Read(), c.after) << c.name;
    }
}

TEST_F(ProfileFile, KeysOfANewSectionStandInTheOrderWritten) {
    // Two profiles take turns on one file. Each write has to start from what is on disk at that
    // moment; a copy held by the older object would drop the [Midi] section at the last write.
    OProfile window("Window", path);
    for (const char* key : {"X", "Y", "W", "H"})
        window.WriteInt(key, 7);
    OProfile midi("Midi", path);
    midi.WriteInt("MidiIn", 0);
    midi.WriteInt("MidiOut", 1);
    // A key that exists keeps its place: Y changes from 7 to 8 between X and W and does not move
    // to the end of the section.
    window.WriteInt("Y", 8);
    EXPECT_EQ(Read(), "[Window]\nX=7\nY=8\nW=7\nH=7\n\n[Midi]\nMidiIn=0\nMidiOut=1\n");
}

TEST_F(ProfileFile, AWriteKeepsTheFilesPermissions) {
    Write("[Midi]\nMidiIn=1\n");
    // Mode 0640 is unlike what a newly created file usually gets, 0644 under the common umask 022.
    // If a write put a new file in place without carrying the mode over, the check below would see
    // it.
    const auto kept = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;
    fs::permissions(path, kept);
    EXPECT_TRUE(OProfile("Midi", path).WriteInt("MidiIn", 2));
    EXPECT_EQ(Read(), "[Midi]\nMidiIn=2\n");
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, kept);
}

// A write removes the temporaries that writes of ended processes left beside the file, and
// nothing else: not a living process's, not another name's, not a folder.
TEST_F(ProfileFile, AWriteRemovesWhatEndedWritesLeftBeside) {
    Write("[Midi]\nMidiIn=1\n");
    // A child that exits at once supplies a process id known to have ended. It leaves through
    // _exit so that it does not flush the parent's buffered output a second time or run its exit
    // handlers.
    const pid_t ended = ::fork();
    if (ended == 0)
        ::_exit(0);
    ASSERT_GT(ended, 0);
    // The child must be reaped before its id is used. Until then it remains as a zombie, its id
    // still exists, and a check by signal would take it for a living process.
    ASSERT_EQ(::waitpid(ended, nullptr, 0), ended);
    // Each entry that stays differs in one respect from the one that goes: a living process, a
    // suffix that is not a number, another file's name, or a folder instead of a file.
    struct Entry {
        std::string name;
        bool folder;
        bool stays;
    };
    const Entry entries[] = {
        {"mutara.ini.tmp" + std::to_string(ended), false, false},       // its writer ended
        {"mutara.ini.tmp" + std::to_string(::getppid()), false, true},  // a living writer's
        {"mutara.ini.tmpx" + std::to_string(ended), false, true},       // not a process's
        {"other.ini.tmp" + std::to_string(ended), false, true},         // another file's
        {"mutara.ini.tmp" + std::to_string(ended) + "0", true, true},   // a folder
    };
    // The files hold a line broken off halfway, like an interrupted write. That text must not find
    // its way into the settings.
    for (const Entry& entry : entries) {
        if (entry.folder)
            fs::create_directory(folder / entry.name);
        else
            std::ofstream(folder / entry.name) << "[Midi]\nMidi";
    }
    EXPECT_TRUE(OProfile("Midi", path).WriteInt("MidiIn", 2));
    EXPECT_EQ(Read(), "[Midi]\nMidiIn=2\n");
    for (const Entry& entry : entries)
        EXPECT_EQ(fs::exists(folder / entry.name), entry.stays) << entry.name;
}

TEST_F(ProfileFile, NothingIsCachedBetweenAccesses) {
    // The profile is made before the file exists, so the constructor cannot have loaded anything
    // that the first read depends on.
    OProfile profile("Midi", path);
    Write("[Midi]\nMidiIn=1\n");
    EXPECT_EQ(profile.ReadInt("MidiIn", -1), 1);
    Write("[Midi]\nMidiIn=2\n");  // changed behind the profile's back
    EXPECT_EQ(profile.ReadInt("MidiIn", -1), 2);
}

TEST_F(ProfileFile, CreatesTheFolderOfANewFile) {
    // Two levels are missing, so creating just the immediate parent would not be enough.
    const std::string nested = (folder / "a" / "b" / "mutara.ini").string();
    OProfile profile("Midi", nested);
    EXPECT_TRUE(profile.WriteInt("MidiIn", 3));
    EXPECT_EQ(OProfile("Midi", nested).ReadInt("MidiIn", -1), 3);
}

TEST_F(ProfileFile, AFileThatCannotBeWrittenLeavesTheProgramGoing) {
    Write("[Midi]\nMidiIn=1\n");
    const std::string below = path + "/mutara.ini";  // below a file: no one can create it
    OProfile profile("Midi", below);
    EXPECT_FALSE(profile.WriteInt("MidiIn", 2));
    // The failed write is followed by a read, which must give the default and not the 1 from the
    // file that stands in the way.
    EXPECT_EQ(profile.ReadInt("MidiIn", -1), -1);
    EXPECT_EQ(Read(), "[Midi]\nMidiIn=1\n");
}

TEST_F(ProfileFile, AnUnreadableFileGivesTheDefaultsAndIsNotOverwritten) {
    fs::create_directories(path);  // a folder where the file should be: it cannot be read
    OProfile profile("Midi", path);
    EXPECT_EQ(profile.ReadInt("MidiIn", -1), -1);
    // The write must fail because the old content is unknown. Taking an unreadable file for an
    // empty one would replace all its settings with the single new key.
    EXPECT_FALSE(profile.WriteInt("MidiIn", 2));
    EXPECT_TRUE(fs::is_directory(path));
}

TEST_F(ProfileFile, AReadOnlyFileIsLeftAloneAndSaidSoOnce) {
    Write("[Midi]\nMidiIn=1\n");
    fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    struct stat before {};
    // The inode number identifies the file itself. Renaming a new file over this one needs write
    // permission on the folder, not on the file, so it would succeed despite mode 0444; a changed
    // inode would reveal it.
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(OProfile("Midi", path).WriteInt("MidiIn", 2));
    // Another object, section and key, but the same file: the notice must not come again, so it
    // cannot depend on the single profile object.
    EXPECT_FALSE(OProfile("Window", path).WriteInt("X", 5));
    const std::string said = ::testing::internal::GetCapturedStderr();
    // The message names the resolved path, which can differ from the one given when the temporary
    // folder is reached through a symbolic link.
    EXPECT_EQ(said, "mutara: " + fs::weakly_canonical(path).string() +
                        " is read-only; settings are not saved to it.\n");
    struct stat after {};
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "replaced through a rename";
    EXPECT_EQ(after.st_mode & 07777, 0444u);
    EXPECT_EQ(Read(), "[Midi]\nMidiIn=1\n");
    EXPECT_EQ(OProfile("Midi", path).ReadInt("MidiIn", -1), 1) << "still read";
    EXPECT_EQ(fs::directory_iterator(folder)->path(), fs::path(path)) << "nothing beside it";
}

TEST_F(ProfileFile, ANamedPipeAsTheFileDoesNotHoldTheProgramUp) {
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    // Opening a pipe for reading normally blocks until a writer comes. The accesses run on a
    // thread of their own so that the test can notice this after five seconds and report it
    // instead of hanging.
    auto access = std::async(std::launch::async, [this] {
        OProfile profile("Midi", path);
        return std::make_pair(profile.ReadInt("MidiIn", -1), profile.WriteInt("MidiIn", 2));
    });
    if (access.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
        ADD_FAILURE() << "blocked on the pipe";
        // Opening the write end releases a waiting reader; with O_NONBLOCK it fails at once if
        // there is none. It is done twice, with a pause, because the read and the write of the
        // profile may each block. Without this, the get below would wait for the thread forever.
        for (int i = 0; i < 2; ++i) {  // lets a reader that waits for a writer go
            const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0)
                ::close(fd);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    const auto [value, written] = access.get();
    EXPECT_EQ(value, -1);
    EXPECT_FALSE(written);
    // The pipe must still be there, not replaced by an ordinary file with the new key.
    EXPECT_TRUE(fs::is_fifo(path));
}

// Text values (the recent files): taken as they stand, replaced in place like numbers; a
// value with a line break would make lines of its own and is refused.
TEST_F(ProfileFile, TextValuesAreKeptAsTheyStand) {
    Write("[Recent]\r\nFile1=/a b/c=d.mtr\r\nFile2=\r\n[Midi]\r\nMidiIn=1\r\n");
    OProfile profile("Recent", path);
    // The key ends at the first equals sign; the blank and the second equals sign belong to the
    // value.
    EXPECT_EQ(profile.ReadString("File1"), "/a b/c=d.mtr");
    // A key that is present but empty gives the empty text, not the default "x". ReadInt takes the
    // default for an empty value.
    EXPECT_EQ(profile.ReadString("File2", "x"), "");
    EXPECT_EQ(profile.ReadString("File3", "none"), "none");
    // The blanks at both ends are part of the text, and both the file and the later read must
    // still have them.
    EXPECT_TRUE(profile.WriteString("File2", " two "));
    EXPECT_TRUE(profile.WriteString("File3", "/three.mtr"));
    // Written as it stands, this value would add a second [Midi] section with MidiIn=7. The file
    // compared below has no File4 at all, so not even the first line of it may be written.
    EXPECT_FALSE(profile.WriteString("File4", "/four\n[Midi]\nMidiIn=7"));
    EXPECT_EQ(Read(), "[Recent]\r\nFile1=/a b/c=d.mtr\r\nFile2= two \r\nFile3=/three.mtr\r\n"
                      "[Midi]\r\nMidiIn=1\r\n");
    EXPECT_EQ(profile.ReadString("File2"), " two ");
}

// The search for a bare file name: the first place that has it, else the new file in the
// user's configuration folder.
class ProfileSearch : public ProfileFile {
protected:
    // The base has to run first, since it creates the folder that all the places below lie in. The
    // working directory and the environment belong to the whole process, so the earlier state is
    // kept for TearDown.
    void SetUp() override {
        ProfileFile::SetUp();
        saved = fs::current_path();
        for (const char* dir : {"cwd", "config/mutara", "xdg1/mutara", "xdg2/mutara"})
            fs::create_directories(folder / dir);
        fs::current_path(folder / "cwd");
        SetEnv("XDG_CONFIG_HOME", (folder / "config").string());
        // The system folders are a list separated by colons, and their order matters: xdg1 is
        // searched before xdg2.
        SetEnv("XDG_CONFIG_DIRS", (folder / "xdg1").string() + ":" + (folder / "xdg2").string());
    }
    void TearDown() override {
        // The process leaves the test folder before the base deletes it; otherwise the next call
        // of current_path would fail in a directory that no longer exists.
        fs::current_path(saved);
        for (auto& [name, value] : environment)
            value.empty() ? ::unsetenv(name.c_str()) : ::setenv(name.c_str(), value.c_str(), 1);
        ProfileFile::TearDown();
    }
    // The old value is copied before setenv, which may invalidate the pointer from getenv. An
    // unset variable is noted as empty, and TearDown unsets it again. Use it once per name:
    // TearDown restores in the order added, so a second entry would put the first test value back
    // last.
    void SetEnv(const std::string& name, const std::string& value) {
        const char* old = std::getenv(name.c_str());
        environment.emplace_back(name, old ? old : "");
        ::setenv(name.c_str(), value.c_str(), 1);
    }
    void Touch(const char* dir) { std::ofstream(folder / dir / "mutara.ini") << "[Midi]\n"; }

    fs::path saved;
    std::vector<std::pair<std::string, std::string>> environment;
};

TEST_F(ProfileSearch, FindsTheFirstExistingFileInOrder) {
    const std::string name = "mutara.ini";
    EXPECT_EQ(ResolveProfilePath(name), (folder / "config/mutara/mutara.ini").string())
        << "none found: created in the user's folder";
    // Files are added from the last place searched to the first, and none is removed. Each new one
    // must therefore win over all those before it: xdg2, xdg1, the user's folder, then the current
    // directory.
    Touch("xdg2/mutara");
    EXPECT_EQ(ResolveProfilePath(name), (folder / "xdg2/mutara/mutara.ini").string());
    Touch("xdg1/mutara");
    EXPECT_EQ(ResolveProfilePath(name), (folder / "xdg1/mutara/mutara.ini").string());
    Touch("config/mutara");
    EXPECT_EQ(ResolveProfilePath(name), (folder / "config/mutara/mutara.ini").string());
    Touch("cwd");
    // Compared with the current path as the system reports it, because the temporary folder may be
    // reached through a symbolic link and then be spelled differently.
    EXPECT_EQ(fs::path(ResolveProfilePath(name)), fs::current_path() / "mutara.ini");
    // A name with a folder in it is returned unchanged, although no such file exists; the search
    // is for bare names.
    EXPECT_EQ(ResolveProfilePath("/some/where/else.ini"), "/some/where/else.ini");
}

TEST_F(ProfileSearch, TheSettingsOptionReplacesTheSearch) {
    // This is the place the search would find first, so the chosen file has to win over it.
    Touch("cwd");
    const std::string chosen = (folder / "chosen.ini").string();
    SetSettingsFile(chosen);
    OProfile profile("Midi");
    // The setting is put back before the path is asked for. The profile must have fixed its path
    // when it was made, and later changes must not move it.
    SetSettingsFile("");
    EXPECT_EQ(profile.Path(), chosen);
    EXPECT_EQ(SettingsFile(), "mutara.ini");

    // A bare name is the file of that name in the current directory, also when it does not
    // exist yet; it is not looked for elsewhere.
    SetSettingsFile("other.ini");
    const std::string bare = OProfile("Midi").Path();
    SetSettingsFile("");
    // The search would have given config/mutara/other.ini for a name found nowhere, as the test
    // above shows for mutara.ini. The current directory as the answer proves that the search was
    // skipped.
    EXPECT_EQ(fs::path(bare), fs::current_path() / "other.ini");
}

}  // namespace
