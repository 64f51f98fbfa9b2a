/*
 * Checks random drawing, breeding and lineage of a 32-individual population against exact draws,
 * counts and gene bytes. The tests share two pieces of process-wide state: the settings, which the
 * Breeding fixture saves and restores, and the random generator, which tests reseed to make a
 * result repeatable. Most tests build an OPopulation, mark individuals with recognisable gene
 * values, run one operator or Evolve, and read from the child's bytes where each gene came from.
 * Order matters: building a population reseeds the generator, so a test that needs a particular
 * sequence calls SeedRandom after that.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <ctime>

#include "genetics/population.h"
#include "genetics/tests/all_genes.h"
#include "genetics/tests/fixed_seed.h"

namespace {

// An equal minimum and maximum leave one legal value, so callers can treat minValue as the
// expected byte without looking at maxValue.
bool IsFixed(const GeneRecord* g) {
    return g->minValue == g->maxValue;
}

// Restores the process-wide settings after each test and seeds the generator.
class Breeding : public ::testing::Test {
protected:
    // The copy has to be taken before a test body touches the settings. The seed set here reaches
    // only draws made before the first OPopulation is built, because that constructor starts the
    // generator again at TestPopulationSeed.
    void SetUp() override {
        saved = GeneticsSettings;
        SeedRandom(4711);
    }
    // GoogleTest runs this even after a failed ASSERT has left the test body early, so changed
    // rates do not leak into the next test.
    void TearDown() override { GeneticsSettings = saved; }

    // Rates count in ten-thousandths. A draw r from 0 to 32767 becomes r * 10000 / 32768, which is
    // 0 to 9999, and a transposition happens only when that is below the rate. So 0 switches it
    // off and 10000 forces it; the tests use both ends to take chance out of the result.
    void SetRates(std::int16_t crossover, std::int16_t mutation, std::int16_t transposition) {
        GeneticsSettings.CrossoverRatio = crossover;
        GeneticsSettings.MutationRate = mutation;
        GeneticsSettings.TranspositionRate = transposition;
    }

    // A living individual whose every variable gene holds `value` and whose fixed genes hold
    // their value; named `name`.
    static void MakeAlive(OChromosome& c, std::uint8_t value, const char* name) {
        // The value is not checked against the gene's range, and some tests pass one outside it on
        // purpose. Fixed genes still get their legal byte, so a later range check can only fail on
        // variable genes.
        for (const GeneRecord* g : AllGenes())
            c.data[g->byteIndex] = IsFixed(g) ? static_cast<std::uint8_t>(g->minValue) : value;
        // The individual's own buffer is handed back as the source, so SetData has to accept its
        // own data. The name is set last so that nothing SetData does can replace it.
        c.SetData(c.data.data());
        c.SetName(name);
    }

    // Both bounds are inclusive, so for a fixed gene the two checks together demand its exact
    // value. EXPECT rather than ASSERT lets one run report every bad position.
    static void ExpectInRange(const OChromosome& c) {
        for (const GeneRecord* g : AllGenes()) {
            const auto v = c.data[g->byteIndex];
            EXPECT_GE(v, g->minValue) << "position " << g->byteIndex;
            EXPECT_LE(v, g->maxValue) << "position " << g->byteIndex;
        }
    }

    GeneticsSettingsRecord saved;
};

TEST(RandomGenerator, FollowsTheLinearCongruentialFormula) {
    struct Case {
        std::uint16_t seed;
        std::int32_t draws[4];
    };
    // Each row lists the first four draws after seeding. Seed 1's row is seed 0's row moved on by
    // one draw (346, 130, 10982), so the values pin down both the seeding and the step from one
    // state to the next.
    const Case cases[] = {
        {0, {0, 346, 130, 10982}},
        {1, {346, 130, 10982, 1090}},
        {12345, {15301, 24996, 10921, 23577}},
        {65535, {19674, 22826, 13739, 4027}},
    };
    for (const Case& c : cases) {
        SeedRandom(c.seed);
        for (std::int32_t expected : c.draws)
            EXPECT_EQ(Random(), expected) << "seed " << c.seed;
    }
}

TEST(GeneticsSettingsDefaults, AreTheDocumentedOnes) {
    // A fresh record is read here, not the process-wide GeneticsSettings, so changes made there by
    // other tests cannot affect the result.
    const GeneticsSettingsRecord defaults;
    EXPECT_EQ(defaults.CrossoverRatio, 5000);
    EXPECT_EQ(defaults.MutationRate, 100);
    EXPECT_EQ(defaults.TranspositionRate, 100);
    EXPECT_EQ(defaults.AutoEvolve, 0);
    EXPECT_EQ(defaults.AEWhen, 8);
}

TEST(PopulationSeed, ATestProgramSeedsEveryNewPopulationTheSame) {
    // This program links the fixed seed: a new population starts the generator at it.
    SeedRandom(1);
    // The generator is put at seed 1 before this population and at seed 2 before the next one. If
    // the constructor did not reseed, the two following draws would come from different sequences
    // and differ.
    OPopulation first;
    const std::int32_t firstDraw = Random();
    SeedRandom(2);
    OPopulation second;
    EXPECT_EQ(Random(), firstDraw);
    SeedRandom(TestPopulationSeed);
    EXPECT_EQ(Random(), firstDraw);
}

TEST(PopulationSeed, ByDefaultANewPopulationSeedsFromTheCalendarClock) {
    // The seed source is process-wide and this test has no fixture to restore it, so
    // TestSeedSource must be put back before the test ends, or later populations would stop being
    // repeatable.
    SetSeedSource(nullptr);
    const auto before = static_cast<std::uint16_t>(std::time(nullptr));
    OPopulation population;
    const std::int32_t draw = Random();
    const auto after = static_cast<std::uint16_t>(std::time(nullptr));
    SetSeedSource(&TestSeedSource);
    std::set<std::int32_t> clockDraws;
    // The clock may tick while the population is built, so the draw may match any second from
    // before to after. The loop compares with != and casts after + 1 back to 16 bits so that it
    // survives a wrap: with before 65535 and after 0 it tries seeds 65535 and 0, then stops at 1.
    for (std::uint16_t seed = before; seed != static_cast<std::uint16_t>(after + 1); ++seed) {
        SeedRandom(seed);
        clockDraws.insert(Random());
    }
    EXPECT_EQ(clockDraws.count(draw), 1u);
}

// Populations made one after another within one second (New, Evolve, New, Evolve) would
// breed the same voices from the same second's seed.
TEST(PopulationSeed, NewPopulationsOfOneSecondBreedDifferentVoices) {
    SetSeedSource(nullptr);
    // A set keeps equal voices once, so a size of 5 at the end proves that all five first voices
    // differ.
    std::set<std::vector<std::uint8_t>> firstVoices;
    for (int i = 0; i < 5; ++i) {
        OPopulation population;
        population.Evolve();
        firstVoices.insert(population.individuals[0].data);
    }
    SetSeedSource(&TestSeedSource);
    EXPECT_EQ(firstVoices.size(), 5u);
}

TEST_F(Breeding, NewPopulationIsGenerationZeroAndAllDead) {
    OPopulation population;
    EXPECT_EQ(population.generation, 0);
    for (const OChromosome& c : population.individuals)
        EXPECT_EQ(c.flags, OChromosome::FlagDead);
}

TEST_F(Breeding, RandomVoiceDrawsEveryVariableGeneInRange) {
    OPopulation population;
    SeedRandom(99);
    OChromosome& child = population.individuals[0];
    std::fill(child.data.begin(), child.data.end(), 0xC8);  // out of every gene's range
    population.RandomVoice(&child);
    ExpectInRange(child);
    for (const GeneRecord* g : AllGenes()) {
        if (IsFixed(g)) {
            EXPECT_EQ(child.data[g->byteIndex], g->minValue) << "position " << g->byteIndex;
        }
    }
    EXPECT_EQ(child.flags, 0);
    // The name field is ten bytes at offset 190, read by length and not up to a terminator. The
    // two strings are therefore equal only if the individual's name has exactly ten characters.
    EXPECT_EQ(std::string(child.name),
              std::string(reinterpret_cast<const char*>(child.data.data() + 190), 10));
}

TEST_F(Breeding, RandomVoiceCostsOneDrawPerVariableGene) {
    OPopulation population;
    SeedRandom(7);
    population.RandomVoice(&population.individuals[0]);
    // The draw after the operation serves as a marker of the generator's position. Replaying seed
    // 7 and discarding 131 draws must reach the same marker, so a change in the number of variable
    // genes changes this count.
    const std::int32_t next = Random();
    SeedRandom(7);
    for (int i = 0; i < 131; ++i)
        Random();
    EXPECT_EQ(Random(), next);
}

TEST_F(Breeding, CloneWithoutMutationOrTranspositionCopiesTheParent) {
    SetRates(5000, 0, 0);
    OPopulation population;
    OChromosome& parent = population.individuals[3];
    OChromosome& child = population.individuals[9];
    MakeAlive(parent, 5, "A parent with a long name");
    // Bytes 190 to 199 are left alone because they hold the name, which is compared separately
    // below. The other positions get their own index, which fits a byte as the highest is 207, so
    // a gene copied to the wrong place would show.
    for (std::size_t i = 0; i < 208; ++i)
        if (i < 190 || i > 199)
            parent.data[i] = static_cast<std::uint8_t>(i);  // any bytes: clone copies them all
    // Starting from 6 instead of zero shows that Clone adds one to the parent's count and does not
    // set it.
    parent.children = 6;
    population.Clone(&parent, &child);
    EXPECT_EQ(child.data, parent.data);
    EXPECT_STREQ(child.name, "A parent w");  // the voice's name field, not the full name
    EXPECT_EQ(child.flags, 0);
    EXPECT_EQ(child.age, 0);
    EXPECT_EQ(parent.children, 7);
}

TEST_F(Breeding, FullMutationRedrawsEveryVariableGeneAndNoFixedOne) {
    SetRates(5000, 10000, 0);
    OPopulation population;
    OChromosome& parent = population.individuals[0];
    OChromosome& child = population.individuals[1];
    // 0xC8 is 200. A child gene still holding it fails ExpectInRange, which is how a variable gene
    // that escaped mutation is caught.
    MakeAlive(parent, 0xC8, "P");  // every variable gene out of range, so a kept one shows
    population.Clone(&parent, &child);
    ExpectInRange(child);
    for (const GeneRecord* g : AllGenes()) {
        if (IsFixed(g)) {
            EXPECT_EQ(child.data[g->byteIndex], parent.data[g->byteIndex]);
        }
    }
}

TEST_F(Breeding, FullTranspositionSwapsEachGroupBetweenTwoSlots) {
    SetRates(5000, 0, 10000);
    OPopulation population;
    OChromosome& parent = population.individuals[0];
    MakeAlive(parent, 0, "P");
    // Give every grouped gene a value that tells its group, slot and rank.
    for (std::uint16_t g = 1; g <= 6; ++g)
        for (std::uint16_t m = 1; m <= 4; ++m) {
            int rank = 0;
            // FindGene works as an iterator: null asks for the first gene of the group and slot,
            // and passing the previous result asks for the next until it returns null. The value
            // is slot * 8 + rank, so slot 3, rank 2 gets 26, and 26 / 8 gives the slot back. This
            // stays unambiguous only while a slot has at most eight genes.
            for (const GeneRecord* r = population.FindGene(g, m, nullptr); r;
                 r = population.FindGene(g, m, r))
                parent.data[r->byteIndex] = static_cast<std::uint8_t>(m * 8 + rank++);
        }

    for (std::uint16_t seed : {1, 2, 3, 500, 65000}) {
        SeedRandom(seed);
        OChromosome& child = population.individuals[1];
        population.Clone(&parent, &child);
        for (std::uint16_t g = 1; g <= 6; ++g) {
            // Which parent slot each child slot now carries, checked gene by gene.
            std::vector<int> carried;
            for (std::uint16_t m = 1; m <= 4; ++m) {
                const GeneRecord* r = population.FindGene(g, m, nullptr);
                // The slot is decoded from the first gene alone. The loop below then requires the
                // remaining genes to come from that same slot in unchanged order, so a slot that
                // moved only in part fails.
                const int slot = child.data[r->byteIndex] / 8;
                int rank = 0;
                for (; r; r = population.FindGene(g, m, r))
                    EXPECT_EQ(child.data[r->byteIndex], slot * 8 + rank++);
                carried.push_back(slot);
            }
            // Exactly two places out of order, together with the sorted check that no slot was
            // lost or doubled, can only mean one swap. For example, carried 1, 4, 3, 2 has two
            // moved places and sorts to 1, 2, 3, 4.
            int moved = 0;
            for (int m = 1; m <= 4; ++m)
                moved += carried[static_cast<std::size_t>(m - 1)] != m;
            EXPECT_EQ(moved, 2) << "group " << g << " seed " << seed;
            std::vector<int> sorted = carried;
            std::sort(sorted.begin(), sorted.end());
            EXPECT_EQ(sorted, (std::vector<int>{1, 2, 3, 4}));
        }
        for (std::size_t i = 0; i < 208; ++i) {
            // AllGenes must have an entry for each of the 208 positions, because r starts as null
            // and is dereferenced right after the search.
            const GeneRecord* r = nullptr;
            for (const GeneRecord* gene : AllGenes())
                if (gene->byteIndex == i)
                    r = gene;
            if (r->group == 0 && (i < 190 || i > 199)) {
                EXPECT_EQ(child.data[i], parent.data[i]) << "ungrouped position " << i;
            }
        }
    }
}

TEST_F(Breeding, CrossoverAtTheExtremeRatiosCopiesOneParent) {
    struct Case {
        std::int16_t ratio;
        bool fromB;
    };
    // At ratio 0 no choice falls on parent B and at 10000 every choice does, so the child must be
    // a copy of a single parent whatever the generator draws.
    for (Case c : {Case{0, false}, Case{10000, true}}) {
        SetRates(c.ratio, 0, 0);
        OPopulation population;
        OChromosome &a = population.individuals[0], &b = population.individuals[1];
        OChromosome& child = population.individuals[2];
        // This name has 30 characters, well beyond the ten of the voice's name field. Unlike
        // Clone, whose child is named from that short field, Crossover passes on the full name,
        // and the comparison below would notice a cut.
        MakeAlive(a, 1, "Parent A, the elder of the two");
        MakeAlive(b, 2, "Parent B");
        population.Crossover(&a, &b, &child);
        const OChromosome& expected = c.fromB ? b : a;
        EXPECT_EQ(std::string(child.name), expected.name) << "ratio " << c.ratio;
        // The expected voice is the chosen parent's data with its name field written from the full
        // name. Both parents gain a child below, even though one of them gave no genes.
        std::vector<std::uint8_t> voice = expected.data;
        PutVoiceName(voice.data(), expected.name);
        EXPECT_EQ(child.data, voice) << "ratio " << c.ratio;
        EXPECT_EQ(a.children, 1);
        EXPECT_EQ(b.children, 1);
        EXPECT_EQ(child.flags, 0);
    }
}

TEST_F(Breeding, CrossoverTakesEachStretchBetweenPointsFromOneParent) {
    SetRates(5000, 0, 0);
    OPopulation population;
    OChromosome &a = population.individuals[0], &b = population.individuals[1];
    MakeAlive(a, 1, "A");
    MakeAlive(b, 2, "B");
    std::set<int> sourcesSeen;
    for (std::uint16_t seed = 1; seed <= 20; ++seed) {
        SeedRandom(seed);
        OChromosome& child = population.individuals[2];
        population.Crossover(&a, &b, &child);
        int source = 0;  // 1 or 2: the parent the current stretch comes from
        int choicesA = 0, choicesB = 0;
        for (const GeneRecord* g : AllGenes()) {
            if (g->byteIndex >= 190 && g->byteIndex <= 199)
                continue;  // the name field is rewritten from the chosen parent's name
            const int value = child.data[g->byteIndex];
            if (IsFixed(g)) {
                // Both parents hold the same byte in a fixed gene, so its value cannot show the
                // source. If it is also a crossover point, a new choice was made unseen, and
                // resetting source to 0 lets the next variable gene reveal it.
                EXPECT_EQ(value, g->minValue);
                if (g->crossoverPoint)
                    source = 0;  // a fixed point does not tell which parent it chose
                continue;
            }
            ASSERT_TRUE(value == 1 || value == 2) << "position " << g->byteIndex;
            // A new source is accepted only at a crossover point or when the current one is
            // unknown. Values 1, 1, 2 therefore pass if the third gene is a point and fail if it
            // is not, since 2 is then compared with the remembered 1.
            if (g->crossoverPoint || source == 0) {
                if (g->crossoverPoint)
                    (value == 1 ? choicesA : choicesB)++;
                source = value;
            }
            EXPECT_EQ(value, source) << "position " << g->byteIndex << " seed " << seed;
            sourcesSeen.insert(value);
        }
        EXPECT_TRUE(std::string(child.name) == "A" || std::string(child.name) == "B");
    }
    EXPECT_EQ(sourcesSeen, (std::set<int>{1, 2}));
}

TEST_F(Breeding, EvolveWithAllAliveChangesNothing) {
    OPopulation population;
    // The first Evolve fills the all-dead population with living voices of age 0. The second then
    // finds nothing to replace, and must neither raise the generation nor age anyone.
    population.Evolve();
    const std::uint16_t generation = population.generation;
    std::vector<std::vector<std::uint8_t>> before;
    for (const OChromosome& c : population.individuals)
        before.push_back(c.data);
    population.Evolve();
    EXPECT_EQ(population.generation, generation);
    for (std::size_t i = 0; i < 32; ++i) {
        EXPECT_EQ(population.individuals[i].data, before[i]);
        EXPECT_EQ(population.individuals[i].age, 0);
    }
}

TEST_F(Breeding, EvolveOfANewPopulationMakesRandomVoices) {
    OPopulation population;
    SeedRandom(31);
    population.Evolve();
    EXPECT_EQ(population.generation, 1);
    std::set<std::vector<std::uint8_t>> voices;
    for (const OChromosome& c : population.individuals) {
        EXPECT_EQ(c.flags, 0);
        EXPECT_EQ(c.age, 0);
        EXPECT_EQ(std::string(c.name),
                  std::string(reinterpret_cast<const char*>(c.data.data() + 190), 10));
        ExpectInRange(c);
        voices.insert(c.data);
    }
    EXPECT_EQ(voices.size(), 32u);
}

TEST_F(Breeding, EvolveWithOneSurvivorClonesIt) {
    SetRates(5000, 0, 0);
    OPopulation population;
    population.Evolve();
    for (std::size_t i = 0; i < 32; ++i)
        if (i != 17)
            population.individuals[i].Kill();
    OChromosome& survivor = population.individuals[17];
    // Nonzero starting values show that Evolve counts on from them: age 2 becomes 3, and 1 child
    // plus the 31 clones made for the other places gives 32.
    survivor.age = 2;
    survivor.children = 1;
    population.Evolve();
    EXPECT_EQ(population.generation, 2);
    EXPECT_EQ(survivor.age, 3);
    EXPECT_EQ(survivor.children, 32);
    for (std::size_t i = 0; i < 32; ++i) {
        if (i == 17)
            continue;
        EXPECT_EQ(population.individuals[i].data, survivor.data) << "individual " << i;
        EXPECT_EQ(population.individuals[i].age, 0);
        EXPECT_EQ(population.individuals[i].flags, 0);
    }
}

TEST_F(Breeding, EvolveWithTwoSurvivorsBreedsOnlyFromThem) {
    SetRates(5000, 0, 0);
    OPopulation population;
    // The individuals killed below carry gene values 10 or 11, while the two survivors get 1 and
    // 2. A child with 10 or 11 would therefore reveal a dead parent or a place that was never
    // refilled.
    for (std::size_t i = 0; i < 32; ++i)
        MakeAlive(population.individuals[i], static_cast<std::uint8_t>(10 + i % 2), "X");
    for (std::size_t i = 0; i < 32; ++i)
        if (i != 4 && i != 25)
            population.individuals[i].Kill();
    MakeAlive(population.individuals[4], 1, "Four");
    MakeAlive(population.individuals[25], 2, "TwentyFive");
    population.Evolve();

    // Thirty places are refilled by crossover, and each child counts for both of its parents, so
    // each survivor ends at 30 and not at 15.
    EXPECT_EQ(population.individuals[4].children, 30);
    EXPECT_EQ(population.individuals[25].children, 30);
    EXPECT_EQ(population.individuals[4].age, 1);
    EXPECT_EQ(population.individuals[25].age, 1);
    for (std::size_t i = 0; i < 32; ++i) {
        const OChromosome& c = population.individuals[i];
        EXPECT_EQ(c.flags, 0);
        if (i == 4 || i == 25)
            continue;
        EXPECT_EQ(c.age, 0);
        EXPECT_TRUE(std::string(c.name) == "Four" || std::string(c.name) == "TwentyFive");
        for (const GeneRecord* g : AllGenes()) {
            if (!IsFixed(g) && (g->byteIndex < 190 || g->byteIndex > 199)) {
                const int v = c.data[g->byteIndex];
                EXPECT_TRUE(v == 1 || v == 2)
                    << "individual " << i << " position " << g->byteIndex << " value " << v;
            }
        }
    }
}

TEST_F(Breeding, EvolveReplacesKilledAndDeadAlike) {
    OPopulation population;
    population.Evolve();
    population.individuals[0].Kill();                                    // killed: flags 3
    population.individuals[1].Kill(), population.individuals[1].Kill();  // dead: flags 1
    const std::vector<std::uint8_t> survivorVoice = population.individuals[2].data;
    population.Evolve();
    EXPECT_EQ(population.generation, 2);
    for (std::size_t i = 0; i < 32; ++i)
        EXPECT_EQ(population.individuals[i].flags, 0) << "individual " << i;
    EXPECT_EQ(population.individuals[0].age, 0);
    EXPECT_EQ(population.individuals[1].age, 0);
    EXPECT_EQ(population.individuals[2].age, 1);
    EXPECT_EQ(population.individuals[2].data, survivorVoice);
}

TEST_F(Breeding, EvolveStillFindsParentsWhenASurvivorsAgeWraps) {
    OPopulation population;
    population.Evolve();
    // Individuals 0 and 1 are the only survivors, so both must be parents of all 30 children.
    // After the wrap, individual 0 has age 0 just like a newborn, so parents cannot be picked by
    // testing for a nonzero age.
    for (std::size_t i = 2; i < 32; ++i)
        population.individuals[i].Kill();
    population.individuals[0].age = 0xFFFF;  // wraps to 0 in this step
    population.Evolve();
    EXPECT_EQ(population.individuals[0].age, 0);
    EXPECT_EQ(population.individuals[0].children, 30);
    EXPECT_EQ(population.individuals[1].children, 30);
}

TEST_F(Breeding, SameSeedAndPopulationGiveTheSameGeneration) {
    // Each call rebuilds everything from seed 1234 and kills every third individual, so runs
    // differ only through the seed used for the second generation. The result holds voice, name
    // and low byte of the child count for each individual.
    auto breed = [](std::uint16_t seed) {
        OPopulation population;
        SeedRandom(1234);
        population.Evolve();
        for (std::size_t i = 0; i < 32; i += 3)
            population.individuals[i].Kill();
        SeedRandom(seed);
        population.Evolve();
        population.individuals[5].Kill();
        population.Evolve();
        std::vector<std::uint8_t> all;
        for (const OChromosome& c : population.individuals) {
            all.insert(all.end(), c.data.begin(), c.data.end());
            // All 31 bytes of the name are compared, including those behind the terminator, so
            // leftovers there must be repeatable too.
            all.insert(all.end(), c.name, c.name + 31);
            all.push_back(static_cast<std::uint8_t>(c.children));
        }
        return all;
    };
    EXPECT_EQ(breed(77), breed(77));
    EXPECT_NE(breed(77), breed(78));
}

TEST_F(Breeding, AutoEvolveFiresAtItsThreshold) {
    struct Case {
        std::int16_t autoEvolve, when;
        int dead;
        bool evolves;
    };
    // Each row is the switch, the threshold, the number killed and the expected answer. With the
    // switch on, evolving starts once the dead reach the threshold: at threshold 8, seven dead are
    // too few, while eight or nine are enough.
    const Case cases[] =
        {
            {0, 8, 8, false}, {0, 8, 32, false}, {1, 8, 7, false},   {1, 8, 8, true},
            {1, 8, 9, true},  {1, 1, 1, true},   {1, 32, 31, false}, {1, 32, 32, true},
            {1, 0, 0, true},  // a hand-edited threshold of 0: evolve runs, changes nothing
            {1, -5, 0, true},
        };
    for (const Case& c : cases) {
        GeneticsSettings.AutoEvolve = c.autoEvolve;
        GeneticsSettings.AEWhen = c.when;
        OPopulation population;
        // A new population is entirely dead, so it is first filled with living voices. Only then
        // does killing c.dead of them give exactly that number.
        population.Evolve();
        for (int i = 0; i < c.dead; ++i)
            population.individuals[static_cast<std::size_t>(i)].Kill();
        const std::uint16_t generation = population.generation;
        EXPECT_EQ(population.TryAutoEvolve(), c.evolves)
            << "auto " << c.autoEvolve << " when " << c.when << " dead " << c.dead;
        // The return value and the effect are separate: with a threshold of 0 and nobody dead,
        // TryAutoEvolve returns true while the generation stays the same.
        const bool changed = c.evolves && c.dead > 0;
        EXPECT_EQ(population.generation, generation + (changed ? 1 : 0));
        // The pointer difference is the individual's index. Without evolving, exactly the first
        // c.dead individuals must still be dead; after evolving, none may be.
        for (const OChromosome& individual : population.individuals)
            EXPECT_EQ(individual.IsDead(),
                      !c.evolves && &individual - &population.individuals[0] < c.dead);
    }
}

TEST_F(Breeding, DrawsBecomeValuesChancesAndSlotsByTheirFormulas) {
    OPopulation population;
    // Seed 12345 draws 15301, 24996, 10921, 23577. A random voice's first variable genes are
    // 16 (0-32), 17 and 18 (0-100) and 19 (0-1), each r * (max - min + 1) / 32768 + min.
    SeedRandom(12345);
    OChromosome& random = population.individuals[0];
    population.RandomVoice(&random);
    // Integer division cuts the fraction: 15301 * 33 / 32768 is 15.4 and gives 15, and 24996 * 101
    // / 32768 is 77.04 and gives 77.
    EXPECT_EQ(std::vector<int>(random.data.begin() + 16, random.data.begin() + 20),
              (std::vector<int>{15, 77, 33, 1}));

    // Seed 5: a clone draws its 208 mutation tests first; the 209th draw, 18016, is group 1's
    // transposition test, p = 18016 * 10000 / 32768 = 5498, which passes only a rate above
    // 5498. Slots then come from r * 4 / 32768 + 1: a = 2, b = 2 (drawn again), 2, 1.
    OChromosome& parent = population.individuals[1];
    OChromosome& child = population.individuals[2];
    MakeAlive(parent, 0, "P");
    // Group 1 of a slot is five consecutive bytes; mark each with its slot and rank.
    auto position = [&](std::uint16_t slot, int rank) {
        return static_cast<std::size_t>(population.FindGene(1, slot, nullptr)->byteIndex + rank);
    };
    for (std::uint16_t slot = 1; slot <= 4; ++slot)
        for (int rank = 0; rank < 5; ++rank)
            parent.data[position(slot, rank)] = static_cast<std::uint8_t>(slot * 8 + rank);
    // The two rates lie on either side of the transposition test value 5498, which must be
    // strictly below the rate. At 5498 group 1 stays as it was; at 5499 slots 1 and 2 change
    // places, which 3 - slot expresses.
    for (std::int16_t rate : {5498, 5499}) {
        SetRates(5000, 0, rate);
        SeedRandom(5);
        population.Clone(&parent, &child);
        for (std::uint16_t slot = 1; slot <= 4; ++slot) {
            const int carried = rate == 5499 && slot <= 2 ? 3 - slot : slot;  // 1 and 2 swapped
            for (int rank = 0; rank < 5; ++rank)
                EXPECT_EQ(child.data[position(slot, rank)], carried * 8 + rank)
                    << "rate " << rate << " slot " << slot << " gene " << rank;
        }
    }
}

TEST_F(Breeding, RandomIndividualIsOneDrawScaledToThePopulation) {
    OPopulation population;
    std::map<std::ptrdiff_t, int> hits;
    SeedRandom(3);
    // Subtracting the start of the array turns the returned pointer into an index. The map is
    // ordered, so its first and last keys are the lowest and highest index drawn, and 3200 draws
    // give each of the 32 places about 100 chances.
    for (int i = 0; i < 3200; ++i)
        hits[population.RandomIndividual() - population.individuals.data()]++;
    EXPECT_EQ(hits.size(), 32u);
    EXPECT_EQ(hits.begin()->first, 0);
    EXPECT_EQ(hits.rbegin()->first, 31);

    // 346 * 32 / 32768 is 0.34, so the second draw lands on individual 0 as well.
    SeedRandom(0);  // first draw 0, second 346
    EXPECT_EQ(population.RandomIndividual(), &population.individuals[0]);
    EXPECT_EQ(population.RandomIndividual(), &population.individuals[0]);
    SeedRandom(12345);  // first draw 15301: 15301 * 32 / 32768 = 14
    EXPECT_EQ(population.RandomIndividual(), &population.individuals[14]);
}

}  // namespace

namespace {

// How many numbers an operation drew from the generator.
template <typename Operation> int DrawsOf(Operation operation) {
    SeedRandom(555);
    operation();
    // Braced initialisers are evaluated from left to right, so the array holds the draws in the
    // order they were made.
    const std::int32_t next[3] = {Random(), Random(), Random()};
    for (int n = 0; n < 10000; ++n) {
        SeedRandom(555);
        for (int k = 0; k < n; ++k)
            Random();
        if (Random() == next[0] && Random() == next[1] && Random() == next[2])
            return n;
    }
    return -1;
}

TEST_F(Breeding, EachOperatorDrawsInItsFixedAmount) {
    // A chance test uses up its draw even at rate 0, so the counts below stay at 214 for Clone and
    // 335 for Crossover. Higher rates would add draws that depend on chance.
    SetRates(5000, 0, 0);  // no mutation value and no transposition slot draws
    OPopulation population;
    OChromosome &a = population.individuals[0], &b = population.individuals[1];
    OChromosome& child = population.individuals[2];
    MakeAlive(a, 1, "A");
    MakeAlive(b, 2, "B");
    // A chance test for every gene, one per group for transposition, one per crossover point.
    EXPECT_EQ(DrawsOf([&] { population.Clone(&a, &child); }), 208 + 6);
    EXPECT_EQ(DrawsOf([&] { population.Crossover(&a, &b, &child); }), 208 + 121 + 6);
    EXPECT_EQ(DrawsOf([&] { population.RandomIndividual(); }), 1);
}

}  // namespace

namespace {

// How each operator names a child's making: the origin, the generation the child is made in
// and its parents as they were (the block's identity and the name), through Evolve and through
// the step API alike.
class Lineages : public Breeding {
protected:
    // A population of `survivors` living individuals (at the indices given), the rest dead,
    // at generation 5.
    static void Prepare(OPopulation& population, const std::vector<std::size_t>& survivors) {
        population.generation = 5;
        const char* names[] = {"Four", "TwentyFive", "Seven"};
        for (std::size_t k = 0; k < survivors.size(); ++k)
            MakeAlive(population.individuals[survivors[k]], static_cast<std::uint8_t>(k + 1),
                      names[k]);
    }
    // Builds the parent record a child is expected to carry from the individual's present state,
    // so it has to be called before that individual's data or name changes.
    static VoiceParent AsParent(const OChromosome& c) {
        return {VoiceId(c.data.data(), c.data.size()), c.name};
    }
};

TEST_F(Lineages, EachOperatorNamesItsParentsAndGeneration) {
    struct Case {
        const char* what;
        std::vector<std::size_t> survivors;
        VoiceOrigin origin;
    };
    const Case cases[] = {
        {"no survivor: random voices", {}, VoiceOrigin::Random},
        {"one survivor: clones", {4}, VoiceOrigin::Clone},
        {"survivors: crossovers", {4, 25, 7}, VoiceOrigin::Crossover},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OPopulation population;
        Prepare(population, c.survivors);
        // Keyed by voice identity, because a lineage names its parents by identity and not by
        // index. It is filled before Evolve so that it describes the parents as they were.
        std::map<std::uint64_t, std::string> parents;  // the survivors before the step
        for (std::size_t s : c.survivors)
            parents[AsParent(population.individuals[s]).id] = population.individuals[s].name;
        const OPopulation before = population;

        population.Evolve();
        for (std::size_t i = 0; i < 32; ++i) {
            const bool survivor = std::count(c.survivors.begin(), c.survivors.end(), i) != 0;
            const Lineage& l = population.individuals[i].lineage;
            SCOPED_TRACE("individual " + std::to_string(i));
            if (survivor) {
                EXPECT_EQ(l, before.individuals[i].lineage);  // a survivor keeps its own
                continue;
            }
            EXPECT_EQ(l.origin, c.origin);
            EXPECT_EQ(l.generation, 6);
            // The origin decides how many parent records are filled: two for a crossover, one for
            // a clone and none for a random voice. Unused ones must equal a default VoiceParent.
            const std::size_t named = c.origin == VoiceOrigin::Crossover ? 2
                                      : c.origin == VoiceOrigin::Clone   ? 1
                                                                         : 0;
            const VoiceParent* both[] = {&l.a, &l.b};
            for (std::size_t p = 0; p < 2; ++p) {
                if (p >= named) {
                    EXPECT_EQ(*both[p], VoiceParent{});
                    continue;
                }
                // ASSERT stops the test here on an unknown identity; otherwise the map lookup on
                // the next line would silently insert an empty name for it.
                ASSERT_EQ(parents.count(both[p]->id), 1u) << "parent " << p << " is no survivor";
                EXPECT_EQ(both[p]->name, parents[both[p]->id]);
            }
            if (named == 2) {
                EXPECT_NE(l.a.id, l.b.id);
            }
        }
    }
}

TEST_F(Lineages, TheStepApiNamesTheParentsItReturns) {
    OPopulation population;
    Prepare(population, {4, 25, 7});
    OPopulation::EvolvePlan plan;
    // The step API runs in a fixed order: BeginEvolve fills the plan, MakeChild is called once per
    // place in it, and Finish puts the children in. Children and parents are parallel vectors, so
    // entry k of both belongs to plan.places[k].
    ASSERT_TRUE(population.BeginEvolve(&plan));
    std::vector<OChromosome> children(plan.places.size());
    std::vector<OPopulation::Parents> parents;
    for (OChromosome& child : children)
        parents.push_back(population.MakeChild(plan, &child));
    for (std::size_t k = 0; k < children.size(); ++k) {
        SCOPED_TRACE("child " + std::to_string(k));
        const Lineage& l = children[k].lineage;
        EXPECT_EQ(l.origin, VoiceOrigin::Crossover);
        EXPECT_EQ(l.generation, 6);
        // MakeChild returns its parents as indexes into individuals, which lets the identity and
        // name stored in the lineage be checked against the individuals themselves before Finish
        // runs.
        EXPECT_EQ(l.a, AsParent(population.individuals[static_cast<std::size_t>(parents[k].a)]));
        EXPECT_EQ(l.b, AsParent(population.individuals[static_cast<std::size_t>(parents[k].b)]));
    }
    population.Finish(plan, children, parents);
    EXPECT_EQ(population.individuals[plan.places[0]].lineage, children[0].lineage);
}

TEST_F(Lineages, ANewVoiceOrAResetForgetsTheLineage) {
    OPopulation population;
    population.Evolve();
    OChromosome& c = population.individuals[3];
    ASSERT_EQ(c.lineage.origin, VoiceOrigin::Random);
    OChromosome copy = c;
    // The copy receives the same bytes it already has, and its lineage must still be cleared:
    // being given data counts as a new voice even when nothing in it differs.
    copy.SetData(c.data.data());
    EXPECT_EQ(copy.lineage, Lineage{});
    c.Reset();
    EXPECT_EQ(c.lineage, Lineage{});
}

TEST_F(Lineages, ParentsAreNamedAsTheyWereWhenTheChildWasMade) {
    OPopulation population;
    Prepare(population, {4});
    const VoiceParent before = AsParent(population.individuals[4]);
    population.Evolve();
    // Changing both name and a gene after the child was made alters what AsParent would now return
    // for this individual. The child must still match the earlier snapshot, so its lineage has to
    // hold its own copy and not look the parent up later.
    population.individuals[4].SetName("Renamed");
    population.individuals[4].data[16] ^= 1;
    EXPECT_EQ(population.individuals[0].lineage.a, before);
}

}  // namespace
