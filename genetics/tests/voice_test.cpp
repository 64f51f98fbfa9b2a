/*
 * Pins down the gene table, the checksum and name helpers, and the check of a whole voice block,
 * which all depend on the same 208-byte layout. The gene tests walk AllGenes() and
 * OPopulation::FindGene and compare order, ranges and operator slots with literal positions, so a
 * change of the table has to be matched here. The checksum and name tests use plain arrays filled
 * so that a stray write shows. The block tests start from a well-formed voice and damage chosen
 * bytes to see which fault is reported.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "genetics/population.h"
#include "genetics/tests/all_genes.h"
#include "genetics/voice.h"

namespace {

// Searches by position because the table is not in block order: the record for 124 is followed by
// the one for 82. A position without a record throws, which fails the calling test.
const GeneRecord& GeneAt(std::uint16_t position) {
    for (const GeneRecord* g : AllGenes())
        if (g->byteIndex == position)
            return *g;
    throw std::out_of_range("no gene for position");
}

// Builds the expected order from the layout: 82 + 8 + 11 + 64 + 43 = 208 positions, each once. The
// lists are compared whole, so a missing, doubled or misplaced record fails.
TEST(GeneTable, VisitsPositionsInBreedingOrder) {
    std::vector<std::uint16_t> expected;
    for (std::uint16_t p = 0; p <= 81; ++p)
        expected.push_back(p);
    // These are the last two bytes of each five-byte operator block. The first three come later,
    // among the bytes of their operator's 13-byte block.
    for (std::uint16_t p : {85, 86, 90, 91, 95, 96, 100, 101})
        expected.push_back(p);
    for (std::uint16_t p = 102; p <= 112; ++p)
        expected.push_back(p);
    // P starts a 13-byte operator block and Q its five-byte partner. For k = 1 that gives 126-137,
    // then 87-89, then 138: the thirteenth byte waits until the three Q bytes are done.
    for (int k = 0; k < 4; ++k) {
        const auto P = static_cast<std::uint16_t>(113 + 13 * k);
        const auto Q = static_cast<std::uint16_t>(82 + 5 * k);
        for (int i = 0; i < 12; ++i)
            expected.push_back(static_cast<std::uint16_t>(P + i));
        for (int i = 0; i < 3; ++i)
            expected.push_back(static_cast<std::uint16_t>(Q + i));
        expected.push_back(static_cast<std::uint16_t>(P + 12));
    }
    for (std::uint16_t p = 165; p <= 207; ++p)
        expected.push_back(p);

    std::vector<std::uint16_t> actual;
    for (const GeneRecord* g : AllGenes())
        actual.push_back(g->byteIndex);
    EXPECT_EQ(actual, expected);
}

TEST(GeneTable, CountsVariableGenesAndCrossoverPoints) {
    int variable = 0, crossoverPoints = 0;
    for (const GeneRecord* g : AllGenes()) {
        // A gene whose limits are equal is a fixed byte, so only the others are counted.
        variable += g->minValue != g->maxValue;
        crossoverPoints += g->crossoverPoint != 0;
        EXPECT_LE(g->minValue, g->maxValue) << "position " << g->byteIndex;
        // An ungrouped gene has no operator slot, so its member must be 0.
        if (g->group == 0) {
            EXPECT_EQ(g->member, 0) << "position " << g->byteIndex;
        }
    }
    EXPECT_EQ(variable, 131);
    EXPECT_EQ(crossoverPoints, 121);
}

struct GeneCase {
    std::uint16_t position, group, member, crossoverPoint, minValue, maxValue;
};

TEST(GeneTable, RecordsMatchTheVoiceLayout) {
    // Operator slots lie in the order 4, 2, 3, 1, so position 113 belongs to slot 4 and 126,
    // thirteen bytes on, to slot 2. In the name field 190 is a crossover point but 191 and 199 are
    // not, so crossover draws no new parent at those letters.
    const GeneCase cases[] = {
        {0, 0, 0, 1, 0xF0, 0xF0},   {1, 0, 0, 0, 0x43, 0x43},   {5, 0, 0, 0, 0x1E, 0x1E},
        {6, 0, 0, 0, 'L', 'L'},     {15, 0, 0, 0, 'E', 'E'},    {16, 0, 0, 1, 0, 32},
        {20, 0, 0, 1, 0, 75},       {23, 0, 0, 1, 0, 0},        {24, 0, 0, 0, 0, 0},
        {36, 0, 0, 1, 0, 0},        {37, 0, 0, 0, 0xF7, 0xF7},  {38, 0, 0, 1, 0xF0, 0xF0},
        {43, 0, 0, 0, 0x14, 0x14},  {52, 0, 0, 0, 'A', 'A'},    {62, 0, 0, 1, 0, 15},
        {71, 0, 0, 0, 0x21, 0x21},  {76, 0, 0, 0, '8', '8'},    {82, 5, 4, 0, 0, 1},
        {84, 5, 4, 0, 0, 15},       {85, 6, 4, 1, 0, 7},        {86, 6, 4, 1, 0, 3},
        {101, 6, 1, 1, 0, 3},       {102, 0, 0, 1, 0, 7},       {105, 0, 0, 1, 0, 0},
        {110, 0, 0, 0, 0x03, 0x03}, {112, 0, 0, 0, 0x5D, 0x5D}, {113, 1, 4, 1, 0, 31},
        {116, 1, 4, 1, 1, 15},      {123, 2, 4, 1, 0, 99},      {125, 5, 4, 1, 0, 6},
        {126, 1, 2, 1, 0, 31},      {135, 4, 2, 1, 0, 14},      {152, 1, 1, 1, 0, 31},
        {164, 5, 1, 1, 0, 6},       {175, 0, 0, 1, 0, 48},      {182, 0, 0, 1, 0, 0},
        {190, 0, 0, 1, 32, 127},    {191, 0, 0, 0, 32, 127},    {199, 0, 0, 0, 32, 127},
        {205, 0, 0, 1, 0, 99},      {206, 0, 0, 1, 0, 0},       {207, 0, 0, 0, 0xF7, 0xF7},
    };
    for (const GeneCase& c : cases) {
        const GeneRecord& g = GeneAt(c.position);
        SCOPED_TRACE("position " + std::to_string(c.position));
        EXPECT_EQ(g.group, c.group);
        EXPECT_EQ(g.member, c.member);
        // Only zero or non-zero counts, so the table may use any non-zero value as its mark.
        EXPECT_EQ(g.crossoverPoint != 0, c.crossoverPoint != 0);
        EXPECT_EQ(g.minValue, c.minValue);
        EXPECT_EQ(g.maxValue, c.maxValue);
    }
}

// Compares the limits of slots 2 to 4 with those of slot 1, gene by gene in table order. Equal
// lists mean that a value legal in one slot is also legal for the matching gene of another.
TEST(GeneTable, EveryOperatorSlotHasTheSameGenes) {
    OPopulation population;
    for (std::uint16_t group = 1; group <= 6; ++group) {
        std::vector<std::vector<std::pair<int, int>>> ranges;
        for (std::uint16_t member = 1; member <= 4; ++member) {
            std::vector<std::pair<int, int>> slot;
            // A null start finds the slot's first gene, passing the last record found gives the
            // next one, and a null result ends the walk.
            for (const GeneRecord* g = population.FindGene(group, member, nullptr); g;
                 g = population.FindGene(group, member, g))
                slot.emplace_back(g->minValue, g->maxValue);
            ranges.push_back(slot);
        }
        SCOPED_TRACE("group " + std::to_string(group));
        // Four empty lists would compare equal, so the first one must hold something.
        EXPECT_FALSE(ranges[0].empty());
        for (const auto& slot : ranges)
            EXPECT_EQ(slot, ranges[0]);
    }
}

TEST(GeneTable, FindGeneWalksOneSlotOfOneGroupInTableOrder) {
    struct Case {
        std::uint16_t group, member;
        std::vector<std::uint16_t> positions;
    };
    // Group 5 of slot 2 takes bytes from both operator blocks, so its positions 137, 87, 88, 89,
    // 138 follow the table and do not ascend. The last two rows ask for a group and a slot that do
    // not exist and must find nothing.
    const Case cases[] = {
        {1, 4, {113, 114, 115, 116, 117}},
        {1, 2, {126, 127, 128, 129, 130}},
        {5, 2, {137, 87, 88, 89, 138}},
        {5, 4, {124, 82, 83, 84, 125}},
        {6, 1, {100, 101}},
        {2, 3, {149}},
        {7, 1, {}},
        {1, 5, {}},
    };
    OPopulation population;
    for (const Case& c : cases) {
        std::vector<std::uint16_t> found;
        for (const GeneRecord* g = population.FindGene(c.group, c.member, nullptr); g;
             g = population.FindGene(c.group, c.member, g))
            found.push_back(g->byteIndex);
        EXPECT_EQ(found, c.positions) << "group " << c.group << " member " << c.member;
    }
}

TEST(GeneTable, GroupLimits) {
    OPopulation population;
    EXPECT_EQ(population.MaxGroup(), 6);
    for (std::uint16_t group = 1; group <= 6; ++group)
        EXPECT_EQ(population.MaxMember(group), 4) << "group " << group;
    // Group 0 and groups beyond the last have no slots, and the answer must be 0 even for the
    // largest possible argument.
    EXPECT_EQ(population.MaxMember(0), 0);
    EXPECT_EQ(population.MaxMember(7), 0);
    EXPECT_EQ(population.MaxMember(0xFFFF), 0);
}

TEST(VoiceBlock, Constants) {
    EXPECT_EQ(VoiceLength(), 208);
    EXPECT_EQ(VoiceMessageCount(), 4);
}

TEST(VoiceChecksum, IsTheSevenBitNegatedSum) {
    struct Case {
        std::vector<std::uint8_t> bytes;
        std::int16_t first, last;
        std::uint8_t expected;
    };
    // For 1, 2, 3 the sum is 6; minus 6 in eight bits is 0xFA, and its low seven bits are 0x7A.
    // The 0xFF row shows that the total may pass 255 without harm: 0x2FD leaves 125 modulo 128,
    // and 128 - 125 = 3.
    const Case cases[] = {
        {{1, 2, 3}, 0, 2, 0x7A},
        {{1, 2, 3}, 1, 1, 0x7E},
        {{1, 2, 3}, 2, 1, 0},           // empty range
        {{1, 2, 3}, 2, 0, 0},           // first > last
        {{0x40, 0x40}, 0, 1, 0},        // sum a multiple of 128
        {{0xFF, 0xFF, 0xFF}, 0, 2, 3},  // 0x2FD: minus that, in 7 bits
        {{0}, 0, 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VoiceChecksum(c.bytes.data(), c.first, c.last), c.expected)
            << "range " << c.first << ".." << c.last;
}

TEST(VoiceChecksum, FixUpMakesEveryMessageSumToAMultipleOf128) {
    std::array<std::uint8_t, 208> voice{};
    // The step 37 is odd, so no two of the 208 bytes are equal and a span shifted by one position
    // would sum other values. Many bytes are above 0x7F, which the checksum must also cope with.
    for (std::size_t i = 0; i < voice.size(); ++i)
        voice[i] = static_cast<std::uint8_t>(i * 37 + 11);
    const auto before = voice;
    FixVoiceChecksums(voice.data());

    struct Span {
        int first, last, at;
    };
    for (Span s : {Span{6, 35, 36}, Span{44, 63, 64}, Span{72, 104, 105}, Span{113, 205, 206}}) {
        // The sum starts with the checksum byte itself, because the rule is that covered bytes and
        // checksum together give a multiple of 128.
        int sum = voice[static_cast<std::size_t>(s.at)];
        for (int i = s.first; i <= s.last; ++i)
            sum += voice[static_cast<std::size_t>(i)];
        EXPECT_EQ(sum % 128, 0) << "checksum at " << s.at;
        EXPECT_LT(voice[static_cast<std::size_t>(s.at)], 0x80);
    }
    // Everything but the four checksum bytes must come through unchanged.
    for (std::size_t i = 0; i < voice.size(); ++i) {
        if (i != 36 && i != 64 && i != 105 && i != 206) {
            EXPECT_EQ(voice[i], before[i]) << "position " << i;
        }
    }
}

// Reads the ten characters by length, since the field holds no NUL of its own.
std::string NameField(const std::uint8_t* voice) {
    return std::string(reinterpret_cast<const char*>(voice + 190), 10);
}

TEST(VoiceName, PutPadsWithSpacesAndCutsAtTen) {
    struct Case {
        const char* name;
        const char* field;
    };
    const Case cases[] = {
        {"ABC", "ABC       "},
        {"", "          "},
        {"TenLetters", "TenLetters"},
        {"A thirty character voice name!", "A thirty c"},
    };
    for (const Case& c : cases) {
        std::array<std::uint8_t, 208> voice;
        // The filler 0xEE is neither a letter nor a space, so a write just before or just after
        // the field shows up at 189 or 200.
        voice.fill(0xEE);
        PutVoiceName(voice.data(), c.name);
        EXPECT_EQ(NameField(voice.data()), c.field) << "name \"" << c.name << '"';
        EXPECT_EQ(voice[189], 0xEE);
        EXPECT_EQ(voice[200], 0xEE);
    }
}

TEST(VoiceName, GetKeepsTrailingSpacesAndStopsAtNul) {
    std::array<std::uint8_t, 208> voice{};
    std::memcpy(voice.data() + 190, "ABC       ", 10);
    EXPECT_STREQ(GetVoiceName(voice.data()), "ABC       ");

    // All ten bytes may be copied, but the text ends at the NUL, so what follows it does not show.
    std::memcpy(voice.data() + 190, "XYZ\0DEFGHI", 10);
    EXPECT_STREQ(GetVoiceName(voice.data()), "XYZ");

    std::memcpy(voice.data() + 190, "0123456789", 10);
    voice[200] = 'Q';  // the byte after the field is not part of the name
    EXPECT_STREQ(GetVoiceName(voice.data()), "0123456789");
}

using Bytes208 = std::array<std::uint8_t, 208>;

// A well-formed block: the minimum voice, made by the gene table's fixed bytes.
Bytes208 MinimumVoice() {
    // A new individual already has the fixed header and end bytes in place, which makes it a sound
    // base for damaging single bytes.
    const OChromosome individual;
    Bytes208 voice{};
    std::copy(individual.data.begin(), individual.data.end(), voice.begin());
    return voice;
}

TEST(VoiceBlockCheck, AcceptsTheVoicesBreedingMakes) {
    Bytes208 voice = MinimumVoice();
    EXPECT_TRUE(CheckVoiceBlock(voice.data(), voice.size()).Ok()) << "checksums not yet made";
    // The device byte is the third of each message, so with starts 0, 38, 66 and 107 it lies at 2,
    // 40, 68 and 109. Any value up to 0x0F must pass.
    voice[2] = voice[40] = voice[68] = voice[109] = 0x0F;  // another device number
    EXPECT_TRUE(CheckVoiceBlock(voice.data(), voice.size()).Ok());

    OPopulation population;
    // A fixed seed makes the generations repeatable, so a failure can be reproduced.
    SeedRandom(77);
    for (int step = 0; step < 3; ++step) {
        for (std::size_t i = 0; i < OPopulation::Size; i += 3)
            population.individuals[i].Kill();
        population.Evolve();
    }
    for (OChromosome& individual : population.individuals) {
        // Checked before and after the checksums are made: the check does not compare them, and a
        // new checksum is below 0x80, so it cannot become a bad byte itself.
        EXPECT_TRUE(CheckVoiceBlock(individual.data.data(), individual.data.size()).Ok());
        FixVoiceChecksums(individual.data.data());
        EXPECT_TRUE(CheckVoiceBlock(individual.data.data(), individual.data.size()).Ok());
    }
}

// Each row damages a well-formed voice and names the fault expected. Offset is position minus the
// message start: 150 lies in message 4, which starts at 107, hence byte 43. An F7 in the middle of
// a message counts as NotData, not End. With bytes 150 and 20 both bad, 20 is reported although it
// is listed second, because the check goes by block order.
TEST(VoiceBlockCheck, FindsTheFirstBadByteAndSaysWhy) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::size_t, std::uint8_t>> bytes;  // position, value
        VoiceFault fault;
        std::uint16_t message, offset, position;
        std::uint8_t expected;
        const char* text;
    };
    // clang-format off
    const Case cases[] = {
        {"four 0xFF", {{150, 0xFF}, {151, 0xFF}, {152, 0xFF}, {153, 0xFF}},
         VoiceFault::NotData, 4, 43, 150, 0,
         "message 4, byte 43: 0xFF is not a data byte (below 0x80)"},
        {"an F7 inside a message", {{100, 0xF7}}, VoiceFault::NotData, 3, 34, 100, 0,
         "message 3, byte 34: 0xF7 is not a data byte (below 0x80)"},
        {"the earlier of two faults", {{150, 0x80}, {20, 0x90}}, VoiceFault::NotData, 1, 20, 20,
         0, "message 1, byte 20: 0x90 is not a data byte (below 0x80)"},
        {"no F0 at a start", {{38, 0x00}}, VoiceFault::Start, 2, 0, 38, 0xF0,
         "message 2 does not start with F0 (0x00 found)"},
        {"another manufacturer", {{1, 0x41}}, VoiceFault::Header, 1, 1, 1, 0x43,
         "message 1, byte 1: 0x41 where its header has 0x43"},
        {"a device byte out of range", {{40, 0x10}}, VoiceFault::Device, 2, 2, 40, 0,
         "message 2, byte 2: device byte 0x10 is not 0x00-0x0F"},
        {"another format", {{110, 0x7E}}, VoiceFault::Header, 4, 3, 110, 0x03,
         "message 4, byte 3: 0x7E where its header has 0x03"},
        {"a wrong byte count", {{5, 0x1F}}, VoiceFault::Header, 1, 5, 5, 0x1E,
         "message 1, byte 5: 0x1F where its header has 0x1E"},
        {"another identifier", {{50, '3'}}, VoiceFault::Header, 2, 12, 50, '2',
         "message 2, byte 12: 0x33 where its header has 0x32"},
        {"no F7 at an end", {{207, 0x00}}, VoiceFault::End, 4, 100, 207, 0xF7,
         "message 4 does not end with F7 at byte 100 (0x00 found)"},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes208 voice = MinimumVoice();
        for (const auto& [at, value] : c.bytes)
            voice[at] = value;
        const VoiceBlockCheck check = CheckVoiceBlock(voice.data(), voice.size());
        EXPECT_FALSE(check.Ok());
        EXPECT_EQ(check.fault, c.fault);
        EXPECT_EQ(check.message, c.message);
        EXPECT_EQ(check.offset, c.offset);
        EXPECT_EQ(check.position, c.position);
        EXPECT_EQ(check.found, voice[c.position]);
        // Device and NotData have no single right value, so they leave expected at 0.
        EXPECT_EQ(check.expected, c.expected);
        EXPECT_EQ(DescribeVoiceFault(check), c.text);
    }
}

TEST(VoiceBlockCheck, ABlockOfAnotherLengthIsRefused) {
    const Bytes208 voice = MinimumVoice();
    // The array holds 208 bytes, yet 209 can be passed: a wrong length is refused before any byte
    // is read.
    for (std::size_t length : {std::size_t(0), std::size_t(207), std::size_t(209)}) {
        const VoiceBlockCheck check = CheckVoiceBlock(voice.data(), length);
        EXPECT_EQ(check.fault, VoiceFault::Length) << length;
    }
    // A null block is reported as a length fault even when the length given is right.
    EXPECT_EQ(CheckVoiceBlock(nullptr, 208).fault, VoiceFault::Length);
    EXPECT_EQ(DescribeVoiceFault(CheckVoiceBlock(voice.data(), 0)),
              "the voice block is not 208 bytes long");
    EXPECT_EQ(DescribeVoiceFault(CheckVoiceBlock(voice.data(), 208)), "");
}

}  // namespace
