#pragma once
// The voice a window offers the voice panel: its block and what the window knows of it.

#include <cstdint>
#include <set>
#include <string>
#include <vector>

struct OShownVoice {
    std::vector<std::uint8_t> block;  // the 208-byte voice block
    std::string name;                 // the individual's name, UTF-8 (up to 30 characters)
    int generation = 0;               // the population's generation
    int age = 0;                      // evolve steps the individual has survived
    // The parts of the voice that evolve keeps, by their names in the population's options
    // ("op1.envelope", "algorithm", "lfo", "pitch-envelope", "transpose", ...).
    std::set<std::string> lockedParts;
};
