// Feeds arbitrary bytes to the population-file reader. A successful read must leave every
// name NUL-terminated within its field.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "genetics/population.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::FILE* f = fmemopen(const_cast<std::uint8_t*>(data), size, "rb");
    if (!f)
        return 0;
    OPopulation population;
    if (population.Read(f)) {
        for (const OChromosome& individual : population.individuals) {
            if (individual.name[OChromosome::MaxNameLength] != '\0' ||
                individual.data.size() != VoiceLength() ||
                (individual.flags & 2 && individual.flags & 1))
                std::abort();
        }
    }
    std::fclose(f);
    return 0;
}
