#include "genetics/population.h"

#include <ctime>

GeneticsSettingsRecord GeneticsSettings;

namespace {

std::uint32_t RandomState = 1;  // the generator's state; 1 until first seeded

std::uint16_t CalendarSeed() {
    return static_cast<std::uint16_t>(std::time(nullptr));
}
SeedSource PopulationSeedSource = &CalendarSeed;

// Chance test against a rate in 1/10000: one draw mapped onto 0-9999.
bool Chance(std::int16_t rate) {
    const std::int32_t p = Random() * 10000 / 32768;
    return static_cast<std::int16_t>(p) < rate;
}

// A drawn value for a gene, in minValue..maxValue.
std::uint8_t DrawValue(const GeneRecord& gene) {
    const std::int32_t span = gene.maxValue - gene.minValue + 1;
    return static_cast<std::uint8_t>(Random() * span / 32768 + gene.minValue);
}

bool IsFixed(const GeneRecord& gene) {
    return gene.minValue == gene.maxValue;
}

template <typename Visit> void ForEachGene(Visit visit) {
    for (const GeneRecord* gene = GeneTable(); gene->byteIndex != GeneRecord::EndOfTable; ++gene)
        visit(*gene);
}

// The table's largest group and each group's largest member, worked out once: transposition
// asks for them for every child.
struct GroupLimits {
    std::uint16_t maxGroup = 0;
    std::uint16_t maxMember[256] = {};
    GroupLimits() {
        ForEachGene([this](const GeneRecord& gene) {
            if (gene.group > maxGroup)
                maxGroup = gene.group;
            if (gene.group < 256 && gene.member > maxMember[gene.group])
                maxMember[gene.group] = gene.member;
        });
    }
};
const GroupLimits& Limits() {
    static const GroupLimits limits;
    return limits;
}

}  // namespace

void SeedRandom(std::uint16_t seed) {
    RandomState = seed;
}

std::int32_t Random() {
    RandomState = RandomState * 22695477u + 1u;
    return static_cast<std::int32_t>((RandomState >> 16) & 0x7FFF);
}

void SetSeedSource(SeedSource source) {
    PopulationSeedSource = source != nullptr ? source : &CalendarSeed;
}

OPopulation::OPopulation() {
    SeedRandom(PopulationSeedSource());
}

const GeneRecord* OPopulation::FindGene(std::uint16_t group, std::uint16_t member,
                                        const GeneRecord* after) const {
    for (const GeneRecord* gene = after ? after + 1 : GeneTable();
         gene->byteIndex != GeneRecord::EndOfTable; ++gene) {
        if (gene->group == group && gene->member == member)
            return gene;
    }
    return nullptr;
}

std::uint16_t OPopulation::MaxMember(std::uint16_t group) const {
    return group < 256 ? Limits().maxMember[group] : 0;
}

std::uint16_t OPopulation::MaxGroup() const {
    return Limits().maxGroup;
}

OChromosome* OPopulation::RandomIndividual() {
    return &individuals[static_cast<std::size_t>(Random() * 32 / 32768)];
}

void OPopulation::Mutate(const GeneRecord& gene, OChromosome* child) {
    // The chance is drawn for every gene, fixed or not, so the draw order never depends on
    // which genes are fixed.
    if (Chance(GeneticsSettings.MutationRate) && !IsFixed(gene))
        child->data[gene.byteIndex] = DrawValue(gene);
}

void OPopulation::Transpose(OChromosome* child) {
    for (std::uint16_t g = 1; g <= MaxGroup(); ++g) {
        if (!Chance(GeneticsSettings.TranspositionRate))
            continue;
        const std::int32_t slots = MaxMember(g);
        const auto a = static_cast<std::uint16_t>(Random() * slots / 32768 + 1);
        std::uint16_t b;
        do
            b = static_cast<std::uint16_t>(Random() * slots / 32768 + 1);
        while (b == a);

        const GeneRecord* geneA = FindGene(g, a, nullptr);
        const GeneRecord* geneB = FindGene(g, b, nullptr);
        while (geneA && geneB) {
            std::swap(child->data[geneA->byteIndex], child->data[geneB->byteIndex]);
            geneA = FindGene(g, a, geneA);
            geneB = FindGene(g, b, geneB);
        }
    }
}

void OPopulation::RandomVoice(OChromosome* child) {
    ForEachGene([child](const GeneRecord& gene) {
        child->data[gene.byteIndex] =
            IsFixed(gene) ? static_cast<std::uint8_t>(gene.minValue) : DrawValue(gene);
    });
    child->SetData(child->data.data());
}

void OPopulation::Clone(OChromosome* parent, OChromosome* child) {
    ForEachGene([&](const GeneRecord& gene) {
        child->data[gene.byteIndex] = parent->data[gene.byteIndex];
        Mutate(gene, child);
    });
    Transpose(child);
    child->SetData(child->data.data());
    ++parent->children;
}

void OPopulation::Crossover(OChromosome* parentA, OChromosome* parentB, OChromosome* child) {
    const OChromosome* source = parentA;
    unsigned choicesA = 0, choicesB = 0;  // crossover points that chose each parent
    ForEachGene([&](const GeneRecord& gene) {
        if (gene.crossoverPoint) {
            if (Chance(GeneticsSettings.CrossoverRatio)) {
                source = parentB;
                ++choicesB;
            } else {
                source = parentA;
                ++choicesA;
            }
        }
        child->data[gene.byteIndex] = source->data[gene.byteIndex];
        Mutate(gene, child);
    });
    Transpose(child);
    child->SetData(child->data.data());
    child->SetName(choicesA >= choicesB ? parentA->name : parentB->name);
    ++parentA->children;
    ++parentB->children;
}

void OPopulation::Evolve() {
    std::size_t living = 0, lastLiving = 0;
    bool survivor[Size] = {};
    for (std::size_t i = 0; i < Size; ++i) {
        if (!individuals[i].IsDead()) {
            survivor[i] = true;
            ++living;
            lastLiving = i;
        }
    }
    if (living == Size)
        return;

    ++generation;
    for (std::size_t i = 0; i < Size; ++i) {
        if (survivor[i])
            ++individuals[i].age;
    }

    if (living == 0) {
        for (OChromosome& child : individuals)
            RandomVoice(&child);
    } else if (living == 1) {
        for (std::size_t i = 0; i < Size; ++i) {
            if (i != lastLiving)
                Clone(&individuals[lastLiving], &individuals[i]);
        }
    } else {
        // Parents are exactly this step's survivors (alive and aged at least 1 by now); the
        // children born earlier in the step are never drawn. The survivor mark, rather than
        // the age, decides, so an age that wrapped to 0 cannot leave no parent to draw.
        auto isParent = [&](const OChromosome* c) {
            return survivor[static_cast<std::size_t>(c - individuals.data())];
        };
        for (std::size_t i = 0; i < Size; ++i) {
            if (!individuals[i].IsDead())
                continue;
            OChromosome* a;
            do
                a = RandomIndividual();
            while (!isParent(a));
            OChromosome* b;
            do
                b = RandomIndividual();
            while (!isParent(b) || b == a);
            Crossover(a, b, &individuals[i]);
        }
    }
}

bool OPopulation::TryAutoEvolve() {
    if (GeneticsSettings.AutoEvolve == 0)
        return false;
    std::int32_t dead = 0;
    for (const OChromosome& individual : individuals)
        dead += individual.IsDead() ? 1 : 0;
    if (dead < GeneticsSettings.AEWhen)
        return false;
    Evolve();
    return true;
}
