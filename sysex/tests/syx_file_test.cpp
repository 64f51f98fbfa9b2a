// .syx files: the bank and voice checksums, the round trips, lenient reading and every refusal.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

#include "genetics/population.h"
#include "genetics/voice.h"
#include "sysex/packed_voice.h"
#include "sysex/syx_file.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Takes `a` by value and appends to that copy, so a chain of + lays messages end to end from left
// to right and leaves the named operands as they were.
Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Covers `from` up to but not including `to`. The outer modulo matters when the sum is a multiple
// of 128: 10368 would otherwise give 128, which is no 7-bit value, and gives 0. A sum of 10369
// gives 127. The tests use this as their own arithmetic, apart from the code they check.
std::uint8_t MinusSum(const Bytes& bytes, std::size_t from, std::size_t to) {
    unsigned sum = 0;
    for (std::size_t i = from; i < to; ++i)
        sum += bytes[i];
    return static_cast<std::uint8_t>((128 - sum % 128) % 128);
}

// A voice message built by hand: header, identifier (messages 1-3), `data`, checksum, F7.
Bytes VoiceMessage(int part, const Bytes& data, std::uint8_t device = 0) {
    static const char* identifiers[] = {"LM  8073AE", "LM  8023AE", "LM  8976AE"};
    // Only message 4 has the format byte 03 and no identifier; the other three share 7E and are
    // told apart by their identifiers.
    Bytes m = {0xF0, 0x43, device, static_cast<std::uint8_t>(part == 4 ? 0x03 : 0x7E)};
    Bytes covered;
    if (part != 4)
        covered.assign(identifiers[part - 1], identifiers[part - 1] + 10);
    covered = covered + data;
    // The count is sent as two 7-bit halves and includes the identifier: message 1 has 10 + 20 =
    // 30 bytes, sent as 00 1E, and message 4 has 93, sent as 00 5D.
    m.push_back(static_cast<std::uint8_t>(covered.size() >> 7));
    m.push_back(static_cast<std::uint8_t>(covered.size() & 0x7F));
    m = m + covered;
    // Only `covered` is summed, so the device byte and the count can differ without changing the
    // checksum.
    m.push_back(MinusSum(covered, 0, covered.size()));
    m.push_back(0xF7);
    return m;
}

// Message 4's 93 data bytes: RR 1 (the minimum), operator values from `seed`, the name.
Bytes Message4Data(std::uint8_t seed, const char* name) {
    // Index i here is position 113 + i of the voice block. The four operators take 13 bytes each,
    // so algorithm at 52 lands at 165 and the name at 77 lands at 190. `name` must have at least
    // ten characters, so callers pad short ones with spaces.
    Bytes data(93, 0);
    for (int k = 0; k < 4; ++k) {
        data[13 * k + 0] = static_cast<std::uint8_t>((seed + k) % 32);  // AR
        // Keeps RR within 1 to 15 for any seed, so no clamping disturbs the tests: seed 4 gives RR
        // 5.
        data[13 * k + 3] = 1 + (seed % 15);                             // RR
        data[13 * k + 10] = static_cast<std::uint8_t>(seed % 100);      // OUT
    }
    data[52] = seed % 8;  // algorithm
    for (int i = 0; i < 10; ++i)
        data[77 + i] = static_cast<std::uint8_t>(name[i]);
    return data;
}

// The messages are 38, 28, 41 and 101 bytes long and start at 0, 38, 66 and 107, the same places
// as in a 208-byte voice block. Tests can therefore use block positions as file offsets. The three
// marked values land at 16, 56 and 102, one in each optional message, to show that each was read.
Bytes FullVoice(std::uint8_t seed, const char* name, std::uint8_t device = 0) {
    Bytes m1(20, 0), m2(10, 0), m3(23, 0);
    m1[0] = 5;   // effect select
    m2[2] = 61;  // AT pitch bias
    m3[20] = 3;  // reverb
    return VoiceMessage(1, m1, device) + VoiceMessage(2, m2, device) + VoiceMessage(3, m3, device) +
           VoiceMessage(4, Message4Data(seed, name), device);
}

// A bank of hand-made slots: slot v has AR v on op4, its name "BANK nn", RR 1.
Bytes HandBank(std::uint8_t device = 0) {
    // The last two header bytes are the data size in 7-bit halves: 20 00 is 32 * 128 = 4096.
    Bytes bank = {0xF0, 0x43, device, 0x04, 0x20, 0x00};
    for (int v = 0; v < 32; ++v) {
        Bytes slot(128, 0);
        slot[0] = static_cast<std::uint8_t>(v);
        for (int k = 0; k < 4; ++k)
            slot[10 * k + 3] = 1;
        // Adding 100 and dropping the first digit keeps two digits: 7 becomes 107, then 07. With
        // the prefix and three spaces the name is exactly ten characters.
        const std::string name = "BANK " + std::to_string(100 + v).substr(1) + "   ";
        for (int i = 0; i < 10; ++i)
            slot[57 + i] = static_cast<std::uint8_t>(name[i]);
        bank = bank + slot;
    }
    // The sum is taken before the checksum is appended, so bank.size() is 4102 here and the range
    // is just the 4096 data bytes.
    bank.push_back(MinusSum(bank, 6, bank.size()));
    bank.push_back(0xF7);
    return bank;
}

// Without options a bad checksum is refused, as SyxReadOptions starts out.
bool Read(const Bytes& file, SyxContents& contents, std::string& error,
          SyxReadOptions options = {}) {
    return ReadSyx(file.data(), file.size(), options, contents, error);
}

// Uses EXPECT because ASSERT cannot be used in a function that returns a value. After a failed
// read the test goes on with whatever `contents` holds, so callers should assert the number of
// voices before indexing them.
SyxContents MustRead(const Bytes& file) {
    SyxContents contents;
    std::string error;
    EXPECT_TRUE(Read(file, contents, error)) << error;
    return contents;
}

// The pointers borrow from `voices`, which must outlive them and must not be resized or changed in
// the meantime.
std::vector<const std::uint8_t*> Blocks(const std::vector<Bytes>& voices) {
    std::vector<const std::uint8_t*> blocks;
    for (const Bytes& voice : voices)
        blocks.push_back(voice.data());
    return blocks;
}

// The name takes positions 190 to 199 of the block.
std::string NameOf(const Bytes& block) {
    return std::string(block.begin() + 190, block.begin() + 200);
}

// A voice block with every gene at its largest or smallest value.
Bytes ExtremeVoice(bool largest) {
    // The checksum positions get the table's limits and not real sums, so the block suits the dump
    // writers but is not itself a finished dump. Its largest values also include some that the
    // instrument refuses, which the bank writer then clamps.
    Bytes block(VoiceLength());
    for (const GeneRecord* g = GeneTable(); g->byteIndex != GeneRecord::EndOfTable; ++g)
        block[g->byteIndex] = static_cast<std::uint8_t>(largest ? g->maxValue : g->minValue);
    return block;
}

// The 32 voices of a population bred for five generations from `seed`, every `step`-th
// individual from `first` on killed before each Evolve.
std::vector<Bytes> BredVoices(std::uint16_t seed, int first, int step) {
    OPopulation bred;
    SeedRandom(seed);  // after the population: a new one seeds the generator itself
    for (int generation = 0; generation < 5; ++generation) {
        // `first` 0 with `step` 3 kills 11 individuals before each generation, `first` 1 with
        // `step` 2 kills 16, so the two callers breed under different selection.
        for (int i = first; i < 32; i += step)
            bred.individuals[static_cast<std::size_t>(i)].Kill();
        bred.Evolve();
    }
    std::vector<Bytes> voices;
    // Copies the data out, because `bred` ends with this function.
    for (const OChromosome& individual : bred.individuals)
        voices.push_back(individual.data);
    return voices;
}

}  // namespace

TEST(BankDump, HeaderChecksumAndEnd) {
    // With no voices given, all 32 slots are filled with the minimum voice.
    const Bytes empty = BankDumpOf({});
    ASSERT_EQ(empty.size(), 4104u);
    EXPECT_EQ(Bytes(empty.begin(), empty.begin() + 6), (Bytes{0xF0, 0x43, 0x00, 0x04, 0x20, 0x00}));
    EXPECT_EQ(empty.back(), 0xF7);
    // 32 minimum voices: RR 1 four times (4) and ten spaces (320) a slot: 32 * 324 = 10368,
    // which is 0 modulo 128, so the checksum is 0.
    EXPECT_EQ(empty[4102], 0x00);

    Bytes one = ExtremeVoice(false);
    one[113] = 1;  // op4 AR 1 in slot 0: the sum grows by one, the checksum is 7F
    const Bytes bank = BankDumpOf({one.data()}, 15);
    EXPECT_EQ(bank[2], 0x0F);
    // Byte 6 is the first after the header, which is byte 0 of slot 0 and holds op4 AR.
    EXPECT_EQ(bank[6], 1);
    EXPECT_EQ(bank[4102], 0x7F);
    EXPECT_EQ(BankDumpOf({one.data()}, 0)[4102], 0x7F) << "the device byte is not covered";
}

// The device number shares its byte with the request code 2 in the upper half, so device 15 gives
// 2F.
TEST(BankDump, RequestCarriesTheDeviceNumber) {
    EXPECT_EQ(BankRequest(0), (Bytes{0xF0, 0x43, 0x20, 0x04, 0xF7}));
    EXPECT_EQ(BankRequest(15), (Bytes{0xF0, 0x43, 0x2F, 0x04, 0xF7}));
}

TEST(VoiceDump, ChecksumsAndDeviceBytes) {
    OPopulation population;
    SeedRandom(77);
    population.Evolve();
    // Since the bred block's checksums are 0, correct ones in the dump must have been worked out
    // by VoiceDumpOf and not copied.
    const Bytes block = population.individuals[3].data;  // checksums 0, as bred
    for (std::uint8_t device : {0, 9}) {
        const Bytes dump = VoiceDumpOf(block.data(), device);
        ASSERT_EQ(dump.size(), 208u);
        struct Span {
            // Offsets into the whole dump; `first` and `last` are both covered. Messages 1 to 3
            // start their span at the identifier, six bytes into the message, while message 4 has
            // none and starts at its data: 107 + 6 = 113.
            std::size_t first, last, checksum, deviceByte;
        };
        for (const Span s : {Span{6, 35, 36, 2}, Span{44, 63, 64, 40}, Span{72, 104, 105, 68},
                             Span{113, 205, 206, 109}}) {
            EXPECT_EQ(dump[s.deviceByte], device);
            // MinusSum leaves out its end, hence the + 1.
            EXPECT_EQ(dump[s.checksum], MinusSum(dump, s.first, s.last + 1));
        }
        // The data are the block's, clamped.
        Bytes clamped = block;
        // The dump holds clamped values, so the bred block has to be clamped the same way before
        // the data can be compared.
        ClampForInstrument(clamped.data());
        for (std::size_t i = 113; i <= 205; ++i)
            EXPECT_EQ(dump[i], clamped[i]) << i;
    }
}

// Compares bank with bank, after clamping has already happened on writing. That is why reading
// must report no clamped values.
TEST(RoundTrip, BankToPopulationToBankIsByteForByte) {
    // Three banks: every value at its largest, every value at its smallest, and a population
    // bred for five generations; each through ReadSyx into voices and back out.
    const std::vector<Bytes> bredVoices = BredVoices(2026, 0, 3);
    const Bytes largest = ExtremeVoice(true);
    const Bytes smallest = ExtremeVoice(false);
    const std::vector<std::pair<const char*, Bytes>> banks = {
        {"largest", BankDumpOf(std::vector<const std::uint8_t*>(32, largest.data()), 3)},
        {"smallest", BankDumpOf(std::vector<const std::uint8_t*>(32, smallest.data()))},
        {"bred", BankDumpOf(Blocks(bredVoices))},
        {"hand-made", HandBank()},
    };
    // The largest values, seen in the bank itself: byte 40 holds sync 1, feedback 7, algorithm
    // 7; byte 45 PMS 7, AMS 3, wave 3; byte 55 the breath pitch bias, clamped to 99.
    EXPECT_EQ(banks[0].second[6 + 40], 0x7F);
    EXPECT_EQ(banks[0].second[6 + 45], 0x7F);
    EXPECT_EQ(banks[0].second[6 + 55], 99);
    for (const auto& [what, bank] : banks) {
        SCOPED_TRACE(what);
        const SyxContents contents = MustRead(bank);
        ASSERT_EQ(contents.voices.size(), 32u);
        EXPECT_EQ(contents.banks, 1u);
        EXPECT_EQ(contents.clampedValues, 0u);
        // Blocks that were read carry device byte 0, so the bank's own number has to be passed
        // back in or the device 3 bank would not match.
        EXPECT_EQ(BankDumpOf(Blocks(contents.voices), bank[2]), bank);
    }
    // Slot 17 read back as voice 17 shows that the slots keep their order.
    EXPECT_EQ(NameOf(MustRead(HandBank()).voices[17]), "BANK 17   ");
    EXPECT_EQ(MustRead(HandBank()).voices[17][113], 17);
}

// Goes the other way from the test above and starts from raw bred voices, so each expected voice
// must first be clamped and given checksums as the reader would do.
TEST(RoundTrip, PopulationToBankToPopulationKeepsEveryGene) {
    const std::vector<Bytes> voices = BredVoices(99, 1, 2);
    const SyxContents back = MustRead(BankDumpOf(Blocks(voices)));
    ASSERT_EQ(back.voices.size(), 32u);
    // Guards against an empty proof: if a new seed or a change in breeding gave no out-of-range
    // gene, the clamping would go untested and the last check would fail.
    std::size_t clampedGenes = 0;
    for (std::size_t v = 0; v < 32; ++v) {
        Bytes expected = voices[v];
        clampedGenes += ClampForInstrument(expected.data());  // 188 above 99, op1's shift
        FixVoiceChecksums(expected.data());
        EXPECT_EQ(back.voices[v], expected) << "voice " << v;
    }
    // Breeding does give such values; they are the only ones that change.
    EXPECT_GT(clampedGenes, 0u);
}

TEST(ReadSyx, AnyDeviceNumberAndVoicesAfterABank) {
    // The two ends of the device range.
    for (std::uint8_t device : {0, 15}) {
        SCOPED_TRACE(device);
        const SyxContents contents =
            MustRead(HandBank(device) + FullVoice(4, "AFTER BANK", device));
        // Must hold before voices[32] is used; the bank fills indices 0 to 31 and the single voice
        // follows in file order.
        ASSERT_EQ(contents.voices.size(), 33u);
        EXPECT_EQ(contents.banks, 1u);
        EXPECT_EQ(contents.singleVoices, 1u);
        EXPECT_EQ(NameOf(contents.voices[32]), "AFTER BANK");
        EXPECT_EQ(contents.voices[32][2], 0) << "our block's device byte is 0";
        EXPECT_EQ(contents.voices[32][109], 0);
        EXPECT_EQ(contents.voices[32][16], 5);   // from message 1
        EXPECT_EQ(contents.voices[32][56], 61);  // from message 2
        EXPECT_EQ(contents.voices[32][102], 3);  // from message 3
        EXPECT_EQ(contents.voices[32][113], 4);  // op4 AR from message 4
    }
}

TEST(ReadSyx, SkipsJunkBetweenMessages) {
    // A complete message with another maker's number, so its contents are not looked at as a
    // voice.
    const Bytes foreign = {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7};
    const Bytes request = {0xF0, 0x43, 0x20, 0x04, 0xF7};  // ours, but not a dump
    // The maker's number matches but the format byte is 09, not the 04 of a bank or the 03 and 7E
    // of voice messages.
    const Bytes otherFormat = {0xF0, 0x43, 0x00, 0x09, 0x20, 0x00, 0x01, 0x7F, 0xF7};
    // None of these bytes follows an F0, not even the closing F7, so they are passed over without
    // counting as a message.
    const Bytes stray = {0x00, 0x90, 0x3C, 0x40, 0xF8, 0x7F, 0xF7};
    const Bytes unfinishedForeign = {0xF0, 0x7E, 0x00};  // cut short by the next message
    const Bytes file = stray + foreign + FullVoice(1, "FIRST     ") + request + unfinishedForeign +
                       otherFormat + FullVoice(2, "SECOND    ") + stray;
    const SyxContents contents = MustRead(file);
    ASSERT_EQ(contents.voices.size(), 2u);
    EXPECT_EQ(NameOf(contents.voices[0]), "FIRST     ");
    EXPECT_EQ(NameOf(contents.voices[1]), "SECOND    ");
    // The four are the foreign message, the request, the unfinished one and the other format.
    // Being cut short is refused only for a message of ours.
    EXPECT_EQ(contents.skippedMessages, 4u);
}

TEST(ReadSyx, VoicesOfFewerMessagesGetTheDefaults) {
    Bytes m2(10, 0), m3(23, 0);
    m2[0] = 7;  // AT pitch
    m3[0] = 1;  // op4 FIX
    const Bytes m4 = VoiceMessage(4, Message4Data(9, "SHORT     "));
    // Message 4 ends each voice, so this run splits into 4, then 3 4, then 2 3 4, then 1 2 3 4:
    // four voices.
    const Bytes file = m4 + VoiceMessage(3, m3) + m4 + VoiceMessage(2, m2) + VoiceMessage(3, m3) +
                       m4 + FullVoice(9, "SHORT     ");
    const SyxContents contents = MustRead(file);
    ASSERT_EQ(contents.voices.size(), 4u);
    EXPECT_EQ(contents.singleVoices, 4u);
    const Bytes& only4 = contents.voices[0];
    // The default here is 50 and not 0, so this tells the init voice's values from a block merely
    // filled with zeros.
    EXPECT_EQ(only4[56], 50) << "no aftertouch pitch bias";
    EXPECT_EQ(only4[82], 0);
    // Data byte 0 of message 3 is position 82, while message 2 is still lacking and keeps its
    // default of 50 at position 56.
    EXPECT_EQ(contents.voices[1][82], 1);
    EXPECT_EQ(contents.voices[1][56], 50);
    EXPECT_EQ(contents.voices[2][54], 7);
    EXPECT_EQ(contents.voices[3][16], 5);
    for (const Bytes& voice : contents.voices) {
        // Messages filled in from defaults need correct checksums too, though no such message was
        // in the file.
        Bytes fixed = voice;
        FixVoiceChecksums(fixed.data());
        EXPECT_EQ(voice, fixed);
        EXPECT_EQ(Bytes(voice.begin() + 107, voice.end()), Bytes(fixed.begin() + 107, fixed.end()));
    }
}

TEST(ReadSyx, ClampsValuesOutOfRange) {
    Bytes data = Message4Data(3, "CLAMPED   ");
    // The data is changed before VoiceMessage sums it, so the checksum is right and only the
    // values are wrong. Such a voice is clamped, not refused.
    data[3] = 0;     // op4 RR 0
    data[75] = 100;  // BC pitch bias
    const SyxContents contents = MustRead(VoiceMessage(4, data));
    ASSERT_EQ(contents.voices.size(), 1u);
    EXPECT_EQ(contents.voices[0][116], 1);
    EXPECT_EQ(contents.voices[0][188], 99);
    // Exactly 2, so neither the other values nor the defaults of messages 1 to 3 may need
    // clamping.
    EXPECT_EQ(contents.clampedValues, 2u);
}

TEST(ReadSyx, RefusesWhatCannotBeAVoice) {
    const Bytes good = FullVoice(5, "GOOD      ");
    Bytes badChecksum = good;
    // Offset 206 is message 4's checksum: it starts at 107 and has 6 header bytes and 93 data
    // bytes before it.
    badChecksum[206] ^= 0x01;
    Bytes highBit = good;
    highBit[150] = 0x85;
    Bytes shortBank = HandBank();
    // Dropping one data byte leaves 4103 bytes, still with a proper header and F7, so the length
    // is what gives it away.
    shortBank.erase(shortBank.begin() + 100);
    Bytes badBankChecksum = HandBank();
    badBankChecksum[4102] ^= 0x10;
    Bytes wrongCount = good;
    // This is the lower half of the count, at 107 + 5. The message keeps its real 101 bytes, so it
    // gets past the length check and fails on the count.
    wrongCount[112] = 0x5C;  // message 4 says 92 bytes of data
    const Bytes message3 = Bytes(good.begin() + 66, good.begin() + 107);
    const Bytes message2 = Bytes(good.begin() + 38, good.begin() + 66);

    struct Case {
        const char* what;
        Bytes file;
        // Looked for as a part of the error text, so a case may leave out the end of a sentence.
        // Offsets count from the start of the file: a bank placed after `good` is reported at 208.
        const char* reason;
    };
    // Lengths follow from the offsets. Keeping 200 bytes and adding F7 makes message 4 run from
    // 107 to 200, which is 94 bytes; keeping 60 bytes cuts message 2, which began at 38, at offset
    // 60.
    const std::vector<Case> cases = {
        {"bad voice checksum", badChecksum, "The voice message 4 at offset 107 has a bad checksum"},
        {"bad bank checksum", good + badBankChecksum,
         "The bank dump at offset 208 has a bad checksum"},
        {"bit 7 set", highBit,
         "The voice message 4 at offset 107 holds the byte 85 at offset 150, which has bit 7 set"},
        {"truncated at the end", Bytes(good.begin(), good.end() - 20),
         "The voice message 4 at offset 107 is cut short by the end of the file"},
        {"cut short by the next message", Bytes(good.begin(), good.begin() + 60) + good,
         "The voice message 2 at offset 38 is cut short by a new message at offset 60"},
        {"wrong length", Bytes(good.begin(), good.begin() + 200) + Bytes{0xF7},
         "The voice message 4 at offset 107 is 94 bytes long, not 101"},
        {"wrong count", wrongCount, "has the byte count 00 5C, not 00 5D"},
        {"bank of the wrong length", shortBank, "The bank dump at offset 0 is 4103 bytes long"},
        {"no message 4 at the end", good + message3,
         "The voice message 3 at offset 208 is not followed by voice message 4."},
        {"messages out of order", message3 + message2 + good,
         "The voice message 3 at offset 0 is not followed by voice message 4 (the voice message 2 "
         "at offset 41 comes first)"},
        {"a message left out", message2 + Bytes(good.begin() + 107, good.end()),
         "The voice message 2 at offset 0 is not followed by voice message 3 (the voice message 4 "
         "at offset 28 comes next)"},
        {"a bank inside a voice", message2 + HandBank(),
         "The voice message 2 at offset 0 is not followed by voice message 4 (a bank dump"},
        {"no voice at all", Bytes{0xF0, 0x41, 0x00, 0xF7, 0x01},
         "The file holds no voice and no bank of the instrument (1 other"},
        {"empty file", Bytes{}, "The file holds no voice and no bank of the instrument."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SyxContents contents;
        // A leftover count from an earlier read. It must be 0 afterwards, so a refused file has to
        // clear `contents` and not just leave it alone.
        contents.banks = 7;
        std::string error;
        EXPECT_FALSE(Read(c.file, contents, error));
        EXPECT_THAT(error, testing::HasSubstr(c.reason));
        // Holds even where a good voice comes before the bad message: a file is read whole or not
        // at all.
        EXPECT_TRUE(contents.voices.empty());
        EXPECT_EQ(contents.banks, 0u);
    }
}

TEST(ReadSyx, BadChecksumsMayBeAccepted) {
    Bytes file = FullVoice(5, "LOOSE     ") + HandBank();
    file[206] ^= 0x01;
    // The bank starts right after the 208 bytes of the voice, and its checksum is at 4102 within
    // it.
    file[208 + 4102] ^= 0x01;
    SyxContents contents;
    std::string error;
    // The braces set the first member, acceptBadChecksums; a member added ahead of it would change
    // what this means.
    ASSERT_TRUE(Read(file, contents, error, SyxReadOptions{true})) << error;
    EXPECT_EQ(contents.voices.size(), 33u);
    EXPECT_EQ(contents.badChecksums, 2u);
    // The voice read has a correct checksum of its own.
    EXPECT_EQ(contents.voices[0][206], MinusSum(contents.voices[0], 113, 206));
}
