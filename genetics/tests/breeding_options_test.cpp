/*
 * Tests for breeding a population of voices: plain breeding pinned by hash, the table of voice
 * parts, carrier tuning, stepwise mutation, part locks and the split form of a generation. Most
 * breeding tests run one cycle: set the rates in the process-wide GeneticsSettings, kill some
 * individuals, call Evolve, then inspect the voices that took the free places. The fixture
 * restores those settings and reseeds the shared generator, because the random stream depends on
 * the order and number of earlier draws. Voices are checked as raw bytes at gene positions, with
 * the gene table supplying the ranges.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "genetics/breeding_options.h"
#include "genetics/population.h"
#include "genetics/tests/all_genes.h"

namespace {

// FNV-1a, 64 bits, over bytes fed one call at a time.
class Fnv1a {
public:
    // The hash carries over from call to call, so only the sequence of bytes counts, not how it is
    // split into calls. The XOR must come before the multiplication; the other order is a
    // different hash.
    void Add(const void* bytes, std::size_t n) {
        const auto* p = static_cast<const std::uint8_t*>(bytes);
        for (std::size_t i = 0; i < n; ++i) {
            hash ^= p[i];
            hash *= 0x100000001B3u;
        }
    }
    // Feeds the two bytes as they lie in memory, so the pinned hashes hold for one byte order of
    // the machine only.
    void Add(std::uint16_t word) { Add(&word, sizeof word); }
    // A start value other than zero lets leading zero bytes count: from zero, XOR with zero and
    // multiplying would stay at zero.
    std::uint64_t hash = 0xCBF29CE484222325u;
};

// The order of the fields is part of the pinned values, so adding or moving one changes every
// expected hash. The name goes in as its whole buffer, which makes the bytes after its terminator
// count too.
std::uint64_t PopulationHash(const OPopulation& population) {
    Fnv1a h;
    h.Add(population.generation);
    for (const OChromosome& c : population.individuals) {
        h.Add(c.data.data(), c.data.size());
        h.Add(c.name, sizeof c.name);
        h.Add(c.age);
        h.Add(c.children);
        h.Add(c.flags);
    }
    return h.hash;
}

// The kills before generation g (1-based) of the history: every 7th generation kills all, every
// 5th all but one, the others a fixed scatter of about two in five.
void KillForGeneration(OPopulation& population, int g) {
    // The test for 7 comes first, so generation 35 would kill all rather than spare one. In
    // generation 5 only individual 5 is spared, in generation 10 only individual 10. The scatter
    // takes exactly two of any five neighbours, since i * 7 runs through all remainders of 5: in
    // generation 1 these are individuals 1 and 4, then 6 and 9.
    for (std::size_t i = 0; i < OPopulation::Size; ++i) {
        OChromosome& c = population.individuals[i];
        const bool kill = g % 7 == 0   ? true
                          : g % 5 == 0 ? i != static_cast<std::size_t>(g) % OPopulation::Size
                                       : (i * 7 + static_cast<std::size_t>(g) * 3) % 5 < 2;
        // Kill is called on living individuals only, so one that is already dead keeps its state.
        if (kill && !c.IsDead())
            c.Kill();
    }
}

// Restores the process-wide settings after each test and seeds the generator.
class BreedingHistory : public ::testing::Test {
protected:
    void SetUp() override {
        // The copy has to be taken before the test body changes any rate. Seeding here gives each
        // test the same stream whichever tests ran before it.
        saved = GeneticsSettings;
        SeedRandom(4711);
    }
    // GoogleTest runs this even when an ASSERT ends the test body early, so changed rates do not
    // leak into the next test.
    void TearDown() override { GeneticsSettings = saved; }
    GeneticsSettingsRecord saved;
};
using BreedingOptionsTest = BreedingHistory;
using EvolvePlanTest = BreedingHistory;

// Returns the first record at the position, or null if no gene lies there. The pointer goes into
// the gene table itself, so it stays valid after the temporary vector is gone.
const GeneRecord* GeneAt(std::uint16_t position) {
    for (const GeneRecord* g : AllGenes()) {
        if (g->byteIndex == position)
            return g;
    }
    return nullptr;
}

// A living individual whose every variable gene holds `value` clamped into its range.
void MakeAlive(OChromosome& c, int value, const char* name) {
    // Only positions with a gene record are written. A value of 0 puts a gene whose range starts
    // at 0 or above on its minimum, and a gene whose two limits are equal gets that fixed value.
    for (const GeneRecord* g : AllGenes())
        c.data[g->byteIndex] =
            static_cast<std::uint8_t>(std::clamp<int>(value, g->minValue, g->maxValue));
    // The voice's own buffer is passed back in, so SetData has to accept a source that is the same
    // memory as its target.
    c.SetData(c.data.data());
    c.SetName(name);
}

// Entry 0 is filler so that operators index from 1. The blocks are 13 bytes apart and lie in the
// order op4, op2, op3, op1, so an address cannot be computed from the operator number by a simple
// step.
constexpr std::uint16_t M4[5] = {0, 152, 126, 139, 113};  // message-4 operator block, op1-op4
// Same operator order as above, with blocks of 5 bytes. Op1's ratio byte M4[1] + 11 is 163 and its
// fine byte M3[1] + 2 is 99, both listed under op1.frequency below.
constexpr std::uint16_t M3[5] = {0, 97, 87, 92, 82};      // message-3 operator block, op1-op4

// The plain algorithm's breeding, pinned draw for draw: the hashes are what breeding made when
// the options were added, so any change to a draw, a value or a counter shows here.
TEST_F(BreedingHistory, OptionsOffBreedExactlyAsThePlainAlgorithm) {
    struct Case {
        std::int16_t crossover, mutation, transposition;
        std::uint64_t hashes[20];
    };
    // The first hash is the same in both cases: the rates leave no trace in generation 1 and tell
    // the runs apart from generation 2 on.
    const Case cases[] = {
        {5000,
         100,
         100,
         {
             0xAB9F87DA62638985u, 0x073DC1DF6BA71E13u, 0x3A65749ECB5CA0DBu, 0x70770F34F26C04F7u,
             0x5AC0815BD31257B5u, 0xF2FA5A2AF1FD07F4u, 0x13CB8A6AAEA8F3D8u, 0xEEFAB3EAC3CDB1AAu,
             0x5B809DDF79207F05u, 0x11C1D64D4A703CDAu, 0x5F8038B01BAEBC5Au, 0x58CE85D8FB401ADDu,
             0xAB088E1B973048CAu, 0xE570A01CAA01704Du, 0x98D83B4770A6D2C9u, 0x1005873DF9FC2CBAu,
             0x372FE310E794C6D8u, 0xE926634B4F525EB2u, 0x68D129AF0ED69E3Du, 0xC8833F3AAFCBDB49u,
         }},
        {3000,
         2500,
         4000,
         {
             0xAB9F87DA62638985u, 0xD297BABE44187496u, 0x0D8E2CB1E917CEEDu, 0x375316DC48E65910u,
             0x827230FBB0A2B2BAu, 0x8713FD06B15D440Eu, 0x2E69A77DA199C432u, 0x7690D8AACEB7A5DBu,
             0x77C2B042703A40F9u, 0x08E895343B70A1C4u, 0x5750575538189CD2u, 0x4F97200127734C58u,
             0x9B8050A4F0AAA857u, 0xFEC6B98027547083u, 0x0E0725545989BE30u, 0x48CBDEFD44C3125Bu,
             0xE6BDAB6356C60FF1u, 0xD6AAD13D0942920Cu, 0xEC11C50D79001489u, 0x741AE464BA94E9DAu,
         }},
    };
    for (const Case& c : cases) {
        GeneticsSettings.CrossoverRatio = c.crossover;
        GeneticsSettings.MutationRate = c.mutation;
        GeneticsSettings.TranspositionRate = c.transposition;
        OPopulation population;
        // The pinned values apply only with all options off, so a changed default stops the test
        // here instead of showing up as twenty wrong hashes.
        ASSERT_EQ(population.options, BreedingOptions::Off());
        // Seeded again after the population is built, so each case starts from the same point
        // whatever the previous case or the constructor drew.
        SeedRandom(4711);
        for (int g = 1; g <= 20; ++g) {
            KillForGeneration(population, g);
            population.Evolve();
            // Each generation is bred from the one before, so one deviation usually spoils all
            // later hashes too. The first generation reported is the one to look into.
            EXPECT_EQ(PopulationHash(population), c.hashes[g - 1])
                << "rates " << c.crossover << "/" << c.mutation << "/" << c.transposition
                << ", generation " << g;
        }
    }
}

}  // namespace

namespace {

// Parts have to be disjoint so that locking one never holds a gene of another. The set spans all
// parts, and an insert that reports false reveals a position already claimed.
TEST(VoiceParts, EachPartIsVariableGenesAndNoPositionIsInTwoParts) {
    std::set<std::uint16_t> seen;
    for (std::size_t part = 0; part < voice_parts::Count; ++part) {
        SCOPED_TRACE(voice_parts::PartName(part));
        const auto& positions = voice_parts::Positions(part);
        EXPECT_FALSE(positions.empty());
        EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end()));
        for (std::uint16_t p : positions) {
            const GeneRecord* gene = GeneAt(p);
            // Has to be fatal, because the next check dereferences the record.
            ASSERT_NE(gene, nullptr) << "position " << p;
            EXPECT_LT(gene->minValue, gene->maxValue) << "position " << p << " is fixed";
            EXPECT_TRUE(seen.insert(p).second) << "position " << p << " in two parts";
        }
    }
    EXPECT_EQ(seen.count(62), 0u);  // the level-scaling signs of all four operators
}

TEST(VoiceParts, CoverTheDocumentedBytes) {
    struct Case {
        const char* name;
        std::vector<std::uint16_t> positions;
    };
    // The lists must be ascending, as the vectors are compared element by element. In
    // op1.frequency, 97 to 99 come from the message-3 block, 163 and 164 from the message-4 block
    // (152 + 11 and 152 + 12), and 61 lies outside both.
    const Case cases[] = {
        {"op1.frequency", {61, 97, 98, 99, 163, 164}},
        {"op4.frequency", {58, 82, 83, 84, 124, 125}},
        {"op4.envelope", {86, 113, 114, 115, 116, 117, 119}},
        {"op1.envelope", {101, 152, 153, 154, 155, 156, 158}},
        {"op2.level", {131, 133, 134, 135, 136}},
        {"op3.waveform", {95}},
        {"algorithm", {165, 166}},
        {"lfo", {167, 168, 169, 170, 171, 172, 173, 174}},
        {"pitch-envelope", {200, 201, 202, 203, 204, 205}},
        {"transpose", {175}},
        {"name", {190, 191, 192, 193, 194, 195, 196, 197, 198, 199}},
    };
    for (const Case& c : cases) {
        const auto part = voice_parts::FindPart(c.name);
        ASSERT_TRUE(part.has_value()) << c.name;
        EXPECT_EQ(voice_parts::Positions(*part), c.positions) << c.name;
    }
}

TEST(VoiceParts, NamesRoundTripAndUnknownNamesAreNone) {
    std::set<std::string> names;
    for (std::size_t part = 0; part < voice_parts::Count; ++part) {
        // Compares an optional with an index, so a name that is not found fails as well as one
        // that finds the wrong part.
        EXPECT_EQ(voice_parts::FindPart(voice_parts::PartName(part)), part);
        names.insert(voice_parts::PartName(part));
    }
    // A set drops duplicates, so the full count proves that the names are distinct.
    EXPECT_EQ(names.size(), voice_parts::Count);
    EXPECT_EQ(voice_parts::OperatorPartIndex(3, voice_parts::Level),
              voice_parts::FindPart("op3.level"));
    // Names must match whole and in case: a bare prefix, a capital letter or a trailing space is
    // enough to find nothing.
    for (const char* unknown : {"", "op5.level", "op1", "Algorithm", "lfo "})
        EXPECT_FALSE(voice_parts::FindPart(unknown).has_value()) << '"' << unknown << '"';
}

TEST(CarrierMask, FollowsTheAlgorithms) {
    // Bit op - 1 stands for operator op, so 0x5 is op1 and op3. The index is the algorithm as
    // stored, from 0; the failure message adds 1.
    const unsigned expected[8] = {0x1, 0x1, 0x1, 0x1, 0x5, 0x7, 0x7, 0xF};
    for (std::uint8_t alg = 0; alg < 8; ++alg)
        EXPECT_EQ(CarrierMask(alg), expected[alg]) << "algorithm " << alg + 1;
}

// These coarse values give the ratios 0.5, 1, 2, 4 and 8 when fine is 0.
bool IsHarmonicCoarse(std::uint8_t coarse) {
    return coarse == 0 || coarse == 4 || coarse == 8 || coarse == 13 || coarse == 25;
}

TEST(KeepInTune, PutsCarriersOnTheNearestHarmonicRatio) {
    struct Case {
        std::uint8_t coarse, fine, expected;  // expected coarse
    };
    // The row with ratio 3.00 fixes the measure of distance: 3 is equally far from 2 and 4 on a
    // linear scale, but in octaves it is 0.42 from 4 and 0.58 from 2. The rows with coarse 0 show
    // that fine counts too, since 0.62 goes down and 0.93 goes up.
    const Case cases[] = {
        {4, 0, 4},    // 1.00 stays
        {0, 0, 0},    // 0.50 stays
        {3, 0, 4},    // 0.87: nearer 1 than 0.5
        {0, 7, 4},    // 0.93
        {0, 2, 0},    // 0.62
        {4, 15, 8},   // 1.93
        {10, 0, 13},  // 3.00: nearer 4 than 2 in log
        {7, 0, 8},    // 1.73
        {63, 0, 25},  // 25.95: above every harmonic
        {25, 3, 25},  // 8.18
    };
    for (const Case& c : cases) {
        OChromosome voice;
        MakeAlive(voice, 5, "x");
        voice.data[165] = 7;  // algorithm 8: every operator a carrier
        for (int op = 1; op <= 4; ++op) {
            voice.data[M4[op] + 11] = c.coarse;
            voice.data[M3[op] + 2] = c.fine;
        }
        KeepInTune(voice.data.data());
        for (int op = 1; op <= 4; ++op) {
            EXPECT_EQ(voice.data[M4[op] + 11], c.expected)
                << "coarse " << int(c.coarse) << " fine " << int(c.fine) << ", op" << op;
            // Fine has to end at 0, as any remainder would move the carrier off the harmonic ratio
            // just chosen.
            EXPECT_EQ(voice.data[M3[op] + 2], 0);  // fine
        }
    }
}

TEST(KeepInTune, NeutralisesPitchAndLeavesModulatorsAndLockedParts) {
    OChromosome voice;
    MakeAlive(voice, 5, "x");
    // The stored algorithm 4 has carrier mask 0x5, which leaves op2 and op4 as modulators that
    // must come through unchanged.
    voice.data[165] = 4;  // algorithm 5: carriers op1 and op3
    for (int op = 1; op <= 4; ++op) {
        voice.data[M4[op] + 11] = 10;  // ratio 3
        voice.data[M4[op] + 12] = 6;   // detune +3
        voice.data[M3[op] + 0] = 1;    // fixed frequency
    }
    voice.data[173] = 5;  // PMS
    const std::vector<std::uint8_t> before = voice.data;

    std::vector<std::uint8_t> tuned = before;
    KeepInTune(tuned.data());
    for (int op : {1, 3}) {
        // Coarse 10 is ratio 3 and goes to 13, ratio 4. Detune goes from 6 to its centre 3, and
        // the fixed-frequency flag is cleared because a fixed pitch would ignore the ratio.
        EXPECT_EQ(tuned[M4[op] + 11], 13) << "op" << op;
        EXPECT_EQ(tuned[M4[op] + 12], 3) << "op" << op;
        EXPECT_EQ(tuned[M3[op] + 0], 0) << "op" << op;
    }
    for (int op : {2, 4}) {
        for (std::uint16_t p :
             voice_parts::Positions(voice_parts::OperatorPartIndex(op, voice_parts::Frequency)))
            EXPECT_EQ(tuned[p], before[p]) << "modulator op" << op << " position " << p;
    }
    EXPECT_EQ(tuned[175], 24);
    // Positions 203 to 205, the end of the range being exclusive. Together with the rates at 200
    // to 202 they make up the pitch-envelope part.
    EXPECT_EQ(std::vector<std::uint8_t>(tuned.begin() + 203, tuned.begin() + 206),
              (std::vector<std::uint8_t>{50, 50, 50}));
    EXPECT_EQ(tuned[200], before[200]);  // the rates are not pitch
    // The value is capped at 1, not set to it: 5 becomes 1 here, while 0 stays 0 in the check
    // below.
    EXPECT_EQ(tuned[173], 1);
    std::vector<std::uint8_t> noVibrato = before;
    noVibrato[173] = 0;
    KeepInTune(noVibrato.data());
    EXPECT_EQ(noVibrato[173], 0);

    // Position 173 belongs to the lfo part, so locking that part must also switch off the cap on
    // it.
    VoiceLocks locks;
    for (const char* part : {"op1.frequency", "transpose", "pitch-envelope", "lfo"})
        locks.set(*voice_parts::FindPart(part));
    std::vector<std::uint8_t> locked = before;
    KeepInTune(locked.data(), locks);
    for (const char* part : {"op1.frequency", "transpose", "pitch-envelope", "lfo"}) {
        for (std::uint16_t p : voice_parts::Positions(*voice_parts::FindPart(part)))
            EXPECT_EQ(locked[p], before[p]) << part << " position " << p;
    }
    EXPECT_EQ(locked[M4[3] + 11], 13);  // op3 not locked: tuned
}

TEST_F(BreedingOptionsTest, InTuneVoicesHaveHarmonicCarriersAndNeutralPitch) {
    GeneticsSettings.MutationRate = 5000;
    GeneticsSettings.TranspositionRate = 5000;
    OPopulation population;
    population.options.inTune = true;
    // A separate generator picks the victims, so choosing them takes no draws from the stream that
    // breeding uses.
    std::mt19937 kills(7);
    std::size_t checked = 0;
    for (int g = 0; g < 12; ++g) {
        for (OChromosome& c : population.individuals) {
            // Generations 0, 4 and 8 kill everyone, which also covers voices made without any
            // survivor; the others kill about half and leave parents.
            if (g % 4 == 0 || kills() % 2 == 0)
                c.Kill();
        }
        population.Evolve();
        for (const OChromosome& c : population.individuals) {
            // Evolve ages survivors, so age 0 marks the voices made in this generation.
            if (c.age != 0)
                continue;
            ++checked;
            // Taken from each voice's own algorithm byte, since breeding changes the algorithm and
            // with it which operators must be in tune.
            const unsigned carriers = CarrierMask(c.data[165]);
            for (int op = 1; op <= 4; ++op) {
                if ((carriers & (1u << (op - 1))) == 0)
                    continue;
                EXPECT_TRUE(IsHarmonicCoarse(c.data[M4[op] + 11])) << "op" << op;
                EXPECT_EQ(c.data[M3[op] + 2], 0) << "op" << op;
                EXPECT_EQ(c.data[M3[op] + 0], 0) << "op" << op;
                EXPECT_EQ(c.data[M4[op] + 12], 3) << "op" << op;
            }
            EXPECT_EQ(c.data[175], 24);
            EXPECT_EQ(c.data[203], 50);
            EXPECT_EQ(c.data[204], 50);
            EXPECT_EQ(c.data[205], 50);
            EXPECT_LE(c.data[173], 1);
        }
    }
    // Guards against a run in which the age filter skips nearly everything and the checks above
    // pass without testing much.
    EXPECT_GE(checked, 200u);
}

TEST_F(BreedingOptionsTest, MutationByAmountStepsWithinItsShareOfTheRange) {
    GeneticsSettings.MutationRate = 10000;
    GeneticsSettings.TranspositionRate = 0;
    for (int amount : {1, 10, 50}) {
        SCOPED_TRACE("amount " + std::to_string(amount));
        for (int start : {0, 50, 127}) {  // at the bottom, inside and at the top of the ranges
            OPopulation population;
            population.options.mutationAmount = amount;
            OChromosome& parent = population.individuals[0];
            MakeAlive(parent, start, "parent");
            std::map<std::uint16_t, std::set<int>> steps;  // by position
            for (int k = 0; k < 300; ++k) {
                OChromosome child;
                population.Clone(&parent, &child);
                for (const GeneRecord* g : AllGenes()) {
                    const int v = child.data[g->byteIndex], from = parent.data[g->byteIndex];
                    ASSERT_GE(v, g->minValue);
                    ASSERT_LE(v, g->maxValue);
                    // Name positions never enter the map, so the loop below passes over them
                    // through its count test.
                    if (g->byteIndex < 190 || g->byteIndex > 199)  // the name is set anew
                        steps[g->byteIndex].insert(v - from);
                }
            }
            for (const GeneRecord* g : AllGenes()) {
                if (g->minValue == g->maxValue || steps.count(g->byteIndex) == 0)
                    continue;
                const int range = g->maxValue - g->minValue;
                // The largest step is the percentage of the range, rounded to nearest but at least
                // 1. For a range of 99, amount 10 gives (990 + 50) / 100 = 10; for a range of 3,
                // amount 1 gives 53 / 100 = 0, raised to 1.
                const int d = std::max(1, (amount * range + 50) / 100);
                const int from = parent.data[g->byteIndex];
                const auto& seen = steps[g->byteIndex];
                // The set is ordered, so its first and last entries are the extreme steps. The
                // bounds shrink at the edge of the range: a parent gene at its minimum allows no
                // step below 0.
                EXPECT_GE(*seen.begin(), std::max(-d, g->minValue - from)) << g->byteIndex;
                EXPECT_LE(*seen.rbegin(), std::min(d, g->maxValue - from)) << g->byteIndex;
                // With d below 20 there are at most 39 different steps for 300 clones, enough to
                // expect both ends, and the fixed seed makes the outcome repeatable. Genes too
                // close to a limit are left out because clamping could cut a step short.
                if (start == 50 && d < 20 && from - d >= g->minValue && from + d <= g->maxValue) {
                    // Inside the range both ends of the step are reached.
                    EXPECT_EQ(*seen.begin(), -d) << g->byteIndex;
                    EXPECT_EQ(*seen.rbegin(), d) << g->byteIndex;
                }
            }
        }
    }
}

TEST_F(BreedingOptionsTest, MutationByAmountDrawsAsOftenAsAFullRedraw) {
    // The amount changes the values, never the number or order of draws.
    for (std::int16_t rate : {0, 3000, 10000}) {
        std::int32_t next[2];
        for (int which = 0; which < 2; ++which) {
            GeneticsSettings.MutationRate = rate;
            OPopulation population;
            population.options.mutationAmount = which == 0 ? 100 : 7;
            MakeAlive(population.individuals[0], 3, "a");
            MakeAlive(population.individuals[1], 9, "b");
            // Seeded after the parents are set up, so only draws from here on count.
            SeedRandom(99);
            OChromosome child;
            population.Clone(&population.individuals[0], &child);
            population.Crossover(&population.individuals[0], &population.individuals[1], &child);
            // Two runs from one seed give the same next number when they have used up equally many
            // draws. This single value therefore stands in for counting them.
            next[which] = Random();
        }
        EXPECT_EQ(next[0], next[1]) << "rate " << rate;
    }
}

TEST_F(BreedingOptionsTest, LockedPartsKeepTheLockSourceInEveryNewVoice) {
    GeneticsSettings.MutationRate = 10000;
    GeneticsSettings.TranspositionRate = 10000;
    struct Case {
        std::vector<const char*> parts;
        bool inTune;
    };
    std::vector<const char*> all;
    for (std::size_t p = 0; p < voice_parts::Count; ++p)
        all.push_back(voice_parts::PartName(p));
    // The in-tune case checks that a lock wins over tuning: the locked carriers keep the source's
    // ratio even if it is not harmonic. The last case locks every part, leaving nothing for the
    // variation check at the end.
    const Case cases[] = {
        {{"algorithm"}, false},
        {{"op1.envelope", "op2.envelope", "op3.envelope", "op4.envelope", "algorithm"}, false},
        {{"lfo", "transpose", "name"}, false},
        {{"op1.frequency", "op3.frequency", "pitch-envelope"}, true},
        {all, false},
    };
    for (const Case& c : cases) {
        std::string trace;
        for (const char* part : c.parts)
            trace += std::string(part) + " ";
        SCOPED_TRACE(trace + (c.inTune ? "in tune" : ""));

        OPopulation population;
        population.Evolve();
        OChromosome& source = population.individuals[3];
        // Must come before the copies below, because the name also lies in the voice data at 190
        // to 199. With 11 characters it is longer than those ten bytes, so the full name can reach
        // a child only through lockName.
        source.SetName("Locked bell");
        population.options.inTune = c.inTune;
        // The options hold a copy, so the lock keeps its values when individual 3 is itself killed
        // in the loop.
        population.options.lockSource = source.data;
        population.options.lockName = source.name;
        for (const char* part : c.parts)
            population.options.locks.set(*voice_parts::FindPart(part));
        const BreedingOptions& o = population.options;

        std::mt19937 kills(11);
        std::size_t made = 0;
        std::vector<bool> varied(voice_parts::Count, false);
        for (int g = 1; g <= 20; ++g) {
            // Noted before Evolve, since afterwards the places are filled and no longer show who
            // was killed.
            std::array<bool, OPopulation::Size> killed = {};
            for (std::size_t i = 0; i < OPopulation::Size; ++i) {
                // Covers the three ways of making a voice: generations 6, 12 and 18 leave no
                // survivor, 3, 9 and 15 leave only individual 5, and the others kill about a
                // third.
                if (g % 6 == 0 || (g % 6 == 3 ? i != 5 : kills() % 3 == 0)) {
                    population.individuals[i].Kill();
                    killed[i] = true;
                }
            }
            population.Evolve();
            for (std::size_t i = 0; i < OPopulation::Size; ++i) {
                if (!killed[i])
                    continue;
                ++made;
                const OChromosome& child = population.individuals[i];
                for (std::size_t part = 0; part < voice_parts::Count; ++part) {
                    for (std::uint16_t p : voice_parts::Positions(part)) {
                        if (o.locks.test(part)) {
                            ASSERT_EQ(child.data[p], o.lockSource[p])
                                << voice_parts::PartName(part) << " position " << p;
                        } else if (child.data[p] != o.lockSource[p]) {
                            // One differing byte in any generation is enough. A part that never
                            // differs would mean that a lock reaches further than the part it
                            // names.
                            varied[part] = true;
                        }
                    }
                }
                if (o.locks.test(voice_parts::Name)) {
                    EXPECT_STREQ(child.name, "Locked bell");
                }
            }
        }
        EXPECT_GT(made, 200u);
        for (std::size_t part = 0; part < voice_parts::Count; ++part) {
            if (!o.locks.test(part)) {
                EXPECT_TRUE(varied[part]) << voice_parts::PartName(part) << " never varied";
            }
        }
    }
}

TEST(ApplyLocks, WithoutLocksOrWithoutASourceChangesNothing) {
    OChromosome voice;
    MakeAlive(voice, 20, "x");
    const std::vector<std::uint8_t> before = voice.data;
    BreedingOptions options;
    // The source is filled with 1 while the voice was built from 20, so values copied by mistake
    // would show.
    options.lockSource.assign(VoiceLength(), 1);
    std::string name = "kept";
    ApplyLocks(options, voice.data.data(), &name);  // nothing locked
    EXPECT_EQ(voice.data, before);
    EXPECT_EQ(name, "kept");

    options.locks.set(voice_parts::Algorithm);
    options.lockSource.clear();  // locked, but no source to take the values from
    ApplyLocks(options, voice.data.data(), &name);
    EXPECT_EQ(voice.data, before);
}

// The plan's steps, checked against what Evolve promises: survivors aged and untouched, the
// places filled, each parent counted once per place however often a place was made.
TEST_F(EvolvePlanTest, StepsMakeAValidGeneration) {
    struct Case {
        const char* what;
        std::vector<std::size_t> survivors;
        OPopulation::EvolvePlan::Operator op;
    };
    using Op = OPopulation::EvolvePlan::Operator;
    // The number of survivors decides the operator: none gives random voices, one gives clones,
    // two or more give crossover.
    const Case cases[] = {
        {"none survived", {}, Op::Random},
        {"one survived", {9}, Op::Clone},
        {"two survived", {4, 30}, Op::Crossover},
        {"many survived", {0, 1, 2, 7, 8, 15, 16, 22, 31}, Op::Crossover},
    };
    GeneticsSettings.MutationRate = 2000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OPopulation population;
        population.Evolve();
        // The second Evolve then ages the other individuals and may credit them with a child, so
        // the counters compared below do not all start at zero.
        population.individuals[0].Kill();
        population.Evolve();  // survivors with ages and children of their own
        for (std::size_t i = 0; i < OPopulation::Size; ++i) {
            if (std::find(c.survivors.begin(), c.survivors.end(), i) == c.survivors.end())
                population.individuals[i].Kill();
        }
        // Taken after the kills, so it also records the dead individuals, whose data must stay as
        // it is until Finish.
        const std::vector<OChromosome> before(population.individuals.begin(),
                                              population.individuals.end());
        const std::uint16_t generation = population.generation;

        OPopulation::EvolvePlan plan;
        ASSERT_TRUE(population.BeginEvolve(&plan));
        // BeginEvolve already advances the generation and ages the survivors. Finish must not do
        // so again, which is checked after it.
        EXPECT_EQ(population.generation, generation + 1);
        EXPECT_EQ(plan.op, c.op);
        EXPECT_EQ(plan.places.size(), OPopulation::Size - c.survivors.size());
        EXPECT_TRUE(std::is_sorted(plan.places.begin(), plan.places.end()));
        for (std::size_t i = 0; i < OPopulation::Size; ++i) {
            const bool survived =
                std::find(c.survivors.begin(), c.survivors.end(), i) != c.survivors.end();
            EXPECT_EQ(plan.survivor[i], survived) << i;
            EXPECT_EQ(population.individuals[i].age, before[i].age + (survived ? 1 : 0)) << i;
        }
        if (c.op == Op::Clone) {
            EXPECT_EQ(plan.onlySurvivor, c.survivors[0]);
        }

        std::vector<OChromosome> children(plan.places.size());
        std::vector<OPopulation::Parents> parents(plan.places.size());
        std::map<int, int> expectedChildren;
        for (std::size_t k = 0; k < plan.places.size(); ++k) {
            // Places take one, two or three attempts in turn, for k = 0, 1 and 2, and so on. Each
            // attempt overwrites the child and its parents, so only the last one may be credited.
            for (int attempt = 0; attempt < 1 + static_cast<int>(k % 3); ++attempt)
                parents[k] = population.MakeChild(plan, &children[k]);
            const OPopulation::Parents& p = parents[k];
            switch (c.op) {
            case Op::Random:
                EXPECT_EQ(p.a, -1);
                EXPECT_EQ(p.b, -1);
                break;
            case Op::Clone:
                EXPECT_EQ(p.a, static_cast<int>(c.survivors[0]));
                EXPECT_EQ(p.b, -1);
                break;
            case Op::Crossover:
                ASSERT_GE(p.a, 0);
                ASSERT_GE(p.b, 0);
                EXPECT_NE(p.a, p.b);
                EXPECT_TRUE(plan.survivor[static_cast<std::size_t>(p.a)]);
                EXPECT_TRUE(plan.survivor[static_cast<std::size_t>(p.b)]);
                break;
            }
            EXPECT_FALSE(children[k].IsDead());
            // An unused parent is -1 and is skipped: a clone credits one parent, a crossover two,
            // a random voice none.
            for (int parent : {p.a, p.b}) {
                if (parent >= 0)
                    ++expectedChildren[parent];
            }
        }
        for (std::size_t i = 0; i < OPopulation::Size; ++i) {  // making touches no individual
            EXPECT_EQ(population.individuals[i].data, before[i].data) << i;
            EXPECT_EQ(population.individuals[i].children, before[i].children) << i;
        }

        // The three lists run in parallel: children[k] and parents[k] belong to the place
        // plan.places[k].
        population.Finish(plan, children, parents);
        EXPECT_EQ(population.generation, generation + 1);
        for (std::size_t k = 0; k < plan.places.size(); ++k) {
            const OChromosome& placed = population.individuals[plan.places[k]];
            EXPECT_EQ(placed.data, children[k].data);
            EXPECT_STREQ(placed.name, children[k].name);
            EXPECT_FALSE(placed.IsDead());
            EXPECT_EQ(placed.age, 0);
        }
        for (std::size_t survivor : c.survivors) {
            const OChromosome& s = population.individuals[survivor];
            EXPECT_EQ(s.data, before[survivor].data);
            // Indexing the map yields 0 for a survivor that was never picked. In the clone case
            // the only survivor gains one child for each place filled.
            EXPECT_EQ(s.children, before[survivor].children + expectedChildren[int(survivor)])
                << survivor;
        }
    }
}

TEST_F(EvolvePlanTest, WithEveryoneAliveThereIsNoPlan) {
    OPopulation population;
    population.Evolve();
    const std::uint16_t generation = population.generation;
    OPopulation::EvolvePlan plan;
    // With no free place BeginEvolve returns false and must change nothing: neither the generation
    // nor the ages, which are still 0 from the first Evolve.
    EXPECT_FALSE(population.BeginEvolve(&plan));
    EXPECT_EQ(population.generation, generation);
    for (const OChromosome& c : population.individuals)
        EXPECT_EQ(c.age, 0);
}

}  // namespace
