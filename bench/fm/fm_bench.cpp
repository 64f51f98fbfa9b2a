// The FM engine against its goals, and what share of random voices is silent.
//
// - BM_Engine/oversampled/A: eight notes held at 48 kHz stereo on one Synth playing a voice of
// algorithm
//   A + 1, every operator sounding, feedback 5-7. Counter x_realtime = seconds of audio per
//   second of one core (goal: at least 200).
// - BM_Engine/at_output_rate/A: the same with the operators at 48 kHz (no oversampling), as
//   the reference runs.
// - BM_TightLoop/oversampled/A and BM_TightLoop/at_output_rate/A: the same eight notes through
//   the yardstick loop written for speed alone (tight_loop.h says what it does and leaves
//   out), beside BM_Engine at the same rates (goal: the engine within 1.1 times its time).
//   Both report ns_per_voice_sample: the time of one note's output sample.
// - BM_Reference/A: the same eight notes the plain way, written here for comparison: double
//   precision, std::sin for every operator sample, no tables and no oversampling (goal: the
//   engine at least 10 times faster).
// - BM_Audibility: one silence check of a random voice (goal: at most 2 ms).
// - BM_AnalyseNote: every measure of one note (1 s held, 0.5 s released) of a random voice.
// - Before the benchmarks: the memory of one engine (goal: at most 1 MB, nothing allocated
//   after construction) and the share of silent voices (peak below -60 dBFS at key 60,
//   velocity 100) among 10 000 random voices that OPopulation::Evolve makes.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <memory>
#include <numbers>
#include <vector>

#include "bench/fm/tight_loop.h"
#include "fm/audibility.h"
#include "fm/synth.h"
#include "fm/voice_analysis.h"
#include "fm/voice_parameters.h"
#include "fm/waves.h"
#include "genetics/population.h"
#include "testing/count_allocations.h"

namespace {

constexpr double Rate = 48000;
constexpr int Frames = 480;  // 10 ms per render call, a common audio period
constexpr int Notes = 8;
constexpr int BlockOfOperator[5] = {-1, 3, 1, 2, 0};

// Algorithm n, feedback 5 + n % 3, every operator at OUT 85-99 with ratios 1-4,
// held at full level (D2R 0).
std::array<std::uint8_t, 208> BenchVoice(int n) {
    auto b = fm::InitVoiceBlock();
    b[165] = std::uint8_t(n);
    b[166] = std::uint8_t(5 + n % 3);
    for (int op = 1; op <= 4; ++op) {
        std::uint8_t* p = b.data() + 113 + 13 * BlockOfOperator[op];
        p[1] = 0;                                         // no decay
        p[10] = std::uint8_t(99 - 4 * (op - 1) - n % 2);  // OUT
        p[11] = std::uint8_t(4 + 4 * (op - 1) % 12);      // CRS: ratios 1, 2, 3, 4
    }
    return b;
}

constexpr int Keys[Notes] = {48, 52, 55, 60, 64, 67, 72, 76};

// Per note and output sample, for the counter (benchmark scales it to ns).
benchmark::Counter NsPerVoiceSample(const benchmark::State& state) {
    return benchmark::Counter(double(state.iterations()) * Frames * Notes,
                              benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_Engine(benchmark::State& state, int oversampling) {
    const int algorithm = int(state.range(0));
    auto synth = std::make_unique<fm::Synth>(Rate, oversampling);
    const auto b = BenchVoice(algorithm);
    synth->LoadVoice(b.data(), b.size());
    for (int key : Keys)
        synth->NoteOn(key, 100);
    std::vector<float> left(Frames), right(Frames);
    const long before = Allocations();
    for (auto _ : state) {
        synth->Render(left.data(), right.data(), Frames);
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(right.data());
    }
    const double allocated = double(Allocations() - before);
    state.counters["allocations"] = allocated;
    state.counters["ns_per_voice_sample"] = NsPerVoiceSample(state);
    state.counters["x_realtime"] =
        benchmark::Counter(double(state.iterations()) * Frames / Rate, benchmark::Counter::kIsRate);
    if (synth->SoundingNotes() != Notes)
        state.SkipWithError("a held note stopped");
}
BENCHMARK_CAPTURE(BM_Engine, oversampled, 2)->DenseRange(0, 7)->Unit(benchmark::kMicrosecond);
// The same at the output rate, without the anti-aliasing: what the oversampling costs, and
// the engine on the reference's terms.
BENCHMARK_CAPTURE(BM_Engine, at_output_rate, 1)->DenseRange(0, 7)->Unit(benchmark::kMicrosecond);

void BM_TightLoop(benchmark::State& state, int oversampling) {
    if (!tight_loop::Available()) {
        state.SkipWithError("the processor lacks AVX2 or FMA");
        return;
    }
    const auto b = BenchVoice(int(state.range(0)));
    const fm::VoiceParameters voice = fm::DecodeVoice(b.data(), b.size());
    std::array<int, Notes> keys;
    std::copy(std::begin(Keys), std::end(Keys), keys.begin());
    auto loop = std::make_unique<tight_loop::Loop>(voice, keys, Rate, oversampling);
    std::vector<float> left(Frames), right(Frames);
    for (auto _ : state) {
        loop->Render(left.data(), right.data(), Frames);
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(right.data());
    }
    state.counters["ns_per_voice_sample"] = NsPerVoiceSample(state);
}
BENCHMARK_CAPTURE(BM_TightLoop, oversampled, 2)->DenseRange(0, 7)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_TightLoop, at_output_rate, 1)->DenseRange(0, 7)->Unit(benchmark::kMicrosecond);

// The plain reference: per sample, per operator, a double phase and std::sin, the same
// connections and levels as the engine's notes (envelopes held at their peak).
struct ReferenceNote {
    int algorithm;
    double feedbackRadians;
    std::array<double, 4> hz{}, gain{}, phase{};
    double fb0 = 0, fb1 = 0;

    double Next() {
        const auto op = [&](int i, double modulation) {
            const double y = gain[i] * std::sin(2 * std::numbers::pi * phase[i] + modulation);
            phase[i] += hz[i] / Rate;
            phase[i] -= std::floor(phase[i]);
            return y;
        };
        constexpr double M = 8 * std::numbers::pi;  // full level: 8 pi of phase
        const double y4 = op(3, (fb0 + fb1) / 2 * feedbackRadians);
        fb1 = fb0;
        fb0 = y4;
        switch (algorithm) {
        case 0: {
            const double y3 = op(2, M * y4), y2 = op(1, M * y3);
            return op(0, M * y2);
        }
        case 1: {
            const double y3 = op(2, 0), y2 = op(1, M * (y3 + y4));
            return op(0, M * y2);
        }
        case 2: {
            const double y3 = op(2, 0), y2 = op(1, M * y3);
            return op(0, M * (y2 + y4));
        }
        case 3: {
            const double y3 = op(2, M * y4), y2 = op(1, 0);
            return op(0, M * (y2 + y3));
        }
        case 4: {
            const double y3 = op(2, M * y4), y2 = op(1, 0);
            return op(0, M * y2) + y3;
        }
        case 5:
            return op(2, M * y4) + op(1, M * y4) + op(0, M * y4);
        case 6:
            return op(2, M * y4) + op(1, 0) + op(0, 0);
        default:
            return y4 + op(2, 0) + op(1, 0) + op(0, 0);
        }
    }
};

void BM_Reference(benchmark::State& state) {
    std::vector<ReferenceNote> notes;
    const auto b = BenchVoice(int(state.range(0)));
    const fm::VoiceParameters v = fm::DecodeVoice(b.data(), b.size());
    for (int n = 0; n < Notes; ++n) {
        ReferenceNote r{v.algorithm, v.feedbackRadians};
        for (int i = 0; i < 4; ++i) {
            r.hz[i] = 440 * std::exp2((Keys[n] - 69) / 12.0) * v.op[i].ratio;
            r.gain[i] = std::pow(10.0, -0.75 * v.op[i].totalLevel / 20);
        }
        notes.push_back(r);
    }
    std::vector<float> left(Frames), right(Frames);
    for (auto _ : state) {
        for (int i = 0; i < Frames; ++i) {
            double sum = 0;
            for (ReferenceNote& r : notes)
                sum += r.Next();
            left[i] = right[i] = float(sum);
        }
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(right.data());
    }
    state.counters["x_realtime"] =
        benchmark::Counter(double(state.iterations()) * Frames / Rate, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Reference)->DenseRange(0, 7)->Unit(benchmark::kMicrosecond);

// Random voices as breeding makes them: every individual of an all-dead population.
std::vector<std::vector<std::uint8_t>> RandomVoices(std::size_t count, std::uint16_t seed) {
    auto population = std::make_unique<OPopulation>();
    SeedRandom(seed);
    std::vector<std::vector<std::uint8_t>> voices;
    while (voices.size() < count) {
        for (OChromosome& c : population->individuals)
            while (!c.IsDead())
                c.Kill();
        population->Evolve();
        for (const OChromosome& c : population->individuals)
            if (voices.size() < count)
                voices.push_back(c.data);
    }
    return voices;
}

void BM_Audibility(benchmark::State& state) {
    const auto voices = RandomVoices(256, 1234);
    std::size_t i = 0;
    for (auto _ : state) {
        const auto& v = voices[i++ % voices.size()];
        benchmark::DoNotOptimize(fm::Audibility(v.data(), v.size(), 60, 100));
    }
}
BENCHMARK(BM_Audibility)->Unit(benchmark::kMillisecond);

void BM_AnalyseNote(benchmark::State& state) {
    const auto voices = RandomVoices(64, 4321);
    std::size_t i = 0;
    for (auto _ : state) {
        const auto& v = voices[i++ % voices.size()];
        benchmark::DoNotOptimize(fm::AnalyseNote(v.data(), v.size(), {60, 100, 1.0, 0.5}));
    }
}
BENCHMARK(BM_AnalyseNote)->Unit(benchmark::kMillisecond);

void PrintMemoryAndSilentShare() {
    const std::size_t tables = 8 * sizeof(fm::WaveTable);
    std::printf("Engine memory: %zu bytes per Synth (notes, buffers, voice) + %zu bytes of wave "
                "tables = %.1f KB (goal: at most 1024 KB)\n",
                sizeof(fm::Synth), tables, (sizeof(fm::Synth) + tables) / 1024.0);
    constexpr std::size_t Count = 10000;
    const auto voices = RandomVoices(Count, 4242);
    std::size_t silent = 0;
    for (const auto& v : voices)
        if (fm::Audibility(v.data(), v.size(), 60, 100).peakDbfs < -60)
            ++silent;
    std::printf("Silent random voices (peak below -60 dBFS at key 60, velocity 100): %zu of %zu "
                "= %.1f %%\n",
                silent, Count, 100.0 * double(silent) / Count);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    PrintMemoryAndSilentShare();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
