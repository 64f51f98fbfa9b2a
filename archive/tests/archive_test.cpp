/*
 * Runs archive::Archive against real SQLite files in a temporary folder and checks what comes back
 * out. Most tests follow one path: a voice block of 208 bytes goes into Record, Flush waits until
 * the queue is written, and Find, Get, GetByVoiceId or Count read the rows. Reading without a
 * Flush first may miss voices, since Record hands them to a queue; destroying the Archive writes
 * them too, which tests that open the file a second time rely on. The later tests turn to files
 * and folders that cannot be used, to a file from a newer version, and to the default path taken
 * from the environment.
 */
#include <gtest/gtest.h>

#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "archive/archive.h"
#include "archive/tests/temp_folder.h"
#include "archive/tests/walk_voices.h"
#include "genetics/population.h"
#include "genetics/voice.h"

namespace {

namespace fs = std::filesystem;
using archive::Archive;
using archive::Mark;
using archive::Query;
using archive::Voice;

// The fixture: an archive file in a folder of its own; features only where a test asks.
class ArchiveTest : public ::testing::Test {
protected:
    // Gives the same path on each call, so a second Archive in a test opens what the first one
    // left behind.
    std::string File() const { return (folder.path() / "archive.sqlite").string(); }
    // Rows recorded with these options have no features, so a test need not wait for rendering.
    // FeaturesOfEarlierRowsComeLater needs exactly such rows to start from.
    archive::Options NoFeatures() const {
        archive::Options options;
        options.computeFeatures = false;
        return options;
    }

    // A member of the fixture and so alive longer than any Archive that is a local of a test body;
    // gtest builds a new fixture, with a new folder, for each test.
    TempFolder folder;
};

// The 32 voices of a population of random voices, as a walk over its cells hears them.
std::vector<std::vector<std::uint8_t>> PopulationVoices() {
    OPopulation population;
    std::vector<std::vector<std::uint8_t>> voices;
    for (OChromosome& individual : population.individuals) {
        population.RandomVoice(&individual);
        // The copy gets the fixed checksums, not the individual. Rows are later compared with
        // these blocks byte for byte, so both sides need the same checksums.
        voices.push_back(individual.data);
        FixVoiceChecksums(voices.back().data());  // as the archive keeps them
    }
    return voices;
}

// The generation here belongs to the lineage and is stored apart from the generation passed to
// Record. Parents stay default for origins that have none, so comparing whole lineages also checks
// that none were made up.
Lineage Made(VoiceOrigin origin, std::uint16_t generation = 0, VoiceParent a = {},
             VoiceParent b = {}) {
    Lineage lineage;
    lineage.origin = origin;
    lineage.generation = generation;
    lineage.a = std::move(a);
    lineage.b = std::move(b);
    return lineage;
}

// Takes the block by value, so the caller's voice stays as it was and can be renamed again. The
// checksums come after the name so that they fit the renamed block.
std::vector<std::uint8_t> Named(std::vector<std::uint8_t> block, const char* name) {
    PutVoiceName(block.data(), name);
    FixVoiceChecksums(block.data());
    return block;
}

// Keeps the order of the voices, so comparing the result with a list checks the sorting as well as
// the selection.
std::vector<std::string> Names(const std::vector<Voice>& voices) {
    std::vector<std::string> names;
    for (const Voice& v : voices)
        names.push_back(v.name);
    return names;
}

TEST_F(ArchiveTest, WalkOverTheCellsIsOneRowPerVoiceHowOftenItIsWalked) {
    const auto voices = PopulationVoices();
    // Two equal random voices would share a row and spoil the count of 32 below, so the test first
    // makes sure all are different. The set later serves to look up each stored block.
    std::set<std::vector<std::uint8_t>> distinct(voices.begin(), voices.end());
    ASSERT_EQ(distinct.size(), 32u);
    {
        Archive archive(File(), NoFeatures());
        ASSERT_TRUE(archive.Ok()) << archive.Error();
        for (const auto& v : voices)
            EXPECT_TRUE(archive.Record(v.data(), v.size(), Made(VoiceOrigin::Random), "a.mtr", 0));
        archive.Flush();
        // The first walk alone must give 32 rows. The second walk repeats the same blocks without
        // a Flush, so only the destructor at the end of this scope can write it.
        EXPECT_EQ(archive.Count(), 32);
        for (const auto& v : voices)
            archive.Record(v.data(), v.size(), Made(VoiceOrigin::Random), "a.mtr", 0);
    }
    // The second walk went in at the destructor; a new archive on the file reads it.
    Archive again(File(), NoFeatures());
    ASSERT_TRUE(again.Ok()) << again.Error();
    const auto rows = again.Find({});
    ASSERT_EQ(rows.size(), 32u);
    for (const Voice& row : rows) {
        EXPECT_EQ(row.timesHeard, 2) << row.name;
        EXPECT_LE(row.firstHeardMs, row.lastHeardMs);
        EXPECT_EQ(row.populationFile, "a.mtr");
        EXPECT_TRUE(distinct.count({row.block.begin(), row.block.end()})) << row.name;
        EXPECT_EQ(row.voiceId, VoiceId(row.block.data(), row.block.size()));
    }
}

TEST_F(ArchiveTest, SameVoiceWithOtherChecksumsIsOneRowWithRightChecksums) {
    const auto good = WalkVoice(7);
    auto wrong = good;
    // XOR with 0x55 changes a byte whatever its value, so all four checksums are certain to be
    // wrong while the rest of the voice stays the same.
    for (int at : {36, 64, 105, 206})
        wrong[at] ^= 0x55;
    Archive archive(File(), NoFeatures());
    ASSERT_TRUE(archive.Ok()) << archive.Error();
    // The wrong block goes in first and creates the row, and the good one must then find that row.
    // The last argument sets the time heard in milliseconds, which makes the first and last times
    // below exact.
    archive.Record(wrong.data(), wrong.size(), {}, "", 0, 1000);
    archive.Record(good.data(), good.size(), {}, "", 0, 2000);
    archive.Flush();
    const auto rows = archive.Find({});
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(std::vector<std::uint8_t>(rows[0].block.begin(), rows[0].block.end()), good);
    EXPECT_EQ(rows[0].firstHeardMs, 1000);
    EXPECT_EQ(rows[0].lastHeardMs, 2000);
    EXPECT_EQ(rows[0].timesHeard, 2);
    EXPECT_EQ(rows[0].name, "walk 00007");
}

TEST_F(ArchiveTest, KeepsHowEachVoiceWasMade) {
    struct Case {
        const char* what;
        Lineage lineage;
        const char* populationFile;
        // The generation passed to Record. The crossover case uses 4 in the lineage and 5 here, so
        // mixing up the two would show.
        std::uint16_t generation;
    };
    // idB has its top bit set and is larger than a signed 64-bit integer can hold. SQLite integers
    // are signed, so this id checks that such a value survives being stored and read.
    const std::uint64_t idA = 0x1122334455667788ull, idB = 0x8877665544332211ull;
    const Case cases[] = {
        {"random", Made(VoiceOrigin::Random, 0), "a.mtr", 0},
        {"clone", Made(VoiceOrigin::Clone, 3, {idA, "MOTHER"}), "a.mtr", 3},
        {"crossover", Made(VoiceOrigin::Crossover, 4, {idA, "MOTHER"}, {idB, "FATHER"}), "b.mtr",
         5},
        {"received", Made(VoiceOrigin::Receive), "", 0},
        {"imported", Made(VoiceOrigin::Import), "/home/u/bank.syx", 0},
        {"edited", Made(VoiceOrigin::Edit, 2, {idA, "BEFORE"}), "a.mtr", 2},
        {"unknown", Made(VoiceOrigin::Unknown), "", 0},
    };
    Archive archive(File(), NoFeatures());
    ASSERT_TRUE(archive.Ok()) << archive.Error();
    int i = 0;
    for (const Case& c : cases) {
        const auto block = WalkVoice(i++);
        archive.Record(block.data(), block.size(), c.lineage, c.populationFile, c.generation);
    }
    archive.Flush();
    // Starting again from 0 makes WalkVoice give each case the same block as in the first loop, so
    // the rows can be looked up by voice id without remembering their numbers.
    i = 0;
    for (const Case& c : cases) {
        const auto block = WalkVoice(i++);
        const auto row = archive.GetByVoiceId(VoiceId(block.data(), block.size()));
        ASSERT_TRUE(row) << c.what;
        EXPECT_EQ(row->lineage, c.lineage) << c.what;
        EXPECT_EQ(row->populationFile, c.populationFile) << c.what;
        EXPECT_EQ(row->generation, c.generation) << c.what;
        EXPECT_EQ(row->soundId, SoundId(block.data(), block.size())) << c.what;
        // Looking a voice up by id and by row number must give the same result in every field.
        EXPECT_EQ(row, archive.Get(row->row)) << c.what;
    }
}

// A voice heard again keeps where it came from; one heard first without knowing learns it.
TEST_F(ArchiveTest, FirstKnownOriginStays) {
    const auto block = WalkVoice(1);
    const auto later = WalkVoice(2);
    Archive archive(File(), NoFeatures());
    ASSERT_TRUE(archive.Ok()) << archive.Error();
    // The first voice starts with a known origin, and neither another known origin nor an unknown
    // one may replace it. The second voice starts as unknown and takes over the origin of its
    // second hearing.
    archive.Record(block.data(), 208, Made(VoiceOrigin::Clone, 1, {5, "P"}), "a.mtr", 1);
    archive.Record(block.data(), 208, Made(VoiceOrigin::Edit, 9, {6, "Q"}), "b.mtr", 9);
    archive.Record(block.data(), 208, Made(VoiceOrigin::Unknown), "", 0);
    archive.Record(later.data(), 208, Made(VoiceOrigin::Unknown), "", 0);
    archive.Record(later.data(), 208, Made(VoiceOrigin::Receive), "c.mtr", 4);
    archive.Flush();
    const auto first = archive.GetByVoiceId(VoiceId(block.data(), 208));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->lineage, Made(VoiceOrigin::Clone, 1, {5, "P"}));
    EXPECT_EQ(first->populationFile, "a.mtr");
    EXPECT_EQ(first->generation, 1);
    // All three hearings count, though the last two change nothing about the origin.
    EXPECT_EQ(first->timesHeard, 3);
    const auto second = archive.GetByVoiceId(VoiceId(later.data(), 208));
    ASSERT_TRUE(second);
    EXPECT_EQ(second->lineage, Made(VoiceOrigin::Receive));
    // The file and generation are learned together with the origin: "" and 0 from the first
    // hearing give way to "c.mtr" and 4.
    EXPECT_EQ(second->populationFile, "c.mtr");
    EXPECT_EQ(second->generation, 4);
}

TEST_F(ArchiveTest, RecordRefusesWhatIsNoVoiceAndWhileSwitchedOff) {
    Archive archive(File(), NoFeatures());
    ASSERT_TRUE(archive.Ok()) << archive.Error();
    const auto block = WalkVoice(1);
    // One byte short of a voice, then no data at all with the right length. Both are refused at
    // the call, and the Count of 0 further down shows that nothing was queued either.
    EXPECT_FALSE(archive.Record(block.data(), 207, {}, "", 0));
    EXPECT_FALSE(archive.Record(nullptr, 208, {}, "", 0));
    archive.SetRecording(false);
    EXPECT_FALSE(archive.Recording());
    EXPECT_FALSE(archive.Record(block.data(), 208, {}, "", 0));
    archive.Flush();
    EXPECT_EQ(archive.Count(), 0);
    archive.SetRecording(true);
    EXPECT_TRUE(archive.Record(block.data(), 208, {}, "", 0));
    archive.Flush();
    EXPECT_EQ(archive.Count(), 1);
}

// Several threads record at once while another reads and marks: nothing is lost or doubled.
TEST_F(ArchiveTest, RecordsFromSeveralThreadsWhileReading) {
    Archive archive(File(), NoFeatures());
    ASSERT_TRUE(archive.Ok()) << archive.Error();
    // 4 threads times 300 make 1200 calls over 600 different voices. With the remainder by 600,
    // threads 0 and 2 both record voices 0 to 299, and threads 1 and 3 both record 300 to 599.
    constexpr int Threads = 4, PerThread = 300;
    // Written by the test's thread while the reader polls it, so it has to be atomic.
    std::atomic<bool> done{false};
    std::thread reader([&] {
        while (!done) {
            // The query asks for names or tags with "walk" in them, without the favourites or
            // hidden switches, and at most 20 rows. Marking those rows makes the reader write
            // while the writers do.
            for (const Voice& v : archive.Find({"walk", false, false, 20}))
                archive.SetMark(v.row, Mark::Favourite);
            archive.Count();
        }
    });
    std::vector<std::thread> writers;
    for (int t = 0; t < Threads; ++t)
        writers.emplace_back([&, t] {
            for (int i = 0; i < PerThread; ++i) {
                // Each voice twice, from two threads.
                const auto v = WalkVoice((t * PerThread + i) % (Threads * PerThread / 2));
                archive.Record(v.data(), v.size(), Made(VoiceOrigin::Random), "", 0);
                // Each writer flushes at i = 0, 100 and 200, so several threads wait for the queue
                // while others still fill it.
                if (i % 100 == 0)
                    archive.Flush();
            }
        });
    // The writers must be finished before the last Flush, otherwise voices could be queued after
    // it and be missing below. The reader goes on until that Flush is over.
    for (std::thread& w : writers)
        w.join();
    archive.Flush();
    done = true;
    reader.join();
    const auto rows = archive.Find({"", false, true});
    ASSERT_EQ(rows.size(), std::size_t(Threads * PerThread / 2));
    for (const Voice& v : rows)
        EXPECT_EQ(v.timesHeard, 2) << v.name;
}

// Rows written without their features (a session killed before the writer rendered them) get
// them in a later session.
TEST_F(ArchiveTest, FeaturesOfEarlierRowsComeLater) {
    {
        // The destructor writes the five rows without features, which leaves them for the next
        // Archive on the file.
        Archive archive(File(), NoFeatures());
        for (int i = 0; i < 5; ++i) {
            const auto v = WalkVoice(40 + i);
            archive.Record(v.data(), v.size(), {}, "", 0);
        }
    }
    // Default options, so this Archive computes features. It records nothing itself: the five rows
    // it finds are its only work.
    Archive archive(File());
    ASSERT_TRUE(archive.Ok()) << archive.Error();
    archive.WaitForFeatures();
    const auto rows = archive.Find({});
    ASSERT_EQ(rows.size(), 5u);
    for (const Voice& v : rows)
        EXPECT_TRUE(v.hasFeatures) << v.name;
}

TEST_F(ArchiveTest, NamesOfTheSameSound) {
    const auto base = WalkVoice(3);
    const auto other = WalkVoice(4);  // another sound
    Archive archive(File(), NoFeatures());
    ASSERT_TRUE(archive.Ok()) << archive.Error();
    std::int64_t when = 1000;
    // The four names share one sound, as the name does not count for it. The second "BELL" is the
    // same voice as the first and adds no row, so with "TUBA" there are 4 rows, not 5.
    for (const char* name : {"BELL", "GLASS", "BELL", "CHIME"}) {
        const auto v = Named(base, name);
        archive.Record(v.data(), 208, {}, "", 0, when += 10);
    }
    const auto unrelated = Named(other, "TUBA");
    archive.Record(unrelated.data(), 208, {}, "", 0, when += 10);
    archive.Flush();
    ASSERT_EQ(archive.Count(), 4);

    // Gives 0 if no voice has the name.
    const auto row = [&](const char* name) {
        for (const Voice& v : archive.Find({}))
            if (v.name == name)
                return v.row;
        return std::int64_t(0);
    };
    using Strings = std::vector<std::string>;
    // A voice's own name is left out, and the others come in the order they were first heard: BELL
    // at 1010, GLASS at 1020, CHIME at 1040. A row number that does not exist gives an empty list.
    EXPECT_EQ(archive.AlsoKnownAs(row("BELL")), (Strings{"GLASS", "CHIME"}));
    EXPECT_EQ(archive.AlsoKnownAs(row("GLASS")), (Strings{"BELL", "CHIME"}));
    EXPECT_EQ(archive.AlsoKnownAs(row("TUBA")), Strings{});
    EXPECT_EQ(archive.AlsoKnownAs(424242), Strings{});
}

// The History window's list: newest first, search by name or tag, favourites, hidden.
TEST_F(ArchiveTest, FindsByNameTagAndMark) {
    Archive archive(File(), NoFeatures());
    ASSERT_TRUE(archive.Ok()) << archive.Error();
    const char* names[] = {"BRASS 1", "Warm Pad", "50%_off", "BASS", "bright"};
    for (int i = 0; i < 5; ++i) {
        const auto v = Named(WalkVoice(i), names[i]);
        // The times 1000 to 1004 fix the order: newest first is the names array backwards.
        archive.Record(v.data(), 208, {}, "", 0, 1000 + i);
    }
    archive.Flush();
    std::map<std::string, std::int64_t> row;
    for (const Voice& v : archive.Find({}))
        row[v.name] = v.row;
    // Untidy on purpose: blanks around a tag, an empty one and a double. Reading them back further
    // down gives just "Warm" and "deep".
    ASSERT_TRUE(archive.SetTags(row["BASS"], {"deep", " Warm ", "", "deep"}));
    ASSERT_TRUE(archive.SetMark(row["Warm Pad"], Mark::Favourite));
    ASSERT_TRUE(archive.SetMark(row["BRASS 1"], Mark::Favourite));
    ASSERT_TRUE(archive.SetMark(row["bright"], Mark::Hidden));
    // Marks and tags for a row that does not exist are refused.
    EXPECT_FALSE(archive.SetMark(99999, Mark::Favourite));
    EXPECT_FALSE(archive.SetTags(99999, {"x"}));

    using Strings = std::vector<std::string>;
    struct Case {
        const char* what;
        Query query;
        Strings names;
    };
    // The fields of a query are the text, favourites only, hidden too, the limit and the offset.
    // In SQL's LIKE, "%_" unescaped would match every name that is not empty, so finding just
    // "50%_off" proves that both are taken as plain letters. Limit 2 with offset 2 gives the third
    // and fourth of the four visible voices; a limit of 0 is no limit, so offset 3 alone leaves
    // the last one.
    const Case cases[] = {
        {"everything but the hidden, newest first", {}, {"BASS", "50%_off", "Warm Pad", "BRASS 1"}},
        {"with the hidden",
         {"", false, true},
         {"bright", "BASS", "50%_off", "Warm Pad", "BRASS 1"}},
        {"part of a name, any case", {"ra"}, {"BRASS 1"}},
        {"a tag, any case", {"WARM"}, {"BASS", "Warm Pad"}},
        {"a tag's part", {"ee"}, {"BASS"}},
        {"% and _ are letters", {"%_"}, {"50%_off"}},
        {"_ alone is a letter", {"_"}, {"50%_off"}},
        {"nothing", {"zz"}, {}},
        {"favourites", {"", true}, {"Warm Pad", "BRASS 1"}},
        {"favourites by name", {"brass", true}, {"BRASS 1"}},
        {"hidden found only when asked", {"bri"}, {}},
        {"hidden found when asked", {"bri", false, true}, {"bright"}},
        {"limit", {"", false, false, 2}, {"BASS", "50%_off"}},
        {"the next page", {"", false, false, 2, 2}, {"Warm Pad", "BRASS 1"}},
        {"past the end", {"", false, false, 2, 4}, {}},
        {"offset alone", {"", false, false, 0, 3}, {"BRASS 1"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Names(archive.Find(c.query)), c.names) << c.what;

    const auto bass = archive.Get(row["BASS"]);
    ASSERT_TRUE(bass);
    EXPECT_EQ(bass->tags, (Strings{"Warm", "deep"}));
    EXPECT_EQ(bass->mark, Mark::None);
    // Taking the mark away brings a hidden voice back into the plain search, which gave nothing
    // for "bri" above.
    ASSERT_TRUE(archive.SetMark(row["bright"], Mark::None));
    EXPECT_EQ(Names(archive.Find({"bri"})), Strings{"bright"});
}

TEST_F(ArchiveTest, ClearEmptiesEverythingAndRecordsAgain) {
    Archive archive(File(), NoFeatures());
    ASSERT_TRUE(archive.Ok()) << archive.Error();
    std::int64_t lastRow = 0;
    for (int i = 0; i < 10; ++i) {
        const auto v = WalkVoice(i);
        archive.Record(v.data(), 208, {}, "", 0);
    }
    archive.Flush();
    // Remembers the highest row number before clearing, for the comparison at the end.
    for (const Voice& v : archive.Find({}))
        lastRow = std::max(lastRow, v.row);
    const auto queued = WalkVoice(50);
    archive.Record(queued.data(), 208, {}, "", 0);  // still queued: cleared too
    ASSERT_TRUE(archive.Clear());
    archive.Flush();
    EXPECT_EQ(archive.Count(), 0);
    // Voice 3 was among the first ten. Being heard once now shows that its old row and count are
    // gone.
    const auto v = WalkVoice(3);
    archive.Record(v.data(), 208, {}, "", 0);
    archive.Flush();
    const auto rows = archive.Find({});
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].timesHeard, 1);
    EXPECT_GT(rows[0].row, lastRow);  // a row number is never used twice
}

// Opening what cannot be an archive: the archive says why, records nothing and breaks nothing.
TEST_F(ArchiveTest, FileThatIsNoDatabaseIsLeftAsItIs) {
    // Long enough for SQLite to read a whole header from it, and the header is not that of a
    // database.
    const std::string garbage(5000, '\x5A');
    std::ofstream(File(), std::ios::binary) << garbage;
    {
        Archive archive(File());
        EXPECT_FALSE(archive.Ok());
        // The message must name the file as well as the reason.
        EXPECT_NE(archive.Error().find(File()), std::string::npos) << archive.Error();
        EXPECT_NE(archive.Error().find("not a database"), std::string::npos) << archive.Error();
        const auto v = WalkVoice(1);
        EXPECT_FALSE(archive.Record(v.data(), 208, {}, "", 0));
        // With nothing open, Flush must still return, and the reads must give empty results
        // instead of failing.
        archive.Flush();
        EXPECT_TRUE(archive.Find({}).empty());
        EXPECT_EQ(archive.Count(), 0);
        EXPECT_FALSE(archive.Clear());
    }
    std::ifstream in(File(), std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), garbage);
}

TEST_F(ArchiveTest, MissingFolderSaysWhy) {
    // SQLite creates a missing file but not missing folders, so the open fails.
    Archive archive((folder.path() / "no" / "such" / "archive.sqlite").string());
    EXPECT_FALSE(archive.Ok());
    EXPECT_NE(archive.Error().find("cannot be opened"), std::string::npos) << archive.Error();
}

// A read-only file or folder, as a user other than root meets it: the child process gives up
// root first where it has it. It reports by its exit code what it found.
TEST_F(ArchiveTest, ReadOnlyFileOrFolderIsNotRecordedInto) {
    {
        // Leaves one voice in the file, written by the destructor. No Archive is open in this
        // process when it forks below, so the child inherits no connection.
        Archive archive(File(), NoFeatures());
        const auto v = WalkVoice(1);
        archive.Record(v.data(), 208, {}, "", 0);
    }
    const fs::path readOnlyFolder = folder.path() / "shut";
    fs::create_directory(readOnlyFolder);
    // Once the child is another user it needs the right to pass through this folder. Without it,
    // both cases would fail for the wrong reason.
    fs::permissions(folder.path(), fs::perms(0755));
    fs::permissions(File(), fs::perms(0444));
    fs::permissions(readOnlyFolder, fs::perms(0555));

    struct Case {
        const char* what;
        std::string path;
        bool readable;  // what was in it can still be read
    };
    const Case cases[] = {
        {"read-only file", File(), true},
        {"new file in a read-only folder", (readOnlyFolder / "archive.sqlite").string(), false},
    };
    for (const Case& c : cases) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Root ignores permission bits, so the case would prove nothing as root. The group
            // goes first, since after setuid the process may no longer change it.
            if (getuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
                _exit(10);
            Archive archive(c.path, NoFeatures());
            const auto v = WalkVoice(2);
            int code = 0;
            if (archive.Ok())
                code |= 1;
            if (archive.Error().find("cannot be opened") == std::string::npos)
                code |= 2;
            if (archive.Record(v.data(), 208, {}, "", 0))
                code |= 4;
            // The read-only file still shows its one voice although Ok() is false; the new file
            // has none.
            if (archive.Count() != (c.readable ? 1 : 0))
                code |= 8;
            // Ends the child here, so that it does not return into gtest and run the remaining
            // tests a second time.
            _exit(code);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status)) << c.what;
        EXPECT_EQ(WEXITSTATUS(status), 0)
            << c.what << ": 1 opened, 2 no error text, 4 recorded, 8 wrong count, 10 no setuid";
    }
    // Writable again, the file must still hold just the voice from the start, so neither child
    // added one.
    fs::permissions(File(), fs::perms(0644));
    Archive archive(File(), NoFeatures());
    EXPECT_EQ(archive.Count(), 1);
}

TEST_F(ArchiveTest, NewerFileIsNotTouched) {
    {
        Archive archive(File(), NoFeatures());
        ASSERT_TRUE(archive.Ok());
    }
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(File().c_str(), &db), SQLITE_OK);
    // user_version is a number SQLite keeps in the file for the application's own use. 99 makes a
    // real archive look as if a later version had written it.
    ASSERT_EQ(sqlite3_exec(db, "PRAGMA user_version=99", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    Archive archive(File(), NoFeatures());
    EXPECT_FALSE(archive.Ok());
    EXPECT_NE(archive.Error().find("newer version"), std::string::npos) << archive.Error();
}

TEST(ArchivePath, FollowsXdgDataHomeElseHome) {
    TempFolder folder;
    const std::string root = folder.path().string();
    struct Case {
        const char* what;
        const char* xdg;  // nullptr: unset
        const char* home;
        std::string expected;
    };
    // The cases keep pointers into these strings, so both must live as long as the array.
    const std::string data = root + "/data", home = root + "/home";
    const Case cases[] = {
        {"XDG_DATA_HOME", data.c_str(), home.c_str(), data + "/mutara/archive.sqlite"},
        {"unset", nullptr, home.c_str(), home + "/.local/share/mutara/archive.sqlite"},
        {"empty", "", home.c_str(), home + "/.local/share/mutara/archive.sqlite"},
        {"relative", "data", home.c_str(), home + "/.local/share/mutara/archive.sqlite"},
        {"neither", nullptr, nullptr, ""},
    };
    const char* savedXdg = std::getenv("XDG_DATA_HOME");
    const char* savedHome = std::getenv("HOME");
    // Copied because setenv and unsetenv in the loop may make the pointers from getenv invalid.
    // Afterwards the pointers only tell whether a variable was set, so one that was empty is
    // restored as empty and not removed.
    const std::string keptXdg = savedXdg ? savedXdg : "", keptHome = savedHome ? savedHome : "";
    for (const Case& c : cases) {
        c.xdg ? setenv("XDG_DATA_HOME", c.xdg, 1) : unsetenv("XDG_DATA_HOME");
        c.home ? setenv("HOME", c.home, 1) : unsetenv("HOME");
        const std::string path = archive::DefaultArchivePath();
        EXPECT_EQ(path, c.expected) << c.what;
        if (!path.empty()) {
            // Nothing here creates the folders, so asking for the path must have done it.
            EXPECT_TRUE(fs::is_directory(fs::path(path).parent_path())) << c.what;
        }
    }
    savedXdg ? setenv("XDG_DATA_HOME", keptXdg.c_str(), 1) : unsetenv("XDG_DATA_HOME");
    savedHome ? setenv("HOME", keptHome.c_str(), 1) : unsetenv("HOME");
}

}  // namespace
