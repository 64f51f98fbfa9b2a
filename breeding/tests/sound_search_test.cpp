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
        // A budget of candidates, not of time, so that a busy machine changes nothing.
        breeding::SearchSettings settings = Settings(120);
        settings.maxCandidates = 1500;
        breeding::SoundSearch search(target, settings);
        search.Start();
        search.Wait();
        const breeding::SearchProgress progress = search.Progress();
        ASSERT_TRUE(progress.finished);
        ASSERT_GE(progress.candidates, settings.maxCandidates);
        ASSERT_LT(progress.candidates, settings.maxCandidates + 64);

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
        // A clear margin: at least 15 % closer than the best random voice.
        EXPECT_LT(progress.bestDistance, 0.85 * bestRandom);
        // The best voice scores as the search says.
        EXPECT_NEAR(breeding::VoiceDistance(progress.bestVoice.data(), search.Note(), print),
                    progress.bestDistance, 1e-3);
    }
}

// A search running while the test watches it, with its callback's calls counted.
TEST(SoundSearch, ReportsProgressToAnotherThreadAndStopsWhenAsked) {
    const std::vector<float> target = Render(RandomAudibleVoices(102)[0]);
    breeding::SoundSearch search(target, Settings(600));
    EXPECT_FALSE(search.Progress().running);
    EXPECT_EQ(search.Progress().bestDistance, -1);
    EXPECT_TRUE(search.Results().empty());

    std::atomic<int> calls{0};
    std::atomic<bool> lastFinished{false};
    search.SetProgressCallback([&](const breeding::SearchProgress& p) {
        ++calls;
        lastFinished = p.finished;
    });
    search.Start();
    // Polled as a window's timer would: the count only grows, the best only falls.
    breeding::SearchProgress last;
    const auto begin = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - begin < std::chrono::milliseconds(1200)) {
        const breeding::SearchProgress p = search.Progress();
        EXPECT_TRUE(p.running);
        EXPECT_GE(p.candidates, last.candidates);
        if (last.bestDistance >= 0) {
            EXPECT_LE(p.bestDistance, last.bestDistance);
        }
        last = p;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_GT(last.candidates, 0u);
    EXPECT_GT(last.candidatesPerSecond, 0);
    EXPECT_FALSE(search.Finished());

    const auto stopped = std::chrono::steady_clock::now();
    search.Stop();
    search.Wait();
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - stopped).count(),
              10.0);
    EXPECT_TRUE(search.Finished());
    const breeding::SearchProgress end = search.Progress();
    EXPECT_TRUE(end.finished);
    EXPECT_FALSE(end.running);
    EXPECT_LT(end.elapsedSeconds, 60.0);
    EXPECT_GT(calls.load(), 1);
    EXPECT_TRUE(lastFinished.load());
    // What it found stays: the best first.
    const std::vector<breeding::FoundVoice> found = search.Results();
    ASSERT_FALSE(found.empty());
    EXPECT_EQ(found.front().voice, end.bestVoice);
    EXPECT_EQ(found.front().distance, end.bestDistance);
}

TEST(SoundSearch, GivesDistinctResultsBestFirstEachScoredAsSaid) {
    const std::vector<float> target = Render(RandomAudibleVoices(103)[3]);
    breeding::SearchSettings settings = Settings(1.0);
    settings.results = 12;
    settings.minDifference = 2.0;
    breeding::SoundSearch search(target, settings);
    search.Start();
    search.Wait();
    const std::vector<breeding::FoundVoice> found = search.Results();
    ASSERT_EQ(found.size(), 12u);
    const fm::SoundPrint print = fm::MakeSoundPrint(target);
    std::vector<fm::SoundPrint> prints;
    for (std::size_t i = 0; i < found.size(); ++i) {
        ASSERT_EQ(found[i].voice.size(), VoiceLength());
        EXPECT_TRUE(CheckVoiceBlock(found[i].voice.data(), found[i].voice.size()).Ok());
        if (i > 0) {
            EXPECT_LE(found[i - 1].distance, found[i].distance);
        }
        prints.push_back(fm::MakeSoundPrint(Render(found[i].voice)));
        EXPECT_NEAR(fm::SoundDistance(prints.back(), print), found[i].distance, 1e-3);
    }
    for (std::size_t i = 0; i < prints.size(); ++i)
        for (std::size_t j = i + 1; j < prints.size(); ++j)
            EXPECT_GE(fm::SoundDistance(prints[i], prints[j]), settings.minDifference)
                << i << " and " << j;
}

// Level never counts in the distance, so a voice of the right shape may be all but silent;
// the user is never given one to judge: every voice found sounds at the target's note as the
// program hears it (not "Silent voice").
TEST(SoundSearch, EveryVoiceFoundIsWorthHearing) {
    // A plain sine at the note, held and then cut: few voices are as pure, and the nearest
    // ones in shape are often the faintest.
    std::vector<float> sine(
        std::size_t(48000 * (TargetNote.heldSeconds + TargetNote.releasedSeconds)));
    for (std::size_t n = 0; n < sine.size(); ++n)
        sine[n] = float(0.3 * std::sin(2 * M_PI * 220.0 * double(n) / 48000.0));
    for (int which : {0, 1}) {
        SCOPED_TRACE(which == 0 ? "a sine" : "a drawn voice");
        const std::vector<float> target = which == 0 ? sine : Render(RandomAudibleVoices(104)[0]);
        breeding::SearchSettings settings = Settings(120);
        settings.maxCandidates = 1500;
        breeding::SoundSearch search(target, settings);
        search.Start();
        search.Wait();
        const std::vector<breeding::FoundVoice> found = search.Results();
        ASSERT_FALSE(found.empty());
        for (std::size_t i = 0; i < found.size(); ++i) {
            const fm::NoteAnalysis heard = fm::AnalyseNote(
                found[i].voice.data(), found[i].voice.size(), search.Note(), fm::Measures::Levels);
            EXPECT_FALSE(heard.Silent()) << "voice " << i << ": " << heard.bandPeakDbfs << " dBFS";
        }
    }
}

TEST(SoundSearch, WithABudgetOfCandidatesTheSeedDecides) {
    const std::vector<float> target = Render(RandomAudibleVoices(106)[1]);
    auto run = [&](std::uint32_t seed) {
        breeding::SearchSettings settings = Settings(120);
        settings.maxCandidates = 300;
        settings.seed = seed;
        breeding::SoundSearch search(target, settings);
        search.Start();
        search.Wait();
        return search.Results();
    };
    const auto first = run(7), again = run(7), other = run(8);
    ASSERT_FALSE(first.empty());
    ASSERT_EQ(first.size(), again.size());
    for (std::size_t i = 0; i < first.size(); ++i) {
        EXPECT_EQ(first[i].voice, again[i].voice) << i;
        EXPECT_EQ(first[i].distance, again[i].distance) << i;
    }
    EXPECT_NE(first.front().voice, other.front().voice);
}

TEST(SoundSearch, KeepsTheLockedPartsInEveryVoice) {
    std::vector<std::uint8_t> source = RandomAudibleVoices(104)[5];
    breeding::SearchSettings settings = Settings(1.0);
    const std::size_t parts[] = {voice_parts::Algorithm,
                                 voice_parts::OperatorPartIndex(1, voice_parts::Frequency),
                                 voice_parts::OperatorPartIndex(2, voice_parts::Envelope),
                                 voice_parts::OperatorPartIndex(3, voice_parts::Waveform)};
    for (std::size_t part : parts)
        settings.locks.set(part);
    settings.lockSource = source;
    breeding::SoundSearch search(Render(RandomAudibleVoices(104)[6]), settings);
    search.Start();
    search.Wait();
    const std::vector<breeding::FoundVoice> found = search.Results();
    ASSERT_FALSE(found.empty());
    for (const breeding::FoundVoice& voice : found)
        for (std::size_t part : parts)
            for (std::uint16_t p : voice_parts::Positions(part))
                EXPECT_EQ(voice.voice[p], source[p]) << voice_parts::PartName(part) << " " << p;
}

TEST(SoundSearch, TheNotePlaysTheTargetsLength) {
    struct Case {
        double targetSeconds, heldSeconds;
        double wantHeld, wantReleased;
    };
    const Case cases[] = {
        {1.0, 0, 0.8, 0.2},    // four fifths held
        {2.0, 0.5, 0.5, 1.5},  // as given
        {1.0, 3.0, 1.0, 0.0},  // never longer than the target
        {9.0, 0, 0.8 * fm::SoundPrint::MaxSeconds, 0.2 * fm::SoundPrint::MaxSeconds},
    };
    for (const Case& c : cases) {
        breeding::SearchSettings settings;
        settings.key = 130;  // clamped to the keyboard
        settings.velocity = 0;
        settings.heldSeconds = c.heldSeconds;
        const fm::NoteSpec note =
            breeding::SearchNote(std::size_t(c.targetSeconds * 48000), settings);
        EXPECT_EQ(note.key, 127);
        EXPECT_EQ(note.velocity, 1);
        EXPECT_NEAR(note.heldSeconds, c.wantHeld, 1e-9) << c.targetSeconds;
        EXPECT_NEAR(note.releasedSeconds, c.wantReleased, 1e-9) << c.targetSeconds;
    }
}

TEST(FillPopulation, NamesTheVoicesAfterTheTargetWithTheirRankBestFirst) {
    const std::vector<std::vector<std::uint8_t>> voices = RandomAudibleVoices(105);
    std::vector<breeding::FoundVoice> found;
    for (std::size_t i = 0; i < 12; ++i)
        found.push_back({voices[i], double(i)});
    breeding::SearchSettings settings;
    settings.locks.set(voice_parts::Lfo);
    settings.lockSource = voices[0];
    settings.lockName = "LFO";
    struct Case {
        std::string target, first, twelfth;
    };
    const Case cases[] = {
        {"bass", "bass 1", "bass 12"},
        {"a very long recording name of a bell", "a very long recording name o 1",
         "a very long recording name 12"},
    };
    for (const Case& c : cases) {
        OPopulation population;
        population.individuals[20].SetData(voices[20].data());  // to be emptied
        breeding::FillPopulation(found, c.target, settings, &population);
        EXPECT_EQ(std::string(population.individuals[0].name), c.first);
        EXPECT_EQ(std::string(population.individuals[11].name), c.twelfth);
        for (std::size_t i = 0; i < OPopulation::Size; ++i) {
            EXPECT_EQ(population.individuals[i].IsDead(), i >= found.size()) << i;
            if (i < found.size()) {
                // The voice as found, its name field aside.
                for (std::size_t b = 0; b < VoiceLength(); ++b)
                    if (b < VoiceNameStart || b >= VoiceNameStart + VoiceNameLength) {
                        EXPECT_EQ(population.individuals[i].data[b], voices[i][b]) << i;
                    }
            }
        }
        EXPECT_EQ(population.options.locks, settings.locks);
        EXPECT_EQ(population.options.lockSource, settings.lockSource);
        EXPECT_EQ(population.options.lockName, "LFO");
    }
}

}  // namespace
