#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "genetics/population.h"

namespace {

// FNV-1a, 64 bits, over bytes fed one call at a time.
class Fnv1a {
public:
    void Add(const void* bytes, std::size_t n) {
        const auto* p = static_cast<const std::uint8_t*>(bytes);
        for (std::size_t i = 0; i < n; ++i) {
            hash ^= p[i];
            hash *= 0x100000001B3u;
        }
    }
    void Add(std::uint16_t word) { Add(&word, sizeof word); }
    std::uint64_t hash = 0xCBF29CE484222325u;
};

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
    for (std::size_t i = 0; i < OPopulation::Size; ++i) {
        OChromosome& c = population.individuals[i];
        const bool kill = g % 7 == 0   ? true
                          : g % 5 == 0 ? i != static_cast<std::size_t>(g) % OPopulation::Size
                                       : (i * 7 + static_cast<std::size_t>(g) * 3) % 5 < 2;
        if (kill && !c.IsDead())
            c.Kill();
    }
}

class BreedingHistory : public ::testing::Test {
protected:
    void SetUp() override { saved = GeneticsSettings; }
    void TearDown() override { GeneticsSettings = saved; }
    GeneticsSettingsRecord saved;
};

// The plain algorithm's breeding, pinned draw for draw: the hashes are what breeding made when
// the options were added, so any change to a draw, a value or a counter shows here.
TEST_F(BreedingHistory, OptionsOffBreedExactlyAsThePlainAlgorithm) {
    struct Case {
        std::int16_t crossover, mutation, transposition;
        std::uint64_t hashes[20];
    };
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
        ASSERT_EQ(population.options, BreedingOptions::Off());
        SeedRandom(4711);
        for (int g = 1; g <= 20; ++g) {
            KillForGeneration(population, g);
            population.Evolve();
            EXPECT_EQ(PopulationHash(population), c.hashes[g - 1])
                << "rates " << c.crossover << "/" << c.mutation << "/" << c.transposition
                << ", generation " << g;
        }
    }
}

}  // namespace
