#pragma once
// Linked into every test program that builds populations (the mutara_fixed_seed library): a new
// population seeds the generator with TestPopulationSeed instead of the clock, so every run of
// a test draws the same and a failure reproduces.

#include <cstdint>

constexpr std::uint16_t TestPopulationSeed = 4711;

std::uint16_t TestSeedSource();  // returns TestPopulationSeed
