#pragma once
// The gene table's records in table order, without the end record.

#include <vector>

#include "genetics/voice.h"

inline std::vector<const GeneRecord*> AllGenes() {
    std::vector<const GeneRecord*> genes;
    for (const GeneRecord* g = GeneTable(); g->byteIndex != GeneRecord::EndOfTable; ++g)
        genes.push_back(g);
    return genes;
}
