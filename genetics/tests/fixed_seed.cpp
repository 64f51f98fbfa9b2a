#include "genetics/tests/fixed_seed.h"

#include "genetics/population.h"

std::uint16_t TestSeedSource() {
    return TestPopulationSeed;
}

namespace {

// Installed before main runs, so before any test builds a population.
[[maybe_unused]] const bool installed = (SetSeedSource(&TestSeedSource), true);

}  // namespace
