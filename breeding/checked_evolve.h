#pragma once
// Evolve with the population's breeding options: where they ask for audible voices, every voice
// that evolve makes is rendered with the engine at the audition note and made again while it is
// not worth hearing (silent after the band filter, clipping, or slower than a second to its
// peak): a fresh draw of the same operator, up to MaxDraws draws, then a repair of one carrier's
// genes. The checks of one round run on `threads` threads; which voices come out depends on the
// seed alone, never on the number of threads. Without the option it is the plain Evolve.

#include <cstddef>
#include <vector>

#include "fm/voice_analysis.h"
#include "genetics/population.h"

namespace breeding {

constexpr int MaxDraws = 12;  // draws of one place before its voice is repaired

struct EvolveReport {
    bool evolved = false;      // false: every individual lived, nothing changed
    std::size_t made = 0;      // places filled
    std::size_t draws = 0;     // voices drawn and checked, the accepted ones included
    std::size_t repaired = 0;  // places whose last draw was repaired
    std::size_t unheard = 0;   // places whose voice is still not worth hearing after the repair
};

EvolveReport Evolve(OPopulation& population, const fm::NoteSpec& note, unsigned threads = 1);

// The same evolve in steps, for a caller whose own thread must stay free while the voices are
// heard (a window): the draws run on the calling thread (they use the process's generator),
// the hearing anywhere.
//
//   Evolution evolution(population, note);
//   while (!evolution.Done()) {
//       const std::size_t n = evolution.DrawRound();  // calling thread
//       for k in 0..n-1: evolution.Hear(k);           // any threads, each k once
//       evolution.EndRound();                         // calling thread
//   }
//   evolution.Finish();                               // calling thread: the children go in
//
// Without audible voices in the options, the constructor evolves at once (the plain Evolve) and
// Done() holds from the start. `population` must outlive the evolution and must not change
// meanwhile.
class Evolution {
public:
    Evolution(OPopulation& population, const fm::NoteSpec& note);

    bool Done() const { return open_.empty(); }
    std::size_t DrawRound();
    // Hears the round's k-th voice; its last draw, when not worth hearing, is repaired here.
    void Hear(std::size_t k);
    void EndRound();
    EvolveReport Finish();

private:
    OPopulation& population_;
    fm::NoteSpec note_;
    OPopulation::EvolvePlan plan_;
    EvolveReport report_;
    bool planned_ = false;
    std::vector<OChromosome> children_;
    std::vector<OPopulation::Parents> parents_;
    std::vector<int> draws_;
    std::vector<std::size_t> open_;  // places (indexes into plan_.places) still to fill
    std::vector<char> good_;         // per voice of the round: worth hearing
    std::vector<char> repaired_;     // per voice of the round: repaired
};

// Makes a voice that is not worth hearing at `note` sound, in a few rounds of hearing it: a
// silent voice's loudest carrier takes the genes of a plain audible tone where its own fail
// (output level, key velocity, level scaling, AM, decay-1 level, fixed frequency, a ratio beyond
// hearing); a slow one's carriers attack faster; a clipping one's carriers are 6 dB lower.
// Locked parts stay as they are, so a voice whose locks keep it silent stays silent.
void Repair(std::uint8_t* voice, const fm::NoteSpec& note, const VoiceLocks& locks);

}  // namespace breeding
