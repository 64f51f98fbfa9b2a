#pragma once
// A population of 32 individuals and the genetic algorithm that breeds it: random voices,
// clones and crossover children, each with mutation and transposition, driven entirely by
// the gene table. Selection is the user's: the living survive, the dead are replaced.

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>

#include "genetics/chromosome.h"

// Process-wide genetics settings, shared by every population. The three rates are chances in
// units of 1/10000 (0 never, 10000 always).
struct GeneticsSettingsRecord {
    std::int16_t CrossoverRatio = 5000;    // a crossover point takes its genes from parent B
    std::int16_t MutationRate = 100;       // an inherited gene gets a new random value
    std::int16_t TranspositionRate = 100;  // a parameter group is swapped between two slots
    std::int16_t AutoEvolve = 0;           // non-zero: a kill evolves once AEWhen are dead
    std::int16_t AEWhen = 8;               // number of dead individuals that fires auto-evolve
};
extern GeneticsSettingsRecord GeneticsSettings;

// The process-wide random-number generator: a 32-bit linear congruential generator,
// state = state * 22695477 + 1 (mod 2^32), draw = bits 16-30 of the new state (0-32767).
// Its state is 1 until first seeded; seeding sets it to the 16-bit seed.
void SeedRandom(std::uint16_t seed);
std::int32_t Random();

// Where a new population's seed comes from: by default the calendar clock's seconds. A test
// program installs a fixed source, so that its draws are the same on every run and a failure
// reproduces; the program itself never replaces it. nullptr puts the clock back.
using SeedSource = std::uint16_t (*)();
void SetSeedSource(SeedSource source);

// Why Read refused a file, for the user's message:
//   NotPopulationFile  fewer than 4 bytes, or a magic other than "MTRA" and "MTRB"
//   VoiceLength        the header's voice length is not 208; voiceLength holds it
//   Truncated          the file ends (or reading it stops) before the last record is whole
//   DamagedVoice       a voice block is not four well-formed dumps: the first such
//                      individual, its name as the file holds it, and what is wrong with it
struct PopulationReadFault {
    enum class Cause { None, NotPopulationFile, VoiceLength, Truncated, DamagedVoice };
    Cause cause = Cause::None;      // None: the file was read
    std::uint16_t voiceLength = 0;  // the header's voice length, for VoiceLength
    int individual = -1;            // 0-31; -1 when the refusal had another cause (or none)
    std::string name;
    VoiceBlockCheck voice;
};

class OPopulation {
public:
    static constexpr std::size_t Size = 32;    // individuals in a population
    static constexpr std::size_t Columns = 4;  // individual i is shown at row i / 4, column i % 4

    // Generation 0 and 32 empty individuals; seeds the generator from the seed source.
    OPopulation();

    void RandomVoice(OChromosome* child);
    void Clone(OChromosome* parent, OChromosome* child);
    void Crossover(OChromosome* parentA, OChromosome* parentB, OChromosome* child);
    OChromosome* RandomIndividual();  // one draw, uniform over the 32

    void Evolve();         // replaces every dead individual; nothing when all are alive
    bool TryAutoEvolve();  // evolves when auto-evolve is on and enough are dead

    // Gene-table queries.
    const GeneRecord* FindGene(std::uint16_t group, std::uint16_t member,
                               const GeneRecord* after) const;
    std::uint16_t MaxMember(std::uint16_t group) const;
    std::uint16_t MaxGroup() const;

    // Population file (.mtr). Read expects a fresh population and a stream at the start of the
    // file; it returns false for a file it refuses (wrong magic or voice length, truncated, a
    // voice block that is not four well-formed dumps), and then leaves the population as it
    // was; `fault`, when given, then says why (and names the first bad voice). Write returns
    // false when the stream failed.
    bool Read(std::FILE* file, PopulationReadFault* fault = nullptr);
    bool Write(std::FILE* file) const;

    std::uint16_t generation = 0;               // evolve steps that changed the population
    std::array<OChromosome, Size> individuals;  // owned; never replaced, only rewritten

private:
    void Mutate(const GeneRecord& gene, OChromosome* child);
    void Transpose(OChromosome* child);
};
