// Measures the evolve step on its crossover path (2 survivors, 30 dead) against the floor it
// cannot beat — the same number of generator draws plus copying 32 voices of 208 bytes — and
// a population file written and read back. Prints the ratio evolve / floor (goal: at most 3).

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "genetics/population.h"

namespace {

constexpr std::uint16_t Seed = 2718;

OPopulation TwoSurvivors() {
    SeedRandom(Seed);
    OPopulation population;
    population.Evolve();
    for (std::size_t i = 0; i < OPopulation::Size; ++i)
        if (i != 3 && i != 20)
            population.individuals[i].Kill();
    return population;
}

// The number of draws one evolve of TwoSurvivors() takes, found by matching the generator's
// output after the step against a stream of draws from the same seed.
int DrawsPerEvolve() {
    OPopulation population = TwoSurvivors();
    SeedRandom(Seed);
    population.Evolve();
    const std::int32_t next[3] = {Random(), Random(), Random()};
    SeedRandom(Seed);
    std::vector<std::int32_t> stream(100000);
    for (std::int32_t& r : stream)
        r = Random();
    for (std::size_t n = 0; n + 3 < stream.size(); ++n)
        if (stream[n] == next[0] && stream[n + 1] == next[1] && stream[n + 2] == next[2])
            return static_cast<int>(n);
    return -1;
}

void BM_EvolveTwoSurvivors(benchmark::State& state) {
    const OPopulation start = TwoSurvivors();
    OPopulation population = start;
    for (auto _ : state) {
        state.PauseTiming();
        population = start;
        SeedRandom(Seed);
        state.ResumeTiming();
        population.Evolve();
        benchmark::DoNotOptimize(population.individuals[0].data.data());
    }
}
BENCHMARK(BM_EvolveTwoSurvivors);

void BM_EvolveFloor(benchmark::State& state) {
    const int draws = DrawsPerEvolve();
    state.counters["draws"] = draws;
    std::vector<std::uint8_t> from(OPopulation::Size * 208, 1), to(OPopulation::Size * 208);
    for (auto _ : state) {
        state.PauseTiming();
        SeedRandom(Seed);
        state.ResumeTiming();
        std::int32_t sink = 0;
        for (int i = 0; i < draws; ++i)
            sink += Random();
        for (std::size_t i = 0; i < OPopulation::Size; ++i)
            std::memcpy(to.data() + i * 208, from.data() + i * 208, 208);
        benchmark::DoNotOptimize(sink);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_EvolveFloor);

void BM_WriteReadRoundTrip(benchmark::State& state) {
    OPopulation population = TwoSurvivors();
    population.Evolve();
    std::vector<char> buffer(64 * 1024);
    for (auto _ : state) {
        std::FILE* out = fmemopen(buffer.data(), buffer.size(), "wb");
        population.Write(out);
        std::fclose(out);
        std::FILE* in = fmemopen(buffer.data(), buffer.size(), "rb");
        OPopulation loaded;
        benchmark::DoNotOptimize(loaded.Read(in));
        std::fclose(in);
    }
}
BENCHMARK(BM_WriteReadRoundTrip);

// Prints the usual table, then the ratio of the two evolve figures.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration)
                continue;
            if (run.run_name.function_name == "BM_EvolveTwoSurvivors")
                evolve = run.GetAdjustedCPUTime();
            else if (run.run_name.function_name == "BM_EvolveFloor")
                floor = run.GetAdjustedCPUTime();
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        if (evolve > 0 && floor > 0)
            std::printf("evolve / floor = %.2f (goal: at most 3)\n", evolve / floor);
    }

private:
    double evolve = 0, floor = 0;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
