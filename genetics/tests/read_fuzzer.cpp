// Feeds arbitrary bytes to the population-file reader. A successful read must leave every
// name NUL-terminated within its field, exactly the individuals whose voice blocks are damaged
// listed as such, and dead, and breeding options in their ranges.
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
    PopulationReadFault fault;
    if (population.Read(f, &fault)) {
        std::size_t listed = 0;
        for (std::size_t i = 0; i < OPopulation::Size; ++i) {
            const OChromosome& individual = population.individuals[i];
            if (individual.name[OChromosome::MaxNameLength] != '\0' ||
                individual.data.size() != VoiceLength() ||
                (individual.flags & 2 && individual.flags & 1))
                std::abort();
            const bool damaged =
                !CheckVoiceBlock(individual.data.data(), individual.data.size()).Ok();
            const bool isListed =
                listed < fault.damaged.size() && fault.damaged[listed].individual == i;
            if (damaged != isListed || (damaged && individual.IsSendable()))
                std::abort();
            listed += isListed ? 1 : 0;
        }
        if (listed != fault.damaged.size())
            std::abort();
        // Options read from the file are ones breeding can use as they stand.
        const BreedingOptions& options = population.options;
        if (options.mutationAmount < 1 || options.mutationAmount > 100 ||
            (!options.lockSource.empty() && options.lockSource.size() != VoiceLength()) ||
            options.lockName.size() > OChromosome::MaxNameLength)
            std::abort();
    } else if (!fault.damaged.empty()) {
        std::abort();
    }
    std::fclose(f);
    return 0;
}
