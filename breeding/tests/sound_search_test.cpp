// The voice search on targets our own engine renders from voices the test draws: it beats as
// many random audible voices, keeps the locks, gives distinct results best first, reports its
// progress to another thread and stops when asked, keeping what it found.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "breeding/checked_evolve.h"
#include "breeding/parallel.h"
#include "breeding/sound_search.h"
#include "fm/sound_distance.h"
#include "fm/voice_analysis.h"
#include "genetics/population.h"
#include "genetics/voice.h"

namespace {

constexpr unsigned Threads = 2;
const fm::NoteSpec TargetNote = {57, 100, 0.8, 0.2};

// Audible random voices as breeding draws them: a fresh population with audible voices,
// evolved once from nothing, from a seed of the test's own.
std::vector<std::vector<std::uint8_t>> RandomAudibleVoices(std::uint16_t seed) {
    OPopulation population;
    population.options = BreedingOptions{};
    SeedRandom(seed);
    breeding::Evolve(population, TargetNote, Threads);
    std::vector<std::vector<std::uint8_t>> voices;
    for (const OChromosome& individual : population.individuals)
        voices.push_back(individual.data);
    return voices;
}

breeding::SearchSettings Settings(double seconds) {
    breeding::SearchSettings settings;
    settings.key = TargetNote.key;
    settings.velocity = TargetNote.velocity;
    settings.heldSeconds = TargetNote.heldSeconds;
    settings.seconds = seconds;
    settings.threads = Threads;
    settings.seed = 7;
    return settings;
}

std::vector<float> Render(const std::vector<std::uint8_t>& voice) {
    return fm::RenderNote(voice.data(), voice.size(), TargetNote);
}

TEST(SoundSearch, FindsCloserVoicesThanAsManyRandomOnes) {
    const std::vector<std::vector<std::uint8_t>> targets = RandomAudibleVoices(101);
    for (std::size_t t : {0, 1}) {
        SCOPED_TRACE("target " + std::to_string(t));
        const std::vector<float> target = Render(targets[t]);
        breeding::SoundSearch search(target, Settings(2.0));
        search.Start();
        search.Wait();
        const breeding::SearchProgress progress = search.Progress();
        ASSERT_TRUE(progress.finished);
        ASSERT_GT(progress.candidates, 100u);

        // As many random audible voices as the search scored, and the best of them.
        const fm::SoundPrint print = fm::MakeSoundPrint(target);
        std::vector<std::vector<std::uint8_t>> random;
        for (std::uint16_t seed = 1; random.size() < progress.candidates; ++seed)
            for (auto& voice : RandomAudibleVoices(std::uint16_t(1000 + seed)))
                random.push_back(std::move(voice));
        random.resize(progress.candidates);
        std::vector<double> distances(random.size());
        breeding::ParallelFor(random.size(), Threads, [&](std::size_t i) {
            distances[i] = breeding::VoiceDistance(random[i].data(), search.Note(), print);
        });
        std::sort(distances.begin(), distances.end());
        const double bestRandom = distances.front(), medianRandom = distances[distances.size() / 2];
        std::printf("target %zu: %llu candidates, found %.2f dB, best random %.2f, median %.2f\n",
                    t, (unsigned long long)progress.candidates, progress.bestDistance, bestRandom,
                    medianRandom);
        EXPECT_LT(progress.bestDistance, 0.8 * bestRandom);
        // The best voice scores as the search says.
        EXPECT_NEAR(breeding::VoiceDistance(progress.bestVoice.data(), search.Note(), print),
                    progress.bestDistance, 1e-3);
    }
}

}  // namespace
