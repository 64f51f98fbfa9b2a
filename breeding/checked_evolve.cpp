#include "breeding/checked_evolve.h"

#include <algorithm>
#include <array>
#include <vector>

#include "breeding/parallel.h"

namespace breeding {

namespace {

// Where an operator's bytes are (operator 1-4): its block in message 4 (13 bytes) and in
// message 3 (5 bytes).
constexpr std::array<std::uint16_t, 5> Block4 = {0, 152, 126, 139, 113};
constexpr std::array<std::uint16_t, 5> Block3 = {0, 97, 87, 92, 82};
enum : std::uint16_t { AR = 0, D1R = 1, D1L = 4, LS = 5, AME = 8, KVS = 9, OUT = 10, CRS = 11 };
enum : std::uint16_t { FIX = 0 };
constexpr std::uint16_t AlgorithmByte = 165;

// Which positions of the voice the locks keep.
std::array<bool, 256> LockedPositions(const VoiceLocks& locks) {
    std::array<bool, 256> locked{};
    for (std::size_t part = 0; part < voice_parts::Count; ++part)
        if (locks.test(part))
            for (std::uint16_t position : voice_parts::Positions(part))
                locked[position] = true;
    return locked;
}

bool WorthHearing(const OChromosome& child, const fm::NoteSpec& note) {
    return fm::AnalyseNote(child.data.data(), child.data.size(), note, fm::Measures::Levels)
        .WorthHearing();
}

}  // namespace

void Repair(std::uint8_t* voice, const fm::NoteSpec& note, const VoiceLocks& locks) {
    const std::array<bool, 256> locked = LockedPositions(locks);
    auto set = [&](std::uint16_t position, std::uint8_t value) {
        if (!locked[position])
            voice[position] = value;
    };
    const unsigned carriers = CarrierMask(voice[AlgorithmByte] & 7);
    // Up to a few rounds: each looks at what the note does now and mends that.
    for (int round = 0; round < 4; ++round) {
        const fm::NoteAnalysis heard =
            fm::AnalyseNote(voice, VoiceLength(), note, fm::Measures::Levels);
        if (heard.WorthHearing())
            return;
        if (heard.Clipping()) {
            // Every carrier 8 steps (6 dB) down.
            for (int op = 1; op <= 4; ++op)
                if (carriers & (1u << (op - 1)))
                    set(Block4[op] + OUT,
                        static_cast<std::uint8_t>(std::max(0, voice[Block4[op] + OUT] - 8)));
            continue;
        }
        // The loudest carrier by its output level takes the genes of a plain audible tone
        // where its own fail; the other carriers keep theirs.
        int loudest = 0;
        for (int op = 1; op <= 4; ++op)
            if ((carriers & (1u << (op - 1))) &&
                (loudest == 0 || voice[Block4[op] + OUT] > voice[Block4[loudest] + OUT]))
                loudest = op;
        const std::uint16_t b4 = Block4[loudest], b3 = Block3[loudest];
        if (heard.Silent()) {
            set(b4 + OUT, std::max<std::uint8_t>(voice[b4 + OUT], 90));
            set(b4 + KVS, 0);
            set(b4 + LS, 0);
            set(b4 + AME, 0);
            set(b4 + D1L, std::max<std::uint8_t>(voice[b4 + D1L], 12));
            set(b3 + FIX, 0);
            // A ratio that puts the carrier beyond hearing at this key comes back to 1.
            if (voice[b4 + CRS] > 24 && note.key > 72)
                set(b4 + CRS, 4);
        }
        // Attack rates from 20 up reach the peak within milliseconds.
        for (int op = 1; op <= 4; ++op)
            if ((carriers & (1u << (op - 1))) && (heard.Silent() ? op == loudest : true))
                set(Block4[op] + AR, std::max<std::uint8_t>(voice[Block4[op] + AR], 20));
    }
}

Evolution::Evolution(OPopulation& population, const fm::NoteSpec& note)
    : population_(population), note_(note) {
    if (!population.options.audibleVoices) {
        const auto dead = static_cast<std::size_t>(
            std::count_if(population.individuals.begin(), population.individuals.end(),
                          [](const OChromosome& c) { return c.IsDead(); }));
        population.Evolve();
        report_.evolved = dead > 0;
        report_.made = report_.draws = dead;
        return;
    }
    if (!population.BeginEvolve(&plan_))
        return;
    planned_ = true;
    report_.evolved = true;
    const std::size_t n = plan_.places.size();
    report_.made = n;
    children_.resize(n);
    parents_.resize(n);
    draws_.assign(n, 0);
    for (std::size_t i = 0; i < n; ++i)
        open_.push_back(i);
}

std::size_t Evolution::DrawRound() {
    // In place order, on this thread: the draws follow the seed alone.
    for (std::size_t i : open_) {
        parents_[i] = population_.MakeChild(plan_, &children_[i]);
        ++draws_[i];
        ++report_.draws;
    }
    good_.assign(open_.size(), 0);
    repaired_.assign(open_.size(), 0);
    return open_.size();
}

void Evolution::Hear(std::size_t k) {
    const std::size_t place = open_[k];
    OChromosome& child = children_[place];
    good_[k] = WorthHearing(child, note_);
    if (!good_[k] && draws_[place] >= MaxDraws) {
        Repair(child.data.data(), note_, population_.options.locks);
        repaired_[k] = 1;
        good_[k] = WorthHearing(child, note_);
    }
}

void Evolution::EndRound() {
    std::vector<std::size_t> again;
    for (std::size_t k = 0; k < open_.size(); ++k) {
        if (repaired_[k]) {
            ++report_.repaired;
            report_.unheard += good_[k] ? 0 : 1;
        } else if (!good_[k]) {
            again.push_back(open_[k]);
        }
    }
    open_ = std::move(again);
}

EvolveReport Evolution::Finish() {
    if (planned_) {
        population_.Finish(plan_, children_, parents_);
        planned_ = false;
    }
    return report_;
}

EvolveReport Evolve(OPopulation& population, const fm::NoteSpec& note, unsigned threads) {
    Evolution evolution(population, note);
    while (!evolution.Done()) {
        const std::size_t n = evolution.DrawRound();
        ParallelFor(n, threads, [&](std::size_t k) { evolution.Hear(k); });
        evolution.EndRound();
    }
    return evolution.Finish();
}

}  // namespace breeding
