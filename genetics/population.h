#pragma once
// A population of 32 individuals and the genetic algorithm that breeds it: random voices,
// clones and crossover children, each with mutation and transposition, driven entirely by
// the gene table. Selection is the user's: the living survive, the dead are replaced.

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "genetics/breeding_options.h"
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

// Where a new population's seed comes from: by default the calendar clock's seconds (a
// population made within the same second as the one before takes the next second's). A test
// program installs a fixed source, so that its draws are the same on every run and a failure
// reproduces; the program itself never replaces it. nullptr puts the clock back.
using SeedSource = std::uint16_t (*)();
void SetSeedSource(SeedSource source);

// One individual whose voice block a population file holds damaged: not four well-formed dumps
// (CheckVoiceBlock), so that it cannot go to the instrument as it stands.
struct DamagedVoice {
    std::size_t individual = 0;  // 0-31
    std::string name;            // the individual's name as the file holds it
    VoiceBlockCheck voice;       // what is wrong with the block: its first bad byte
};

// What Read found. Why it refused a file:
//   NotPopulationFile  fewer than 4 bytes, or a magic other than "MTRA" and "MTRB"
//   VoiceLength        the header's voice length is not 208; voiceLength holds it
//   Truncated          the file ends (or reading it stops) before the last record is whole
// and, for a file it read, which voices it holds damaged (none for a refused file).
struct PopulationReadFault {
    enum class Cause { None, NotPopulationFile, VoiceLength, Truncated };
    Cause cause = Cause::None;          // None: the file was read
    std::uint16_t voiceLength = 0;      // the header's voice length, for VoiceLength
    std::vector<DamagedVoice> damaged;  // in the order of the individuals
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

    // Evolve in steps, for a caller that checks every new voice and may make it again.
    // BeginEvolve ages the survivors and counts the generation as Evolve does, and lists the
    // places to fill with the operator that fills them; false (and nothing changed) when every
    // individual lives. MakeChild makes a place's voice into `child` with that operator (a
    // crossover draws its two parents anew from the survivors), each call a fresh draw, without
    // touching the individuals or their counters; it returns the parents it used. Finish puts
    // the accepted children in their places and counts each parent's children once per place.
    struct EvolvePlan {
        enum class Operator { Random, Clone, Crossover };
        Operator op = Operator::Random;
        std::vector<std::size_t> places;       // the dead individuals, ascending
        std::array<bool, Size> survivor = {};  // the parents to draw from
        std::size_t onlySurvivor = 0;          // the clones' parent
    };
    struct Parents {
        int a = -1, b = -1;  // individuals; -1: none (a random voice has none, a clone only a)
    };
    bool BeginEvolve(EvolvePlan* plan);
    Parents MakeChild(const EvolvePlan& plan, OChromosome* child);
    void Finish(const EvolvePlan& plan, std::vector<OChromosome>& children,
                const std::vector<Parents>& parents);

    // Gene-table queries.
    const GeneRecord* FindGene(std::uint16_t group, std::uint16_t member,
                               const GeneRecord* after) const;
    std::uint16_t MaxMember(std::uint16_t group) const;
    std::uint16_t MaxGroup() const;

    // Population file (.mtr). Read expects a fresh population and a stream at the start of the
    // file; it returns false for a file it refuses (wrong magic or voice length, truncated),
    // and then leaves the population as it was; `fault`, when given, then says why. A voice
    // block that is not four well-formed dumps does not stop it: that individual is read dead
    // (flags FlagDead, never sendable), its name, counters and every byte of its block as the
    // file holds them, and `fault` lists it (the individuals beside it are read as ever). Write
    // writes every individual as it stands, a damaged block byte for byte; it returns false
    // when the stream failed.
    bool Read(std::FILE* file, PopulationReadFault* fault = nullptr);
    bool Write(std::FILE* file) const;

    std::uint16_t generation = 0;               // evolve steps that changed the population
    std::array<OChromosome, Size> individuals;  // owned; never replaced, only rewritten
    // What this population's breeding aims at; the plain algorithm until set. Read and Write
    // keep it in the file's options part.
    BreedingOptions options = BreedingOptions::Off();

private:
    // The operators' voices without counting the parents' children.
    void MakeClone(const OChromosome& parent, OChromosome* child);
    void MakeCrossover(const OChromosome& parentA, const OChromosome& parentB, OChromosome* child);
    // Ends a drawn child: the options applied to its voice, then SetData; the child takes
    // `inheritedName` when given, and the locked name when the name is locked.
    void Complete(OChromosome* child, const char* inheritedName);
    void Mutate(const GeneRecord& gene, OChromosome* child);
    void Transpose(OChromosome* child);
};
