/*
 * Pins down the population file format from both sides. WriteToBytes and ReadFromBytes pass a
 * population through a temporary file, FileBuilder makes files by hand, and Breed fills a
 * population with living, killed and dead individuals. A file is a header and 32 records, which
 * tagged parts for the breeding options and the lineage may follow; RecordsEnd and Records find
 * the borders. A bad header or a cut record refuses the whole file and leaves the population as it
 * was, while a malformed part is ignored and a damaged voice is read but its individual made dead.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "genetics/population.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Four bytes of tag, two of length and eight of payload: version, flags, amount, four lock bytes
// and the lock source flag.
constexpr std::size_t PlainOptionsPart = 14;  // the options part without a lock source

Bytes WriteToBytes(const OPopulation& population) {
    std::FILE* f = std::tmpfile();
    EXPECT_NE(f, nullptr);
    EXPECT_TRUE(population.Write(f));
    Bytes bytes(static_cast<std::size_t>(std::ftell(f)));
    std::rewind(f);
    EXPECT_EQ(std::fread(bytes.data(), 1, bytes.size(), f), bytes.size());
    std::fclose(f);
    return bytes;
}

bool ReadFromBytes(OPopulation& population, const Bytes& bytes,
                   PopulationReadFault* fault = nullptr) {
    // fmemopen cannot open an empty buffer; a temporary file takes any length.
    std::FILE* f = std::tmpfile();
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::rewind(f);
    const bool ok = population.Read(f, fault);
    std::fclose(f);
    return ok;
}

// Appends a 16-bit value low byte first, the order of the words in the file: 208 (0x00D0) becomes
// D0 00.
void PutWord(Bytes& b, std::uint16_t v) {
    b.push_back(static_cast<std::uint8_t>(v & 0xFF));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}

// A well-formed voice block (the minimum voice, its checksums not made) told apart by the
// value of one data byte.
Bytes MarkedVoice(std::uint8_t mark) {
    Bytes voice = OChromosome().data;
    // Position 16 is the first data byte of message 1, right after its 16-byte header. Marks have
    // to stay below 0x80, or the voice would count as damaged.
    voice[16] = mark;
    return voice;
}

// A file built by hand, so the tests do not rely on Write to check Read.
struct FileBuilder {
    Bytes bytes;
    // The generation is not written here, because files before version 0.3 have none; callers add
    // it with Word right after the header.
    FileBuilder(const char* magic, std::uint8_t major, std::uint8_t minor,
                std::uint16_t voiceLength = 208)
        : bytes(magic, magic + 4) {
        bytes.push_back(major);
        bytes.push_back(minor);
        PutWord(bytes, voiceLength);
    }
    FileBuilder& Word(std::uint16_t v) {
        PutWord(bytes, v);
        return *this;
    }
    FileBuilder& Record(const std::string& name, std::uint16_t children, std::uint16_t flags,
                        const std::uint16_t* age, std::uint8_t voiceMark) {
        return Record(name, children, flags, age, MarkedVoice(voiceMark));
    }
    // Writes one record in file order: name with its NUL, children, flags, age and voice. A null
    // age leaves that word out, as in files before version 0.3. The name is not cut, so a test can
    // write one longer than a population keeps.
    FileBuilder& Record(const std::string& name, std::uint16_t children, std::uint16_t flags,
                        const std::uint16_t* age, const Bytes& voice) {
        bytes.insert(bytes.end(), name.begin(), name.end());
        bytes.push_back(0);
        Word(children).Word(flags);
        if (age)
            Word(*age);
        bytes.insert(bytes.end(), voice.begin(), voice.end());
        return *this;
    }
};

class PopulationFile : public ::testing::Test {
protected:
    void SetUp() override { SeedRandom(2024); }

    // A bred population with every kind of individual in it.
    static void Breed(OPopulation& p) {
        p.Evolve();
        // Eight individuals, 0, 4 and so on up to 28, are killed so that the next Evolve breeds
        // anew in their places. The lineage tests depend on number 4 being one of them.
        for (std::size_t i = 0; i < 32; i += 4)
            p.individuals[i].Kill();
        p.Evolve();
        p.individuals[1].Kill();                           // killed: flags 3
        p.individuals[2].Kill(), p.individuals[2].Kill();  // dead: flags 1
        p.individuals[3].SetName("A name of exactly thirty chars");
        p.individuals[5].SetName("");
        p.individuals[6].children = 0xABCD;
        p.individuals[7].age = 0x1234;
        p.generation = 0x0102;
    }
};

TEST_F(PopulationFile, RoundTripRestoresEveryIndividual) {
    OPopulation original;
    Breed(original);
    OPopulation loaded;
    ASSERT_TRUE(ReadFromBytes(loaded, WriteToBytes(original)));
    EXPECT_EQ(loaded.generation, original.generation);
    for (std::size_t i = 0; i < 32; ++i) {
        const OChromosome &a = original.individuals[i], &b = loaded.individuals[i];
        SCOPED_TRACE("individual " + std::to_string(i));
        EXPECT_STREQ(b.name, a.name);
        EXPECT_EQ(b.children, a.children);
        EXPECT_EQ(b.age, a.age);
        EXPECT_EQ(b.data, a.data);
        // Flags 3 come back as 1: an individual that was killed but still sendable when saved is
        // plainly dead after loading, so the killed state does not survive a round trip.
        EXPECT_EQ(b.flags, a.flags == 0 ? 0 : OChromosome::FlagDead);
    }
    EXPECT_STREQ(loaded.individuals[3].name, "A name of exactly thirty chars");
}

TEST_F(PopulationFile, WritesTheHeaderAndRecordsByteForByte) {
    OPopulation population;
    population.generation = 0x0201;
    // The order matters: SetData makes the individual alive, but it also clears children and age
    // and takes the name from the voice, so it has to come before the lines that set these.
    population.individuals[0].SetData(population.individuals[0].data.data());
    population.individuals[0].SetName("Bell");
    population.individuals[0].children = 0x0305;
    population.individuals[0].age = 0x0407;
    population.individuals[0].Kill();
    const Bytes bytes = WriteToBytes(population);

    const Bytes header = {0x4D, 0x54, 0x52, 0x41, 0x00, 0x03, 0xD0, 0x00, 0x01, 0x02};
    ASSERT_GE(bytes.size(), header.size() + 11);
    EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 10), header);
    // The name and its NUL, then children 0x0305, flags 3 and age 0x0407, each low byte first.
    // That is 5 + 6 = 11 bytes, so the voice starts at 10 + 11 = 21.
    const Bytes record = {'B', 'e', 'l', 'l', 0, 0x05, 0x03, 0x03, 0x00, 0x07, 0x04};
    EXPECT_EQ(Bytes(bytes.begin() + 10, bytes.begin() + 21), record);
    EXPECT_EQ(Bytes(bytes.begin() + 21, bytes.begin() + 21 + 208), population.individuals[0].data);
    // "Bell" costs four bytes over an empty name.
    EXPECT_EQ(bytes.size(), 6890u + 4u + PlainOptionsPart);
}

TEST_F(PopulationFile, SizesFollowTheNames) {
    OPopulation fresh;
    // The header takes 10 bytes and a record with an empty name 1 + 6 + 208 = 215, so the records
    // end at 10 + 32 * 215 = 6890.
    EXPECT_EQ(WriteToBytes(fresh).size(), 6890u + PlainOptionsPart);
    fresh.individuals[31].SetName(std::string(40, 'n').c_str());
    EXPECT_EQ(WriteToBytes(fresh).size(), 6890u + 30u + PlainOptionsPart);
}

TEST_F(PopulationFile, ReadsEveryVersionAndBothMagics) {
    struct Case {
        const char* magic;
        std::uint8_t major, minor;
        bool hasAges;
    };
    // Generation and ages exist from version 0.3 on. The major number counts before the minor, so
    // 1.0 has them although its minor is below 3, and versions above the written one are read in
    // the same layout.
    const Case cases[] = {
        {"MTRA", 0, 3, true},  {"MTRB", 0, 3, true},     {"MTRA", 0, 2, false},
        {"MTRA", 0, 0, false}, {"MTRB", 0, 2, false},    {"MTRA", 1, 0, true},
        {"MTRA", 0, 99, true}, {"MTRA", 255, 255, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.magic) + " " + std::to_string(c.major) + "." +
                     std::to_string(c.minor));
        FileBuilder file(c.magic, c.major, c.minor);
        if (c.hasAges)
            file.Word(42);
        const std::uint16_t age = 9;
        // The flags follow i % 3, so individuals 0, 1 and 2 are alive, dead and killed in the
        // file; the last two kinds both have to load as dead.
        for (int i = 0; i < 32; ++i)
            file.Record("Voice " + std::to_string(i), static_cast<std::uint16_t>(i),
                        i % 3 == 0 ? 0 : (i % 3 == 1 ? 1 : 3), c.hasAges ? &age : nullptr,
                        static_cast<std::uint8_t>(i));
        OPopulation population;
        ASSERT_TRUE(ReadFromBytes(population, file.bytes));
        EXPECT_EQ(population.generation, c.hasAges ? 42 : 0);
        for (std::size_t i = 0; i < 32; ++i) {
            const OChromosome& ind = population.individuals[i];
            EXPECT_EQ(std::string(ind.name), "Voice " + std::to_string(i));
            EXPECT_EQ(ind.children, i);
            EXPECT_EQ(ind.flags, i % 3 == 0 ? 0 : 1);
            EXPECT_EQ(ind.age, c.hasAges ? 9 : 0);
            EXPECT_EQ(ind.data, MarkedVoice(static_cast<std::uint8_t>(i)));
        }
    }
}

TEST_F(PopulationFile, AnOverlongNameKeepsThirtyCharacters) {
    const std::uint16_t age = 0;
    FileBuilder file("MTRA", 0, 3);
    file.Word(1);
    // The reader has to consume all 45 characters up to the NUL though it keeps 30; stopping at 30
    // would take the other 15 for the fields that follow.
    file.Record(std::string(45, 'L'), 7, 0, &age, 0x11);
    for (int i = 1; i < 32; ++i)
        file.Record("", 0, 1, &age, 0);
    OPopulation population;
    ASSERT_TRUE(ReadFromBytes(population, file.bytes));
    EXPECT_EQ(std::string(population.individuals[0].name), std::string(30, 'L'));
    EXPECT_EQ(population.individuals[0].children, 7);  // the record after the name is intact
    EXPECT_EQ(population.individuals[0].data, MarkedVoice(0x11));
}

// Where a version-3 file's records end: the options part, if any, starts there.
std::size_t RecordsEnd(const Bytes& file) {
    // A record is its name, one NUL, six bytes for children, flags and age, and the voice. Names
    // vary in length, so the end can only be found by walking all 32 records. This needs a version
    // with ages, and file.at throws if the file ends inside a name.
    std::size_t at = 10;  // after the header
    for (std::size_t i = 0; i < 32; ++i) {
        while (file.at(at) != 0)
            ++at;
        at += 1 + 6 + 208;
    }
    EXPECT_LE(at, file.size());
    return at;
}

// The records of a file: each individual's bytes from its name to the end of its voice.
std::vector<Bytes> Records(const Bytes& file) {
    std::vector<Bytes> records;
    std::size_t at = 10;  // after the header of a version-3 file
    for (std::size_t i = 0; i < 32; ++i) {
        std::size_t end = at;
        while (file.at(end) != 0)
            ++end;
        end += 1 + 6 + 208;
        records.emplace_back(file.begin() + static_cast<long>(at),
                             file.begin() + static_cast<long>(end));
        at = end;
    }
    EXPECT_EQ(at, RecordsEnd(file));
    return records;
}

TEST_F(PopulationFile, RefusesMalformedFilesAndKeepsThePopulation) {
    OPopulation good;
    Breed(good);
    // The records alone: a file cut short anywhere in them is refused.
    Bytes valid = WriteToBytes(good);
    valid.resize(RecordsEnd(valid));

    struct Case {
        const char* what;
        Bytes bytes;
    };
    // 0xD000 is 208 with its two bytes swapped, so the last case also catches a length compared in
    // the wrong byte order.
    std::vector<Case> cases = {
        {"empty", {}},
        {"wrong magic", FileBuilder("MTRC", 0, 3).bytes},
        {"lower-case magic", FileBuilder("mtra", 0, 3).bytes},
        {"voice length 207", FileBuilder("MTRA", 0, 3, 207).bytes},
        {"voice length 0", FileBuilder("MTRA", 0, 3, 0).bytes},
        {"voice length 0xD000", FileBuilder("MTRA", 0, 3, 0xD000).bytes},
    };
    Bytes wrongMagic = valid;
    wrongMagic[3] = 'Z';
    cases.push_back({"valid body, wrong magic", wrongMagic});
    Bytes noNulAtEnd(valid.begin(), valid.begin() + 10);
    noNulAtEnd.insert(noNulAtEnd.end(), 100, 'x');  // a name that never ends
    cases.push_back({"name without end", noNulAtEnd});
    // Every prefix of a valid file is a file that ends too early.
    for (std::size_t n = 1; n < valid.size(); n += (n < 300 ? 1 : 97))
        cases.push_back({"truncated", Bytes(valid.begin(), valid.begin() + static_cast<long>(n))});
    // The steps of 97 above may jump over the longest prefix, so it is added by hand. The first
    // 299 prefixes go byte by byte and cover the header and the whole first record, which ends at
    // 255 at the latest.
    cases.push_back({"last byte missing", Bytes(valid.begin(), valid.end() - 1)});

    for (const Case& c : cases) {
        OPopulation population;
        // The name set here, generation 0 and the dead flags are the state to find again
        // afterwards. The longer cut files hold generation 0x0102 and complete records, so a
        // reader that filled the population as it went would be noticed.
        population.individuals[0].SetName("untouched");
        EXPECT_FALSE(ReadFromBytes(population, c.bytes)) << c.what << ", " << c.bytes.size();
        EXPECT_EQ(population.generation, 0) << c.what;
        EXPECT_STREQ(population.individuals[0].name, "untouched") << c.what;
        for (const OChromosome& ind : population.individuals)
            EXPECT_EQ(ind.flags, OChromosome::FlagDead) << c.what;
    }
}

TEST_F(PopulationFile, ReadsAFileWithDamagedVoicesAndKeepsTheirBytes) {
    // One voice with its changed bytes and the report expected for it. Messages count from 1 and
    // start at positions 0, 38, 66 and 107, and the offset counts from the start of the message:
    // position 150 is message 4, offset 150 - 107 = 43, and position 65 is message 2, offset 27.
    // Of several bad bytes in a voice only the first is reported.
    struct Damage {
        std::size_t individual;
        std::vector<std::pair<std::size_t, std::uint8_t>> bytes;  // position in the voice, value
        VoiceFault fault;
        std::uint16_t message, offset;
    };
    // clang-format off
    const Damage damages[] = {
        {0,  {{69, 0x7D}},                                           VoiceFault::Header,  3, 3},
        {2,  {{20, 0x80}},                                           VoiceFault::NotData, 1, 20},
        {5,  {{150, 0xFF}, {151, 0xFF}, {152, 0xFF}, {153, 0xFF}},   VoiceFault::NotData, 4, 43},
        {8,  {{192, 0xE4}},                                          VoiceFault::NotData, 4, 85},
        {31, {{65, 0x00}},                                           VoiceFault::End,     2, 27},
    };
    // clang-format on
    const std::uint16_t age = 3;
    FileBuilder file("MTRA", 0, 3);
    file.Word(4);
    for (std::size_t i = 0; i < 32; ++i) {
        Bytes voice = MarkedVoice(static_cast<std::uint8_t>(i));
        for (const Damage& d : damages) {
            if (d.individual == i) {
                for (const auto& [at, value] : d.bytes)
                    voice[at] = value;
            }
        }
        // Individual 2 was dead in the file already, the other damaged ones alive.
        file.Record(i == 8 ? "Gl\xE4ss" : "Voice " + std::to_string(i),
                    static_cast<std::uint16_t>(i), i == 2 ? 1 : 0, &age, voice);
    }

    OPopulation population;
    PopulationReadFault fault;
    // Damage does not refuse a file: Read returns true with cause None and lists the voices in
    // fault.damaged, in the order of the individuals.
    ASSERT_TRUE(ReadFromBytes(population, file.bytes, &fault));
    EXPECT_EQ(fault.cause, PopulationReadFault::Cause::None);
    EXPECT_EQ(population.generation, 4);
    ASSERT_EQ(fault.damaged.size(), std::size(damages));
    for (std::size_t k = 0; k < std::size(damages); ++k) {
        const Damage& d = damages[k];
        const DamagedVoice& found = fault.damaged[k];
        SCOPED_TRACE("damaged individual " + std::to_string(d.individual));
        EXPECT_EQ(found.individual, d.individual);
        EXPECT_EQ(found.name,
                  d.individual == 8 ? "Gl\xE4ss" : "Voice " + std::to_string(d.individual));
        EXPECT_EQ(found.voice.fault, d.fault);
        EXPECT_EQ(found.voice.message, d.message);
        EXPECT_EQ(found.voice.offset, d.offset);
        const OChromosome& individual = population.individuals[d.individual];
        // A damaged voice must not be sent, so its individual is dead whatever its flags in the
        // file said; children and age stay as read.
        EXPECT_TRUE(individual.IsDead());
        EXPECT_FALSE(individual.IsSendable());
        EXPECT_EQ(individual.flags, OChromosome::FlagDead);
        EXPECT_EQ(individual.children, d.individual);
        EXPECT_EQ(individual.age, 3);
    }

    // Every record but the flags of the damaged ones that were alive is written back byte for
    // byte: the 27 good voices, and each damaged voice unchanged.
    const std::vector<Bytes> before = Records(file.bytes);
    const Bytes written = WriteToBytes(population);
    const std::vector<Bytes> after = Records(written);
    // No individual of this file has a lineage, so no lineage part is written and the plain
    // options part ends the file.
    EXPECT_EQ(RecordsEnd(written) + PlainOptionsPart, written.size());
    EXPECT_EQ(Bytes(written.begin(), written.begin() + 10),
              Bytes(file.bytes.begin(), file.bytes.begin() + 10));
    for (std::size_t i = 0; i < 32; ++i) {
        SCOPED_TRACE("individual " + std::to_string(i));
        const bool damaged = std::any_of(std::begin(damages), std::end(damages),
                                         [i](const Damage& d) { return d.individual == i; });
        Bytes expected = before[i];
        if (damaged) {
            // The flags stand before the two bytes of age and the voice. For Voice 0 the record
            // has 7 + 1 + 6 + 208 = 222 bytes, and 222 - 212 = 10 skips the name, its NUL and the
            // children.
            const std::size_t flags = expected.size() - 208 - 4;
            expected[flags] = OChromosome::FlagDead, expected[flags + 1] = 0;
        }
        EXPECT_EQ(after[i], expected);
        EXPECT_EQ(Bytes(after[i].end() - 208, after[i].end()),
                  Bytes(before[i].end() - 208, before[i].end()));
    }

    // Read once more, the file written is the same population, byte for byte.
    OPopulation again;
    PopulationReadFault faultAgain;
    ASSERT_TRUE(ReadFromBytes(again, written, &faultAgain));
    // The voices are reported again although their individuals are dead by now: the check goes by
    // the bytes, not by the flags.
    EXPECT_EQ(faultAgain.damaged.size(), std::size(damages));
    EXPECT_EQ(WriteToBytes(again), written);
}

TEST_F(PopulationFile, AGoodFileHasNoDamagedVoice) {
    OPopulation good;
    Breed(good);
    OPopulation population;
    PopulationReadFault fault;
    fault.damaged.push_back({});  // left from an earlier read
    ASSERT_TRUE(ReadFromBytes(population, WriteToBytes(good), &fault));
    EXPECT_TRUE(fault.damaged.empty());
}

TEST_F(PopulationFile, ARefusedFileListsNoDamagedVoice) {
    // A file cut off after a damaged voice: refused as truncated, the damage not reported.
    FileBuilder file("MTRA", 0, 3);
    file.Word(1);
    const std::uint16_t age = 0;
    Bytes voice = MarkedVoice(1);
    voice[20] = 0x80;
    file.Record("Voice", 0, 0, &age, voice);
    PopulationReadFault fault;
    OPopulation population;
    // One complete record is there, but 31 are missing. Since nothing of a refused file reaches
    // the population, a list of damaged individuals would point at ones that were never loaded.
    EXPECT_FALSE(ReadFromBytes(population, file.bytes, &fault));
    EXPECT_EQ(fault.cause, PopulationReadFault::Cause::Truncated);
    EXPECT_TRUE(fault.damaged.empty());
    EXPECT_FALSE(ReadFromBytes(population, FileBuilder("MTRA", 0, 3, 207).bytes, &fault));
    EXPECT_TRUE(fault.damaged.empty());
}

TEST_F(PopulationFile, EachRefusalSaysItsCause) {
    using Cause = PopulationReadFault::Cause;
    OPopulation good;
    Breed(good);
    const Bytes valid = WriteToBytes(good);
    // This copy ends with the last record, so taking one byte off it cuts a record, while taking
    // one byte off valid only touches a part after the records.
    const Bytes records(valid.begin(), valid.begin() + static_cast<long>(RecordsEnd(valid)));
    FileBuilder damaged("MTRA", 0, 3);
    damaged.Word(1);
    const std::uint16_t age = 0;
    for (std::uint8_t i = 0; i < 32; ++i) {
        Bytes voice = MarkedVoice(i);
        if (i == 0)
            voice[20] = 0x80;  // a status byte inside the first voice
        damaged.Record("Voice", 0, 0, &age, voice);
    }

    struct Case {
        const char* what;
        Bytes bytes;
        Cause cause;
        std::uint16_t voiceLength;
    };
    // The magic decides first: fewer than four bytes, or other letters, are no population file,
    // and once the magic is complete an early end counts as truncated. A wrong voice length is
    // refused before the generation is read, since those files end right after the length, and the
    // value found is passed on in voiceLength.
    const Case cases[] = {
        {"empty", {}, Cause::NotPopulationFile, 0},
        {"three bytes of the magic", Bytes(valid.begin(), valid.begin() + 3),
         Cause::NotPopulationFile, 0},
        {"another magic", FileBuilder("MTRC", 0, 3).bytes, Cause::NotPopulationFile, 0},
        {"the magic alone", Bytes(valid.begin(), valid.begin() + 4), Cause::Truncated, 0},
        {"half the voice length", Bytes(valid.begin(), valid.begin() + 7), Cause::Truncated, 0},
        {"voice length 207", FileBuilder("MTRA", 0, 3, 207).bytes, Cause::VoiceLength, 207},
        {"voice length 0xD000, MTRB", FileBuilder("MTRB", 0, 2, 0xD000).bytes, Cause::VoiceLength,
         0xD000},
        {"the header alone", Bytes(valid.begin(), valid.begin() + 8), Cause::Truncated, 0},
        {"last byte of the records missing", Bytes(records.begin(), records.end() - 1),
         Cause::Truncated, 0},
        {"the options part cut short", Bytes(valid.begin(), valid.end() - 1), Cause::None, 0},
        {"a damaged voice is read", damaged.bytes, Cause::None, 0},
        {"a good file", valid, Cause::None, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OPopulation population;
        PopulationReadFault fault;
        EXPECT_EQ(ReadFromBytes(population, c.bytes, &fault), c.cause == Cause::None);
        EXPECT_EQ(fault.cause, c.cause);
        EXPECT_EQ(fault.voiceLength, c.voiceLength);
        EXPECT_EQ(fault.damaged.size(), c.bytes == damaged.bytes ? 1u : 0u);
    }
}

TEST_F(PopulationFile, BytesAfterTheLastRecordAreNotRead) {
    OPopulation original;
    Breed(original);
    Bytes bytes = WriteToBytes(original);
    // Three bytes cannot hold even the six of a tag and a length, so they form no part, and the
    // read still succeeds.
    bytes.insert(bytes.end(), {1, 2, 3});
    OPopulation loaded;
    EXPECT_TRUE(ReadFromBytes(loaded, bytes));
    EXPECT_EQ(loaded.generation, original.generation);
}

TEST_F(PopulationFile, AFailedWriteIsReported) {
    std::FILE* full = std::fopen("/dev/full", "wb");
    if (!full)
        GTEST_SKIP() << "no /dev/full on this machine";
    OPopulation population;
    // This device fails every write for lack of space. Stdio buffers its output, so the error may
    // appear only when the buffer is emptied; Write has to notice it before it returns.
    EXPECT_FALSE(population.Write(full));
    std::fclose(full);
}

}  // namespace

namespace {

// Options unlike the defaults in every field, with a lock source.
BreedingOptions SomeOptions(const OPopulation& bred) {
    // With a lock source the writer adds that voice and its name to the part. A bred voice serves
    // here because the reader drops the part if a locked value is out of its range.
    BreedingOptions options;
    options.audibleVoices = true;
    options.inTune = true;
    options.mutationAmount = 37;
    options.locks.set(voice_parts::OperatorPartIndex(1, voice_parts::Frequency));  // bit 0
    options.locks.set(voice_parts::Algorithm);                                     // bit 16
    options.locks.set(voice_parts::Name);                                          // bit 20
    options.lockSource = bred.individuals[4].data;
    options.lockName = "Bell";
    return options;
}

// A recognisable option set that no file in these tests holds.
BreedingOptions CallersOptions() {
    // Loading into a population that starts with these tells options left alone from options reset
    // to the defaults.
    BreedingOptions options;
    options.mutationAmount = 3;
    options.locks.set(voice_parts::Lfo);
    return options;
}

TEST_F(PopulationFile, WritesTheOptionsPartAfterTheRecords) {
    OPopulation population;
    Breed(population);
    const Bytes off = WriteToBytes(population);
    // The part is written even with everything off, so that loading such a file also turns off the
    // options of the population it is loaded into.
    const Bytes plain = {'M', 'T', 'R', 'O', 8, 0, 1, 0, 100, 0, 0, 0, 0, 0};
    // The bred voices' lineage part follows the options part.
    auto optionsPart = [](const Bytes& file, std::size_t length) {
        const auto at = file.begin() + static_cast<long>(RecordsEnd(file));
        return Bytes(at, at + static_cast<long>(length));
    };
    EXPECT_EQ(optionsPart(off, plain.size()), plain);

    population.options = SomeOptions(population);
    const Bytes on = WriteToBytes(population);
    // The length is 8 fixed bytes + 208 of voice + 1 + 4 for the name = 221. Both switches
    // together give flags 3. Locks 0, 16 and 20 make 0x00110001, stored low byte first as 01 00 11
    // 00, and the final 1 says that a lock source follows.
    const std::uint8_t head[] = {'M', 'T', 'R', 'O', 221, 0, 1, 3, 37, 0x01, 0x00, 0x11, 0x00, 1};
    const std::uint8_t name[] = {4, 'B', 'e', 'l', 'l'};
    Bytes part(std::begin(head), std::end(head));
    part.reserve(sizeof head + VoiceLength() + sizeof name);
    part.insert(part.end(), population.individuals[4].data.begin(),
                population.individuals[4].data.end());
    part.insert(part.end(), std::begin(name), std::end(name));
    EXPECT_EQ(optionsPart(on, part.size()), part);
    // The records are the same either way.
    EXPECT_EQ(Bytes(on.begin(), on.begin() + static_cast<long>(RecordsEnd(on))),
              Bytes(off.begin(), off.begin() + static_cast<long>(RecordsEnd(off))));
}

TEST_F(PopulationFile, OptionsAndLocksRoundTrip) {
    OPopulation original;
    Breed(original);
    for (const BreedingOptions& options : {SomeOptions(original), BreedingOptions::Off()}) {
        original.options = options;
        OPopulation loaded;
        loaded.options = CallersOptions();
        ASSERT_TRUE(ReadFromBytes(loaded, WriteToBytes(original)));
        EXPECT_EQ(loaded.options, options);
    }
}

TEST_F(PopulationFile, TheRecordsReadTheSameWithOrWithoutTheOptionsPart) {
    OPopulation original;
    Breed(original);
    original.options = SomeOptions(original);
    const Bytes with = WriteToBytes(original);
    const Bytes without(with.begin(), with.begin() + static_cast<long>(RecordsEnd(with)));

    OPopulation a, b;
    b.options = CallersOptions();
    ASSERT_TRUE(ReadFromBytes(a, with));
    ASSERT_TRUE(ReadFromBytes(b, without));
    EXPECT_EQ(a.generation, b.generation);
    for (std::size_t i = 0; i < 32; ++i) {
        SCOPED_TRACE("individual " + std::to_string(i));
        const OChromosome &x = a.individuals[i], &y = b.individuals[i];
        EXPECT_STREQ(x.name, y.name);
        EXPECT_EQ(x.children, y.children);
        EXPECT_EQ(x.age, y.age);
        EXPECT_EQ(x.flags, y.flags);
        EXPECT_EQ(x.data, y.data);
    }
    EXPECT_EQ(b.options, CallersOptions());  // no part: the caller's options stay
}

TEST_F(PopulationFile, AMalformedOptionsPartIsIgnoredAndTheRecordsRead) {
    OPopulation original;
    Breed(original);
    original.options = SomeOptions(original);
    const Bytes valid = WriteToBytes(original);
    const std::size_t part = RecordsEnd(valid);
    // Tag and length take 6 bytes and the fixed fields 8, so the voice starts 14 bytes into the
    // part; the byte with the name's length follows 208 bytes later.
    const std::size_t payload = part + 6, source = payload + 8, name = source + 208;

    struct Case {
        const char* what;
        std::size_t at;  // a byte to change, or the length to cut to with `cut`
        std::uint8_t value;
        bool cut;
    };
    // The fields fill exactly 221 bytes, so a length of 222 or 220 drops the part even though its
    // bytes are there. The byte at payload + 5 holds locks 16 to 23, so 0x20 sets lock 21, one
    // above Name. Flags 7 adds a third bit to the two in use.
    const Case cases[] = {
        {"another tag", part + 3, 'X', false},
        {"the tag cut short", part + 2, 0, true},
        {"the length cut short", part + 5, 0, true},
        {"the payload cut short", payload + 100, 0, true},
        {"the name cut short", name + 4, 0, true},
        {"a length past the end", part + 4, 222, false},
        {"a length short of the name", part + 4, 220, false},
        {"a length short of the fixed fields", part + 4, 7, false},
        {"version 0", payload, 0, false},
        {"version 2", payload, 2, false},
        {"an unknown flag", payload + 1, 7, false},
        {"amount 0", payload + 2, 0, false},
        {"amount 101", payload + 2, 101, false},
        {"a lock past the last part", payload + 5, 0x20, false},
        {"lock source flag 2", payload + 7, 2, false},
        {"a locked value out of its range", source + 165, 8, false},
        {"a name of 31 characters", name, 31, false},
        {"a NUL in the name", name + 2, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes bytes = valid;
        if (c.cut)
            bytes.resize(c.at);
        else
            bytes[c.at] = c.value;
        OPopulation loaded;
        loaded.options = CallersOptions();
        ASSERT_TRUE(ReadFromBytes(loaded, bytes));
        // A part is taken whole or not at all: if fields were stored before a later one proved
        // bad, the caller's options would be partly changed and this would fail.
        EXPECT_EQ(loaded.options, CallersOptions());
        EXPECT_EQ(loaded.generation, original.generation);
        EXPECT_EQ(loaded.individuals[4].data, original.individuals[4].data);
        EXPECT_STREQ(loaded.individuals[3].name, original.individuals[3].name);
    }
}

}  // namespace

namespace {

// The lineage part's golden bytes: one individual of each kind of lineage, the others unknown.
TEST_F(PopulationFile, WritesTheLineagePartAfterTheOptionsPart) {
    OPopulation population;
    population.individuals[0].lineage = {
        VoiceOrigin::Crossover, 0x0203, {0x1122334455667788ull, "Bell"}, {0x01, "Org"}};
    population.individuals[1].lineage = {VoiceOrigin::Clone, 7, {0xFF, ""}, {}};
    population.individuals[31].lineage = {VoiceOrigin::Edit, 1, {0x02, "A"}, {}};
    const Bytes file = WriteToBytes(population);
    // The population is new and its options are off, so the options part is the short one and the
    // lineage part starts right after its 14 bytes.
    const std::size_t at = RecordsEnd(file) + PlainOptionsPart;
    ASSERT_LE(at, file.size());

    Bytes expected = {'M', 'T', 'R', 'L'};
    // One version byte, then for each of the 32 individuals origin 1 + generation 2 + two parents
    // of id 8 and name length 1 = 21 bytes, then the characters of Bell, Org and A: 681 in all.
    const std::size_t payload = 1 + 32 * 21 + 4 + 3 + 1;
    PutWord(expected, static_cast<std::uint16_t>(payload));
    expected.push_back(1);  // version
    // Appends one individual as the file holds it. Both parents have to be given, a missing one as
    // id 0 with an empty name, because an entry has two places whatever its origin.
    auto entry = [&](std::uint8_t origin, std::uint16_t generation,
                     std::initializer_list<std::pair<std::uint64_t, std::string>> parents) {
        expected.push_back(origin);
        PutWord(expected, generation);
        // Ids go low byte first: 0x1122334455667788 starts with 88 and ends with 11.
        for (const auto& [id, name] : parents) {
            for (int shift = 0; shift < 64; shift += 8)
                expected.push_back(static_cast<std::uint8_t>(id >> shift));
            expected.push_back(static_cast<std::uint8_t>(name.size()));
            expected.insert(expected.end(), name.begin(), name.end());
        }
    };
    // Origins are stored as numbers, so their values in VoiceOrigin are part of the file format:
    // Crossover is 3, Clone 2, Unknown 0 and Edit 6.
    entry(3, 0x0203, {{0x1122334455667788ull, "Bell"}, {0x01, "Org"}});
    entry(2, 7, {{0xFF, ""}, {0, ""}});
    for (int i = 2; i < 31; ++i)
        entry(0, 0, {{0, ""}, {0, ""}});
    entry(6, 1, {{0x02, "A"}, {0, ""}});
    EXPECT_EQ(Bytes(file.begin() + static_cast<long>(at), file.end()), expected);
    EXPECT_EQ(expected.size(), 679u + 4u + 3u + 1u);  // as the header comment counts it

    // A population with no lineage known writes no part at all.
    population.individuals[0].Reset(), population.individuals[1].Reset();
    population.individuals[31].Reset();
    EXPECT_EQ(WriteToBytes(population).size(), 6890u + PlainOptionsPart);
}

TEST_F(PopulationFile, LineageRoundTripsWithTheCrossoverParents) {
    OPopulation original;
    Breed(original);
    original.options = SomeOptions(original);
    const OChromosome& child = original.individuals[4];  // killed and bred anew by Breed
    // Guards the test itself: without a child of two known parents, the comparison below could
    // succeed on empty lineages.
    ASSERT_EQ(child.lineage.origin, VoiceOrigin::Crossover);
    ASSERT_NE(child.lineage.a.id, 0u);
    ASSERT_NE(child.lineage.b.id, 0u);
    ASSERT_FALSE(child.lineage.a.name.empty());

    OPopulation loaded;
    ASSERT_TRUE(ReadFromBytes(loaded, WriteToBytes(original)));
    for (std::size_t i = 0; i < 32; ++i)
        EXPECT_EQ(loaded.individuals[i].lineage, original.individuals[i].lineage) << i;
    EXPECT_EQ(loaded.options, original.options);  // the part after it changes nothing there
}

TEST_F(PopulationFile, AFileWithoutTheLineagePartReadsAsUnknown) {
    OPopulation original;
    Breed(original);
    const Bytes with = WriteToBytes(original);
    struct Case {
        const char* what;
        std::size_t end;  // where the file is cut
    };
    const Case cases[] = {
        {"records only", RecordsEnd(with)},
        {"records and options", RecordsEnd(with) + PlainOptionsPart},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OPopulation loaded;
        // Unlike the caller's options, an old lineage does not survive a read: it described a
        // voice that the file has replaced, so it has to be gone.
        loaded.individuals[4].lineage = {VoiceOrigin::Edit, 9, {}, {}};
        ASSERT_TRUE(
            ReadFromBytes(loaded, Bytes(with.begin(), with.begin() + static_cast<long>(c.end))));
        for (const OChromosome& individual : loaded.individuals)
            EXPECT_EQ(individual.lineage, Lineage{});
        EXPECT_EQ(loaded.individuals[4].data, original.individuals[4].data);
    }
}

TEST_F(PopulationFile, TheLineagePartMayComeFirstAndUnknownPartsAreSkipped) {
    OPopulation original;
    Breed(original);
    original.options = SomeOptions(original);
    const Bytes file = WriteToBytes(original);
    const std::size_t records = RecordsEnd(file);
    const std::size_t options = records + 6 + 221;  // the options part with its lock source
    Bytes reordered(file.begin(), file.begin() + static_cast<long>(records));
    // A part with a tag the reader does not know; its length of 2 is what lets the reader step
    // over the payload to the next tag.
    const Bytes unknown = {'X', 'Y', 'Z', 'W', 2, 0, 0xAA, 0xBB};
    reordered.insert(reordered.end(), unknown.begin(), unknown.end());
    reordered.insert(reordered.end(), file.begin() + static_cast<long>(options), file.end());
    reordered.insert(reordered.end(), file.begin() + static_cast<long>(records),
                     file.begin() + static_cast<long>(options));

    OPopulation loaded;
    ASSERT_TRUE(ReadFromBytes(loaded, reordered));
    EXPECT_EQ(loaded.options, original.options);
    EXPECT_EQ(loaded.individuals[4].lineage, original.individuals[4].lineage);
}

TEST_F(PopulationFile, AMalformedLineagePartIsIgnoredAndTheRestRead) {
    OPopulation original;
    Breed(original);
    const Bytes valid = WriteToBytes(original);
    const std::size_t part = RecordsEnd(valid) + PlainOptionsPart;
    // Counted from first, the origin is at 0, the generation at 1, the first parent's id at 3 and
    // the length of its name at 3 + 8 = 11.
    const std::size_t payload = part + 6, first = payload + 1;
    ASSERT_EQ(valid[first], static_cast<std::uint8_t>(original.individuals[0].lineage.origin));

    struct Case {
        const char* what;
        std::size_t at;  // a byte to change, or the length to cut to with `cut`
        std::uint8_t value;
        bool cut;
    };
    // The lineage part is the last in the file, so one more byte of length runs past the end, and
    // one less leaves the last entry incomplete. A name length of 30 is allowed in itself; here it
    // moves the entries behind it out of place, so the payload no longer adds up.
    const Case cases[] = {
        {"the payload cut short", valid.size() - 1, 0, true},
        {"the length past the end", part + 4, static_cast<std::uint8_t>(valid[part + 4] + 1),
         false},
        {"a length short of the entries", part + 4, static_cast<std::uint8_t>(valid[part + 4] - 1),
         false},
        {"version 0", payload, 0, false},
        {"version 2", payload, 2, false},
        {"origin 8", first, 8, false},
        {"a parent name of 31 characters", first + 3 + 8, 31, false},
        {"a parent name longer than the payload", first + 3 + 8, 30, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes bytes = valid;
        if (c.cut)
            bytes.resize(c.at);
        else
            bytes[c.at] = c.value;
        OPopulation loaded;
        ASSERT_TRUE(ReadFromBytes(loaded, bytes));
        // One bad entry drops the lineage of all 32 individuals, also where their own entries are
        // well formed.
        for (const OChromosome& individual : loaded.individuals)
            EXPECT_EQ(individual.lineage, Lineage{});
        EXPECT_EQ(loaded.options, original.options);
        EXPECT_EQ(loaded.generation, original.generation);
        EXPECT_EQ(loaded.individuals[4].data, original.individuals[4].data);
    }
}

}  // namespace
