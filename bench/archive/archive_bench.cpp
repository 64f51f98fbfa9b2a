// Measures the voice archive where the user waits for it:
//   - Record on the caller's (the GUI's) thread while the writer commits (goal: <= 50 us), on
//     average and its slowest call;
//   - Find over 100 000 voices: a name or tag that few match, one that none does (every row
//     looked at), the favourites, and every voice at once (goal: a search <= 50 ms);
//   - SortBySimilarity over 100 000 voices with their stored features (goal: <= 1 s);
//   - SoundFeatures, the writer's cost for each new voice (rendering included).
// The 100 000 voices are made once into a file under the temporary folder; their features
// are those of 250 rendered voices, each shared by 400 rows.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "archive/archive.h"
#include "archive/tests/temp_folder.h"
#include "archive/tests/walk_voices.h"
#include "genetics/population.h"

namespace {

constexpr int Voices = 100000;
constexpr int RenderedSounds = 250;

const std::string LongPath = "/home/someone/Music/Mutara/populations/2027/brass and bells.mtr";

Lineage Crossover() {
    Lineage lineage;
    lineage.origin = VoiceOrigin::Crossover;
    lineage.generation = 12;
    lineage.a = {0x1234567812345678ull, "MOTHER"};
    lineage.b = {0x8765432187654321ull, "FATHER"};
    return lineage;
}

// Records 4096 voices over and over while the writer commits them (and with `features`, renders
// each new one beside it): back to back (`walk` 0), or in walks of `walk` voices with a rest of
// 1 ms after each, so that the queue stays as short as a user's auditions keep it.
void BM_RecordCallerThread(benchmark::State& state, bool features, int walk) {
    TempFolder folder;
    archive::Options options;
    options.computeFeatures = features;
    archive::Archive archive((folder.path() / "archive.sqlite").string(), options);
    std::vector<std::vector<std::uint8_t>> blocks;
    for (int i = 0; i < 4096; ++i)
        blocks.push_back(WalkVoice(i));
    const Lineage lineage = Crossover();
    std::size_t i = 0;
    std::chrono::nanoseconds worst{0};
    for (auto _ : state) {
        const auto& block = blocks[i++ % blocks.size()];
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(archive.Record(block.data(), block.size(), lineage, LongPath, 12));
        worst = std::max(worst, std::chrono::steady_clock::now() - start);
        if (walk > 0 && i % std::size_t(walk) == 0) {
            state.PauseTiming();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            state.ResumeTiming();
        }
    }
    archive.Flush();
    // The slowest single call (the clock's own cost in it): what one audition may wait.
    state.counters["worst_us"] = double(worst.count()) / 1000.0;
}
BENCHMARK_CAPTURE(BM_RecordCallerThread, back_to_back, false, 0)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_RecordCallerThread, back_to_back_rendering, true, 0)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_RecordCallerThread, walks_of_32, false, 32)
    ->Iterations(32 * 1000)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_RecordCallerThread, walks_of_32_rendering, true, 32)
    ->Iterations(32 * 1000)
    ->Unit(benchmark::kMicrosecond);

// The floor under worst_us: the same timed loop around nothing, on this machine at this load
// (a thread that the system puts aside for a while shows it here too).
void BM_TimedNothing(benchmark::State& state) {
    std::chrono::nanoseconds worst{0};
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        benchmark::ClobberMemory();
        worst = std::max(worst, std::chrono::steady_clock::now() - start);
    }
    state.counters["worst_us"] = double(worst.count()) / 1000.0;
}
BENCHMARK(BM_TimedNothing)->Unit(benchmark::kMicrosecond);

// The file of 100 000 voices: every tenth a favourite, every hundredth hidden, every fiftieth
// tagged "bells".
class LargeArchive {
public:
    LargeArchive() {
        file_ = (folder_.path() / "archive.sqlite").string();
        OPopulation population;
        OChromosome individual;
        std::vector<archive::Features> sounds;
        for (int i = 0; i < RenderedSounds; ++i) {
            population.RandomVoice(&individual);
            sounds.push_back(
                archive::SoundFeatures(individual.data.data(), individual.data.size()));
        }
        like_ = sounds[7];
        {
            archive::Options options;
            options.computeFeatures = false;
            archive::Archive archive(file_, options);
            for (int i = 0; i < Voices; ++i) {
                const auto block = WalkVoice(i);
                archive.Record(block.data(), block.size(), Crossover(), LongPath, 3,
                               1'800'000'000'000 + i);
            }
        }
        sqlite3* db = nullptr;
        sqlite3_open(file_.c_str(), &db);
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt* set = nullptr;
        sqlite3_prepare_v2(db, "UPDATE voices SET features = ?1 WHERE row = ?2", -1, &set, nullptr);
        for (int row = 1; row <= Voices; ++row) {
            sqlite3_bind_blob(set, 1, sounds[row % RenderedSounds].data(), int(like_.size()),
                              SQLITE_STATIC);
            sqlite3_bind_int64(set, 2, row);
            sqlite3_step(set);
            sqlite3_reset(set);
        }
        sqlite3_finalize(set);
        sqlite3_exec(db,
                     "UPDATE voices SET mark = 1 WHERE row % 10 = 0;"
                     "UPDATE voices SET mark = 2 WHERE row % 100 = 1;"
                     "UPDATE voices SET tags = 'bells' || char(10) || 'warm' WHERE row % 50 = 0;"
                     "COMMIT",
                     nullptr, nullptr, nullptr);
        sqlite3_close(db);
        archive_ = std::make_unique<archive::Archive>(file_);
    }
    archive::Archive& Get() { return *archive_; }
    const archive::Features& Like() const { return like_; }

private:
    TempFolder folder_;
    std::string file_;
    archive::Features like_{};
    std::unique_ptr<archive::Archive> archive_;
};

LargeArchive& Large() {
    static LargeArchive large;
    return large;
}

void BM_Find(benchmark::State& state, archive::Query query) {
    auto& archive = Large().Get();
    std::size_t found = 0;
    for (auto _ : state) {
        const auto voices = archive.Find(query);
        found = voices.size();
        benchmark::DoNotOptimize(voices.data());
    }
    state.counters["found"] = double(found);
}
BENCHMARK_CAPTURE(BM_Find, name_few, archive::Query{"walk 0123"})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Find, no_match, archive::Query{"trumpet"})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Find, tag_2000, archive::Query{"bells"})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Find, favourites_10000, archive::Query{"", true})
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Find, newest_1000, archive::Query{"", false, false, 1000})
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Find, everything_99000, archive::Query{})->Unit(benchmark::kMillisecond);

void BM_SortBySimilarity(benchmark::State& state) {
    auto& large = Large();
    const auto all = large.Get().Find({"", false, true});
    for (auto _ : state) {
        state.PauseTiming();
        auto voices = all;
        state.ResumeTiming();
        large.Get().SortBySimilarity(large.Like(), voices);
        benchmark::DoNotOptimize(voices.data());
    }
    state.counters["voices"] = double(all.size());
}
BENCHMARK(BM_SortBySimilarity)->Unit(benchmark::kMillisecond);

void BM_SoundFeatures(benchmark::State& state) {
    const auto block = InitialVoiceBlock();
    for (auto _ : state)
        benchmark::DoNotOptimize(archive::SoundFeatures(block.data(), block.size()));
}
BENCHMARK(BM_SoundFeatures)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
