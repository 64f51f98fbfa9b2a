#pragma once
// Voices the built-in synthesizer's measurements play.

#include <cstdint>
#include <vector>

#include "genetics/population.h"
#include "genetics/voice.h"
#include "instrument/synth_instrument.h"

namespace bench_voices {

// The costliest and quickest form of a voice: every operator at full output with an instant
// attack and no decay, held as long as its key, and the chorus on.
inline std::vector<std::uint8_t> FullVoice(std::vector<std::uint8_t> block) {
    for (int k = 0; k < 4; ++k) {
        std::uint8_t* op = block.data() + 113 + 13 * k;
        op[0] = 31;   // AR
        op[1] = 0;    // D1R
        op[2] = 0;    // D2R
        op[4] = 15;   // D1L
        op[10] = 99;  // OUT
    }
    block[176] = 0;  // poly: eight notes
    block[183] = 1;  // chorus
    FixVoiceChecksums(block.data());
    return block;
}

// The 32 voices of a population evolved from a fixed seed, checksums made.
inline std::vector<std::vector<std::uint8_t>> EvolvedVoices() {
    SeedRandom(11);
    OPopulation population;
    population.Evolve();
    std::vector<std::vector<std::uint8_t>> voices;
    for (const OChromosome& individual : population.individuals) {
        std::vector<std::uint8_t> block = individual.data;
        FixVoiceChecksums(block.data());
        voices.push_back(block);
    }
    return voices;
}

// The block into the core, message by message, as a voice dump brings it.
inline void TakeIn(SynthInstrument& core, const std::vector<std::uint8_t>& block) {
    std::size_t begin = 0;
    for (std::size_t i = 0; i < block.size(); ++i)
        if (block[i] == 0xF7) {
            core.Receive({block.begin() + begin, block.begin() + i + 1});
            begin = i + 1;
        }
}

}  // namespace bench_voices
