// The engine against a frozen copy of itself from before its rewrite for speed
// (fm/tests/golden/): a table of voices, chords and rates rendered by both, with the same events
// at the same frames. The rewrite must not change the sound: the difference may carry at most
// -100 dB of the signal's energy (10 log10 of the sum of squared differences over the sum of
// squared samples, both channels), and a silent rendering must stay exactly silent.
//
// The copy is compiled into the test rather than its output stored: a table this size would
// take megabytes of samples at the precision the bound needs, and the copy renders any case a
// later fault calls for.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fm/operators.h"
#include "fm/synth.h"
#include "fm/tests/golden/synth.h"
#include "fm/tests/measure.h"
#include "genetics/population.h"
#include "genetics/voice.h"

namespace {

using namespace fmtest;

// Algorithm a + 1 with every operator sounding at ratios 1-4 and feedback 5-7, held at full
// level: the engine's benchmark voice.
Block AllOperators(int algorithm) {
    Block b;
    b.At(165, algorithm).At(166, 5 + algorithm % 3);
    for (int op = 1; op <= 4; ++op)
        b.Op(op, D2R, 0)
            .Op(op, OUT, 99 - 4 * (op - 1) - algorithm % 2)
            .Op(op, CRS, 4 + 4 * (op - 1));
    return b;
}

// A decaying voice with waveforms, detune, level and rate scaling and velocity sensitivity.
Block Shaped(int algorithm) {
    Block b = AllOperators(algorithm);
    for (int op = 1; op <= 4; ++op)
        b.Op(op, D1R, 8 + 3 * op)
            .Op(op, D2R, 4 * op)
            .Op(op, D1L, 10)
            .Op(op, RR, 5 + op)
            .Op(op, LS, 20 * op)
            .Op(op, RS, op - 1)
            .Op(op, KVS, 2 * op)
            .Op(op, DET, op + 1)
            .Op3(op, OSW, 2 * op - 1);
    return b;
}

// The evolved population the synthesizer's benchmarks play, in the form they play it (every
// operator at full output, instant attack, chorus) or as bred.
std::vector<Block> Evolved(bool full) {
    SeedRandom(11);
    OPopulation population;
    population.Evolve();
    std::vector<Block> voices;
    for (const OChromosome& individual : population.individuals) {
        Block b;
        std::copy_n(individual.data.begin(), std::min(individual.data.size(), b.bytes.size()),
                    b.bytes.begin());
        if (full) {
            for (int op = 1; op <= 4; ++op)
                b.Op(op, AR, 31).Op(op, D1R, 0).Op(op, D2R, 0).Op(op, D1L, 15).Op(op, OUT, 99);
            b.At(176, 0).At(183, 1);
        }
        FixVoiceChecksums(b.bytes.data());
        voices.push_back(b);
    }
    return voices;
}

struct Voice {
    std::string name;
    Block block;
};

std::vector<Voice> Voices() {
    std::vector<Voice> v;
    for (int a = 0; a < 8; ++a)
        v.push_back({"all operators, algorithm " + std::to_string(a + 1), AllOperators(a)});
    for (int a : {0, 4, 6})
        v.push_back({"shaped, algorithm " + std::to_string(a + 1), Shaped(a)});
    v.push_back({"full feedback", AllOperators(0).At(166, 7)});
    v.push_back({"no feedback", AllOperators(2).At(166, 0)});
    v.push_back({"fixed frequencies, high and low range", Shaped(1)
                                                              .Op3(2, FIX, 1)
                                                              .Op3(2, FIXRG, 3)
                                                              .Op3(4, FIX, 1)
                                                              .Op3(4, FIXRG, 6)
                                                              .At(58, 1)});  // op4 in the low range
    v.push_back({"LFO vibrato and tremolo, delayed", Shaped(3)
                                                         .At(167, 70)
                                                         .At(168, 20)
                                                         .At(169, 60)
                                                         .At(170, 70)
                                                         .At(172, 2)
                                                         .At(173, 6)
                                                         .At(174, 3)
                                                         .Op(1, AME, 1)
                                                         .Op(3, AME, 1)});
    v.push_back({"sample and hold LFO with sync",
                 AllOperators(5).At(167, 90).At(169, 80).At(171, 1).At(172, 3).At(173, 7)});
    v.push_back(
        {"pitch EG",
         Shaped(2).At(200, 60).At(201, 70).At(202, 50).At(203, 80).At(204, 30).At(205, 60)});
    v.push_back({"portamento", AllOperators(7).At(179, 60)});
    v.push_back({"EG shift and reverb", Shaped(5).Op3(2, EGSFT, 2).Op3(3, EGSFT, 3).At(102, 5)});
    const std::vector<Block> full = Evolved(true), bred = Evolved(false);
    for (int i : {0, 5, 11, 23})
        v.push_back({"evolved voice " + std::to_string(i) + " in full", full[std::size_t(i)]});
    for (int i : {2, 7, 19, 30})
        v.push_back({"evolved voice " + std::to_string(i), bred[std::size_t(i)]});
    return v;
}

struct Chord {
    std::vector<int> keys;
    int velocity;
};

const Chord Chords[] = {
    {{60}, 127},
    {{36, 55, 64}, 40},
    {{41, 48, 53, 60, 65}, 100},                  // five: a vector of four and one more
    {{24, 36, 48, 60, 72, 84, 96, 108, 62}, 90},  // nine: the first is stolen
};

struct Rate {
    double hz;
    int oversampling;
};

const Rate Rates[] = {{48000, 2}, {48000, 1}, {44100, 0}, {96000, 0}};

// The chord held for 0.6 s with the controllers moving, then released for 0.4 s; rendered in
// calls of uneven lengths, so that blocks end anywhere.
template <typename Engine>
std::vector<float> Play(Engine& synth, const Voice& voice, const Chord& chord, double rate) {
    synth.LoadVoice(voice.block.bytes.data(), voice.block.bytes.size());
    const std::size_t held = std::size_t(0.6 * rate), released = std::size_t(0.4 * rate);
    std::vector<float> left(held + released), right(held + released), out;
    std::size_t at = 0;
    const auto render = [&](std::size_t until) {
        static constexpr std::size_t Calls[] = {333, 1, 64, 517, 7, 256, 100};
        for (std::size_t k = 0; at < until; ++k) {
            const std::size_t n = std::min(Calls[k % std::size(Calls)], until - at);
            synth.Render(left.data() + at, right.data() + at, n);
            at += n;
        }
    };
    for (int key : chord.keys)
        synth.NoteOn(key, chord.velocity);
    render(held / 3);
    synth.ModWheel(90);
    synth.PitchBend(3000);
    render(2 * held / 3);
    synth.Aftertouch(70);
    synth.NoteOn(chord.keys[0] + 7, chord.velocity);  // a glide or a new note
    render(held);
    for (int key : chord.keys)
        synth.NoteOff(key);
    synth.NoteOff(chord.keys[0] + 7);
    render(held + released);
    out = left;
    out.insert(out.end(), right.begin(), right.end());
    return out;
}

// 10 log10(error energy / signal energy); -400 for no error at all.
double ErrorDb(const std::vector<float>& golden, const std::vector<float>& engine) {
    double error = 0, signal = 0;
    for (std::size_t i = 0; i < golden.size(); ++i) {
        const double d = double(engine[i]) - double(golden[i]);
        error += d * d;
        signal += double(golden[i]) * golden[i];
    }
    if (error == 0)
        return -400;
    return signal > 0 ? 10 * std::log10(error / signal) : 400;
}

void ExpectTheGoldenOutput() {
    const std::vector<Voice> voices = Voices();
    for (const Rate& rate : Rates) {
        for (const Voice& voice : voices) {
            for (const Chord& chord : Chords) {
                fm::golden::Synth golden(rate.hz, rate.oversampling);
                fm::Synth engine(rate.hz, rate.oversampling);
                const std::vector<float> g = Play(golden, voice, chord, rate.hz);
                const std::vector<float> e = Play(engine, voice, chord, rate.hz);
                EXPECT_LE(ErrorDb(g, e), -100)
                    << voice.name << ", " << chord.keys.size() << " keys from " << chord.keys[0]
                    << " at velocity " << chord.velocity << ", " << rate.hz << " Hz, oversampling "
                    << rate.oversampling;
            }
        }
    }
}

// Each instruction set the processor has, the SSE2 one (every x86-64) always.
class GoldenOutput : public testing::TestWithParam<fm::Simd> {
protected:
    void SetUp() override {
        before_ = fm::ActiveSimd();
        if (!fm::ChooseSimd(GetParam()))
            GTEST_SKIP() << "the processor lacks it";
    }
    void TearDown() override { fm::ChooseSimd(before_); }

private:
    fm::Simd before_ = fm::Simd::Sse2;
};

TEST_P(GoldenOutput, TheEngineSoundsAsBeforeOnEveryVoiceChordAndRate) {
    ASSERT_EQ(fm::ActiveSimd(), GetParam());
    ExpectTheGoldenOutput();
}

// Run by ctest as fm_simd_environment, in a process of its own with MUTARA_FM_SIMD=sse2 (the
// choice is made on the first call).
TEST(SimdEnvironment, Sse2AskedForIsWhatTheOperatorsUse) {
    const char* asked = std::getenv("MUTARA_FM_SIMD");
    if (asked == nullptr || std::string(asked) != "sse2")
        GTEST_SKIP() << "needs MUTARA_FM_SIMD=sse2 from the start";
    EXPECT_EQ(fm::ActiveSimd(), fm::Simd::Sse2);
}

INSTANTIATE_TEST_SUITE_P(Simd, GoldenOutput, testing::Values(fm::Simd::Sse2, fm::Simd::Avx2),
                         [](const testing::TestParamInfo<fm::Simd>& info) {
                             return info.param == fm::Simd::Sse2 ? "Sse2" : "Avx2";
                         });

}  // namespace
