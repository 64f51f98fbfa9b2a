#include "genetics/population.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <string>

GeneticsSettingsRecord GeneticsSettings;

namespace {

std::uint32_t RandomState = 1;  // the generator's state; 1 until first seeded

// The calendar clock's seconds; a population made within the same second as the one before
// takes the next second's seed, and so on, so that two new populations never breed the same
// voices.
std::uint16_t CalendarSeed() {
    static std::int64_t lastSecond = -1;
    lastSecond = std::max<std::int64_t>(std::time(nullptr), lastSecond + 1);
    return static_cast<std::uint16_t>(lastSecond);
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

// A parent as its child's lineage names it: its block's identity and its name now.
VoiceParent ParentOf(const OChromosome& parent) {
    return {VoiceId(parent.data.data(), parent.data.size()),
            std::string(parent.name, strnlen(parent.name, OChromosome::MaxNameLength))};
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
    if (!Chance(GeneticsSettings.MutationRate) || IsFixed(gene))
        return;
    std::uint8_t& value = child->data[gene.byteIndex];
    if (options.mutationAmount >= 100) {
        value = DrawValue(gene);
        return;
    }
    // By amount: one draw of a step in -d..+d from the inherited value, d the amount's share of
    // the gene's range (at least 1), the result kept in the range.
    const std::int32_t amount = std::max(options.mutationAmount, 1);
    const std::int32_t range = gene.maxValue - gene.minValue;
    const std::int32_t d = std::max<std::int32_t>(1, (amount * range + 50) / 100);
    const std::int32_t step = Random() * (2 * d + 1) / 32768 - d;
    value = static_cast<std::uint8_t>(
        std::clamp<std::int32_t>(value + step, gene.minValue, gene.maxValue));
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
    Complete(child, nullptr);
    child->lineage = {VoiceOrigin::Random, generation, {}, {}};
}

void OPopulation::Clone(OChromosome* parent, OChromosome* child) {
    MakeClone(*parent, child);
    ++parent->children;
}

void OPopulation::Crossover(OChromosome* parentA, OChromosome* parentB, OChromosome* child) {
    MakeCrossover(*parentA, *parentB, child);
    ++parentA->children;
    ++parentB->children;
}

void OPopulation::MakeClone(const OChromosome& parent, OChromosome* child) {
    const VoiceParent a = ParentOf(parent);  // before the child is written: it may be the parent
    ForEachGene([&](const GeneRecord& gene) {
        child->data[gene.byteIndex] = parent.data[gene.byteIndex];
        Mutate(gene, child);
    });
    Transpose(child);
    Complete(child, nullptr);
    child->lineage = {VoiceOrigin::Clone, generation, a, {}};
}

void OPopulation::MakeCrossover(const OChromosome& parentA, const OChromosome& parentB,
                                OChromosome* child) {
    const VoiceParent a = ParentOf(parentA), b = ParentOf(parentB);
    const OChromosome* source = &parentA;
    unsigned choicesA = 0, choicesB = 0;  // crossover points that chose each parent
    ForEachGene([&](const GeneRecord& gene) {
        if (gene.crossoverPoint) {
            if (Chance(GeneticsSettings.CrossoverRatio)) {
                source = &parentB;
                ++choicesB;
            } else {
                source = &parentA;
                ++choicesA;
            }
        }
        child->data[gene.byteIndex] = source->data[gene.byteIndex];
        Mutate(gene, child);
    });
    Transpose(child);
    // The name is read before the child is written, in case the child is a parent.
    const std::string inherited = choicesA >= choicesB ? a.name : b.name;
    Complete(child, inherited.c_str());
    child->lineage = {VoiceOrigin::Crossover, generation, a, b};
}

void OPopulation::Complete(OChromosome* child, const char* inheritedName) {
    // The options act on the drawn voice and draw nothing themselves, so with every option off
    // the child is exactly the plain algorithm's.
    if (options.inTune)
        KeepInTune(child->data.data(), options.locks);
    std::string lockedName;
    ApplyLocks(options, child->data.data(), &lockedName);
    child->SetData(child->data.data());
    if (inheritedName != nullptr)
        child->SetName(inheritedName);
    if (options.locks.test(voice_parts::Name))
        child->SetName(lockedName.c_str());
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

bool OPopulation::BeginEvolve(EvolvePlan* plan) {
    EvolvePlan made;
    std::size_t living = 0;
    for (std::size_t i = 0; i < Size; ++i) {
        if (individuals[i].IsDead()) {
            made.places.push_back(i);
        } else {
            made.survivor[i] = true;
            made.onlySurvivor = i;
            ++living;
        }
    }
    if (living == Size)
        return false;

    ++generation;
    for (std::size_t i = 0; i < Size; ++i) {
        if (made.survivor[i])
            ++individuals[i].age;
    }
    made.op = living == 0   ? EvolvePlan::Operator::Random
              : living == 1 ? EvolvePlan::Operator::Clone
                            : EvolvePlan::Operator::Crossover;
    if (living != 1)
        made.onlySurvivor = 0;
    *plan = std::move(made);
    return true;
}

OPopulation::Parents OPopulation::MakeChild(const EvolvePlan& plan, OChromosome* child) {
    std::size_t parents = 0;
    for (bool s : plan.survivor)
        parents += s ? 1 : 0;
    // The operator follows the plan; a plan with too few parents for it makes what its
    // parents allow, so that the draws below always end.
    if (plan.op == EvolvePlan::Operator::Random || parents == 0) {
        RandomVoice(child);
        return {};
    }
    if (plan.op == EvolvePlan::Operator::Clone || parents == 1) {
        std::size_t parent = plan.onlySurvivor;
        if (parent >= Size || !plan.survivor[parent])
            parent = static_cast<std::size_t>(
                std::find(plan.survivor.begin(), plan.survivor.end(), true) -
                plan.survivor.begin());
        MakeClone(individuals[parent], child);
        return {static_cast<int>(parent), -1};
    }
    auto draw = [&] {
        std::size_t i;
        do
            i = static_cast<std::size_t>(RandomIndividual() - individuals.data());
        while (!plan.survivor[i]);
        return i;
    };
    const std::size_t a = draw();
    std::size_t b;
    do
        b = draw();
    while (b == a);
    MakeCrossover(individuals[a], individuals[b], child);
    return {static_cast<int>(a), static_cast<int>(b)};
}

void OPopulation::Finish(const EvolvePlan& plan, std::vector<OChromosome>& children,
                         const std::vector<Parents>& parents) {
    const std::size_t n = std::min({plan.places.size(), children.size(), parents.size()});
    for (std::size_t k = 0; k < n; ++k) {
        const std::size_t place = plan.places[k];
        if (place >= Size)
            continue;
        individuals[place] = children[k];
        for (int parent : {parents[k].a, parents[k].b}) {
            if (parent >= 0 && static_cast<std::size_t>(parent) < Size)
                ++individuals[static_cast<std::size_t>(parent)].children;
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
