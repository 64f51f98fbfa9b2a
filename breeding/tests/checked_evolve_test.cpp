// Evolve with audible voices: what the user is asked to judge sounds, and is still as varied as
// plain breeding makes it. Statistical tests over many fresh populations with fixed seeds, each
// goal with a margin.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <thread>
#include <vector>

#include "breeding/checked_evolve.h"
#include "breeding/parallel.h"
#include "fm/voice_analysis.h"
#include "genetics/initial_voice.h"
#include "genetics/population.h"

namespace {

unsigned Threads() {
    return std::max(1u, std::thread::hardware_concurrency());
}

BreedingOptions Audible() {
    BreedingOptions options;  // audible voices, the rest off
    return options;
}

// The voices of `count` fresh populations (seeds 1...count), each evolved once from nothing.
std::vector<std::vector<std::uint8_t>> FreshVoices(int count, const BreedingOptions& options,
                                                   const fm::NoteSpec& note) {
    std::vector<std::vector<std::uint8_t>> voices;
    for (int seed = 1; seed <= count; ++seed) {
        OPopulation population;
        population.options = options;
        SeedRandom(static_cast<std::uint16_t>(seed));
        breeding::Evolve(population, note, Threads());
        for (const OChromosome& individual : population.individuals)
            voices.push_back(individual.data);
    }
    return voices;
}

std::vector<fm::NoteAnalysis> Analyse(const std::vector<std::vector<std::uint8_t>>& voices,
                                      const fm::NoteSpec& note) {
    std::vector<fm::NoteAnalysis> heard(voices.size());
    breeding::ParallelFor(voices.size(), Threads(), [&](std::size_t i) {
        heard[i] = fm::AnalyseNote(voices[i].data(), voices[i].size(), note);
    });
    return heard;
}

double ShareWorthHearing(const std::vector<fm::NoteAnalysis>& heard) {
    return double(std::count_if(heard.begin(), heard.end(),
                                [](const fm::NoteAnalysis& a) { return a.WorthHearing(); })) /
           double(heard.size());
}

// The 10-90 % span of the spectral centroid over the voices that sound, in octaves.
double CentroidSpanOctaves(const std::vector<fm::NoteAnalysis>& heard) {
    std::vector<double> octaves;
    for (const fm::NoteAnalysis& a : heard)
        if (!a.Silent() && a.centroidHz > 0)
            octaves.push_back(std::log2(a.centroidHz));
    std::sort(octaves.begin(), octaves.end());
    if (octaves.size() < 10)
        return 0;
    return octaves[octaves.size() * 9 / 10] - octaves[octaves.size() / 10];
}

TEST(CheckedEvolve, FreshPopulationsSoundAndStayAsVariedAsPlainBreeding) {
    const fm::NoteSpec note;  // key 60, velocity 100
    const std::vector<fm::NoteAnalysis> checked = Analyse(FreshVoices(100, Audible(), note), note);
    const std::vector<fm::NoteAnalysis> plain =
        Analyse(FreshVoices(100, BreedingOptions::Off(), note), note);

    EXPECT_GE(ShareWorthHearing(checked), 0.95);
    EXPECT_LT(ShareWorthHearing(plain), 0.80) << "plain breeding makes silent voices, which the "
                                                 "check is there to catch";
    EXPECT_GE(CentroidSpanOctaves(checked), 0.7 * CentroidSpanOctaves(plain))
        << "checked " << CentroidSpanOctaves(checked) << " octaves, plain "
        << CentroidSpanOctaves(plain);
    const double slowAttacks =
        double(std::count_if(checked.begin(), checked.end(),
                             [](const fm::NoteAnalysis& a) { return a.peakSeconds >= 0.3; })) /
        double(checked.size());
    EXPECT_GE(slowAttacks, 0.08);
}

TEST(CheckedEvolve, LowAndHighKeysSoundAsTheMiddleDoes) {
    fm::NoteSpec middle;
    const double atMiddle = ShareWorthHearing(Analyse(FreshVoices(50, Audible(), middle), middle));
    for (int key : {36, 84}) {
        fm::NoteSpec note;
        note.key = key;
        const double share = ShareWorthHearing(Analyse(FreshVoices(50, Audible(), note), note));
        EXPECT_GE(share, atMiddle - 0.10) << "key " << key;
        EXPECT_GE(share, 0.85) << "key " << key;
    }
}

// Children of survivors, generation after generation with a user who keeps some, sound too.
TEST(CheckedEvolve, ChildrenOfSurvivorsSound) {
    const fm::NoteSpec note;
    OPopulation population;
    population.options = Audible();
    SeedRandom(77);
    breeding::Evolve(population, note, Threads());
    std::vector<std::vector<std::uint8_t>> children;
    for (int generation = 0; generation < 10; ++generation) {
        for (std::size_t i = 0; i < OPopulation::Size; ++i)
            if ((i + generation) % 3 != 0)
                population.individuals[i].flags = OChromosome::FlagDead;
        breeding::Evolve(population, note, Threads());
        for (std::size_t i = 0; i < OPopulation::Size; ++i)
            if ((i + generation) % 3 != 0)
                children.push_back(population.individuals[i].data);
    }
    EXPECT_GE(ShareWorthHearing(Analyse(children, note)), 0.95);
}

// Which voices come out follows the seed alone.
TEST(CheckedEvolve, TheVoicesAreTheSameOnOneThreadAndOnMany) {
    const fm::NoteSpec note;
    std::vector<std::vector<std::uint8_t>> runs[2];
    const unsigned threads[2] = {1, 8};
    for (int run = 0; run < 2; ++run) {
        OPopulation population;
        population.options = Audible();
        SeedRandom(1234);
        breeding::Evolve(population, note, threads[run]);
        for (std::size_t i = 0; i < OPopulation::Size; i += 2)
            population.individuals[i].flags = OChromosome::FlagDead;
        breeding::Evolve(population, note, threads[run]);
        for (const OChromosome& individual : population.individuals)
            runs[run].push_back(individual.data);
    }
    EXPECT_EQ(runs[0], runs[1]);
}

// A lock that keeps the voice silent cannot be mended: evolve still ends, fills every place,
// keeps the locks and says how many places stay unheard.
TEST(CheckedEvolve, LockedSilenceEndsWithEveryPlaceFilledAndSaysSo) {
    const fm::NoteSpec note;
    OPopulation population;
    population.options = Audible();
    std::vector<std::uint8_t> silent(VoiceLength());
    {
        OPopulation source;
        source.options = BreedingOptions::Off();
        SeedRandom(5);
        source.Evolve();
        silent = source.individuals[0].data;
        for (int op = 1; op <= 4; ++op)  // every output level 0
            for (std::uint16_t position :
                 voice_parts::Positions(voice_parts::OperatorPartIndex(op, voice_parts::Level)))
                silent[position] = 0;
    }
    PutVoiceName(silent.data(), "Mute");
    population.options.lockSource = silent;
    population.options.lockName = "Mute";
    population.options.locks.set();  // every part
    const breeding::EvolveReport report = breeding::Evolve(population, note, Threads());
    EXPECT_TRUE(report.evolved);
    EXPECT_EQ(report.made, OPopulation::Size);
    EXPECT_EQ(report.unheard, OPopulation::Size);
    for (const OChromosome& individual : population.individuals) {
        EXPECT_FALSE(individual.IsDead());
        EXPECT_STREQ(individual.name, "Mute");
        for (std::size_t part = 0; part < voice_parts::Count; ++part)
            for (std::uint16_t position : voice_parts::Positions(part))
                ASSERT_EQ(individual.data[position], silent[position]) << "position " << position;
    }
}

// The repair makes a voice sound by its genes alone, for a table of ways to be silent.
TEST(CheckedEvolve, RepairMakesSilentVoicesSound) {
    const fm::NoteSpec note;
    // A plain tone: op1 the one carrier of algorithm 1, so that mending its genes is what makes
    // the sound.
    const std::vector<std::uint8_t> base = InitialVoiceBlock();
    struct Case {
        const char* name;
        std::uint16_t position;
        std::uint8_t value;
    };
    const Case cases[] = {
        {"output level 0", 152 + 10, 0},
        {"output level 10 (-72 dB)", 152 + 10, 10},
        {"attack rate 0", 152 + 0, 0},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> voice = base;
        voice[c.position] = c.value;
        ASSERT_TRUE(fm::AnalyseNote(voice.data(), voice.size(), note).Silent()) << c.name;
        breeding::Repair(voice.data(), note, {});
        EXPECT_TRUE(fm::AnalyseNote(voice.data(), voice.size(), note).WorthHearing()) << c.name;
    }
}

}  // namespace

namespace {

// Whether `hz` sounds on the pitch class of `key`: within 50 cents of it in some octave.
bool OnPitchClass(double hz, int key) {
    if (hz <= 0)
        return false;
    const double semitones = 12 * std::log2(hz / 440.0) + 69 - key;
    const double offOctave = semitones - 12 * std::round(semitones / 12);
    return std::abs(offOctave) <= 0.5;
}

double ShareOnPitchClass(const std::vector<fm::NoteAnalysis>& heard, int key) {
    return double(std::count_if(
               heard.begin(), heard.end(),
               [key](const fm::NoteAnalysis& a) { return OnPitchClass(a.pitchHz, key); })) /
           double(heard.size());
}

TEST(CheckedEvolve, VoicesKeptInTuneSoundOnTheKeysPitchClass) {
    const fm::NoteSpec note;
    BreedingOptions inTune = Audible();
    inTune.inTune = true;
    const double tuned = ShareOnPitchClass(Analyse(FreshVoices(40, inTune, note), note), note.key);
    const double plain =
        ShareOnPitchClass(Analyse(FreshVoices(40, Audible(), note), note), note.key);
    EXPECT_GE(tuned, 0.50) << "plain: " << plain;
    EXPECT_LT(plain, 0.25) << "without the option few voices are in tune, which is why it is there";
}

}  // namespace

namespace {

// The mean spectral distance of clones of one sounding parent per population to that parent,
// at a mutation amount.
double MeanCloneDistance(int amount) {
    const fm::NoteSpec note;
    const std::int16_t rate = GeneticsSettings.MutationRate;
    GeneticsSettings.MutationRate = 500;  // 5 % of the genes of each clone
    std::vector<std::pair<std::vector<std::uint8_t>, std::vector<std::uint8_t>>> pairs;
    for (int seed = 1; seed <= 6; ++seed) {
        OPopulation population;
        population.options = Audible();
        population.options.mutationAmount = amount;
        SeedRandom(static_cast<std::uint16_t>(seed));
        breeding::Evolve(population, note, Threads());
        for (std::size_t i = 1; i < OPopulation::Size; ++i)
            population.individuals[i].Kill();
        population.options.audibleVoices = false;  // the clones as mutation makes them
        breeding::Evolve(population, note, Threads());
        for (std::size_t i = 1; i < OPopulation::Size; ++i)
            pairs.emplace_back(population.individuals[0].data, population.individuals[i].data);
    }
    GeneticsSettings.MutationRate = rate;
    std::vector<double> distances(pairs.size());
    breeding::ParallelFor(pairs.size(), Threads(), [&](std::size_t k) {
        distances[k] = fm::SpectralDistance(
            fm::RenderNote(pairs[k].first.data(), pairs[k].first.size(), note),
            fm::RenderNote(pairs[k].second.data(), pairs[k].second.size(), note));
    });
    double sum = 0;
    for (double d : distances)
        sum += d;
    return sum / double(distances.size());
}

// A smaller amount keeps children nearer their parent: the distance grows with the amount.
TEST(CheckedEvolve, ChildrenMoveFurtherFromTheirParentTheLargerTheMutationAmount) {
    const double small = MeanCloneDistance(5), middle = MeanCloneDistance(30),
                 whole = MeanCloneDistance(100);
    EXPECT_LT(small, middle);
    EXPECT_LT(middle, whole);
    EXPECT_LT(small, 0.75 * whole) << small << " dB at 5 %, " << whole << " dB at 100 %";
}

}  // namespace
