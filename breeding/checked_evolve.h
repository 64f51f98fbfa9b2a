#pragma once
// Evolve with the population's breeding options: where they ask for audible voices, every voice
// that evolve makes is rendered with the engine at the audition note and made again while it is
// not worth hearing (silent after the band filter, clipping, or slower than a second to its
// peak): a fresh draw of the same operator, up to MaxDraws draws, then a repair of one carrier's
// genes. The checks of one round run on `threads` threads; which voices come out depends on the
// seed alone, never on the number of threads. Without the option it is the plain Evolve.

#include <cstddef>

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

// Makes a voice that is not worth hearing at `note` sound: gives its loudest carrier (or, where
// no carrier sounds, op1 as the carrier of algorithm 1... see the source) the genes of an
// audible tone where they fail — output level, key velocity, attack, fixed frequency, level
// scaling — and, for a clipping voice, lowers the carriers' output levels. Locked parts stay.
void Repair(std::uint8_t* voice, const fm::NoteSpec& note, const VoiceLocks& locks);

}  // namespace breeding
