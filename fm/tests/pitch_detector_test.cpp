// The pitch detector on sines, the engine's voices and a plucked string, over the keyboard's
// musical range: within 20 cents; and no pitch where there is none.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "fm/pitch_detector.h"
#include "fm/tests/measure.h"

namespace {

using namespace fmtest;

// RenderNote's default rate is also 48000, so voices, plucked strings and default sines all share
// this rate. The DetectPitch calls that pass no rate are judged as if the detector assumed it.
constexpr double Rate = 48000;
constexpr double MaxCents = 20;

// Signed distance, 1200 to the octave. At 440 Hz the 20 cents allowed are about 5.1 Hz. A detector
// that finds nothing and returns 0 Hz gives minus infinity here, so its absolute value fails the
// tolerance check without a separate test for a missing pitch.
double Cents(double hz, double reference) {
    return 1200 * std::log2(hz / reference);
}

std::vector<float> Sine(double hz, double seconds, double rate = Rate) {
    std::vector<float> x(std::size_t(seconds * rate));
    for (std::size_t i = 0; i < x.size(); ++i)
        x[i] = float(0.5 * std::sin(2 * std::numbers::pi * hz * double(i) / rate));
    return x;
}

// A plucked string (Karplus-Strong): a burst of noise circulating in a delay line of `period`
// samples through a two-point average, so it sounds at Rate / (period - 0.5) and dulls as it
// decays, as a recorded string does.
std::vector<float> Pluck(std::size_t period, double seconds) {
    // The fixed seed gives the same burst on each call, so a failure can be repeated.
    std::mt19937 random(11);
    std::uniform_real_distribution<float> uniform(-0.5f, 0.5f);
    std::vector<float> line(period);
    for (float& s : line)
        s = uniform(random);
    std::vector<float> x(std::size_t(seconds * Rate));
    for (std::size_t i = 0; i < x.size(); ++i) {
        const std::size_t at = i % period;
        x[i] = line[at];
        // The cell is overwritten after it has been output, so it then holds the sample due one
        // period later: x[i + period] = 0.498 * (x[i] + x[i + 1]). This also holds at the last
        // cell, where the index wraps to cell 0, because cell 0 was already refreshed in this pass
        // and holds x[i + 1]. Updating the line in another order would change the delay and with
        // it the expected pitch.
        line[at] = 0.996f * 0.5f * (line[at] + line[(at + 1) % period]);
    }
    return x;
}

// From key 28 (about 41 Hz) to key 93 (1760 Hz).
const int Keys[] = {28, 36, 45, 52, 60, 64, 69, 76, 84, 93};

TEST(PitchDetector, FindsSinesWithin20Cents) {
    for (int key : Keys)
        for (double rate : {48000.0, 44100.0}) {
            SCOPED_TRACE("key " + std::to_string(key) + " at " + std::to_string(rate) + " Hz");
            const double hz = fm::HzOfKey(key);
            // The rate goes to both the generator and the detector. If the detector took 44100 Hz
            // samples for 48000 Hz ones, its answer would be about 147 cents sharp, far outside
            // the tolerance.
            const fm::PitchEstimate found = fm::DetectPitch(Sine(hz, 1.0, rate), rate);
            EXPECT_LT(std::abs(Cents(found.hz, hz)), MaxCents) << found.hz;
            EXPECT_EQ(found.NearestKey(), key);
            EXPECT_GT(found.clarity, 0.9);
        }
}

TEST(PitchDetector, FindsTheEngineVoicesWithin20Cents) {
    struct Voice {
        std::string name;
        Block block;
    };
    // Where a ratio is set it is 2 (CRS 8), so the sidebands fall on multiples of the carrier and
    // the waveform still repeats at the key's own frequency. A modulator at a ratio such as 1.41
    // would leave no such period to compare with HzOfKey.
    const std::vector<Voice> voices = {
        {"sine", Block()},
        {"op2 on op1 at ratio 1", Block().Op(2, OUT, 85)},
        {"op2 on op1 at ratio 2, decaying",
         Block().Op(2, OUT, 80).Op(2, CRS, 8).Op(2, D1R, 9).Op(2, D1L, 5)},
        {"op4 feedback through the chain",
         Block().At(166, 5).Op(4, OUT, 75).Op(3, OUT, 60).Op(2, OUT, 60)},
        {"square wave", Block().Op3(1, OSW, 4)},
        {"slow attack", Block().Op(1, AR, 12).Op(2, OUT, 70)},
    };
    for (const Voice& voice : voices)
        for (int key : Keys) {
            SCOPED_TRACE(voice.name + ", key " + std::to_string(key));
            const fm::PitchEstimate found =
                fm::DetectPitch(RenderNote(voice.block, key, 100, 1.0, 0.3));
            EXPECT_LT(std::abs(Cents(found.hz, fm::HzOfKey(key))), MaxCents) << found.hz;
        }
}

TEST(PitchDetector, FindsAPluckedStringWithin20Cents) {
    for (std::size_t period : {900, 480, 300, 180, 109, 73, 55}) {
        // The half sample matters most for short periods: at 55 samples, leaving it out would
        // shift the reference by about 16 cents, nearly the whole tolerance.
        const double hz = Rate / (double(period) - 0.5);
        SCOPED_TRACE(std::to_string(hz) + " Hz");
        const fm::PitchEstimate found = fm::DetectPitch(Pluck(period, 1.5));
        EXPECT_LT(std::abs(Cents(found.hz, hz)), MaxCents) << found.hz;
    }
}

TEST(PitchDetector, FindsNoPitchInSilenceNoiseOrTooLittleSound) {
    std::mt19937 random(5);
    std::uniform_real_distribution<float> uniform(-0.5f, 0.5f);
    std::vector<float> noise(48000);
    for (float& s : noise)
        s = uniform(random);
    struct Case {
        std::string name;
        std::vector<float> sound;
    };
    // 20 ms of 440 Hz is 8.8 clean cycles, so that case must be refused for its shortness and not
    // for lack of periodicity.
    const std::vector<Case> cases = {
        {"silence", std::vector<float>(48000, 0.0f)},
        {"noise", noise},
        {"20 ms of a sine", Sine(440, 0.02)},
        {"nothing", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fm::PitchEstimate found = fm::DetectPitch(c.sound);
        if (c.name == "noise")
            EXPECT_LT(found.clarity, 0.5);  // a window may dip by chance; most must not agree
        else {
            // No pitch is reported as exactly 0 Hz, which NearestKey must turn into -1 instead of
            // a key number.
            EXPECT_EQ(found.hz, 0.0);
            EXPECT_EQ(found.NearestKey(), -1);
        }
    }
}

TEST(PitchDetector, KeysAndFrequenciesConvertBothWays) {
    EXPECT_DOUBLE_EQ(fm::HzOfKey(69), 440.0);
    EXPECT_NEAR(fm::HzOfKey(60), 261.6256, 1e-3);
    // Keys may be fractional: 60.5 lies a quarter tone above key 60 and must survive the round
    // trip unrounded.
    for (double key : {21.0, 60.5, 108.0})
        EXPECT_NEAR(fm::KeyOfHz(fm::HzOfKey(key)), key, 1e-9);
}

}  // namespace
