// The controllers beside the mod wheel: breath (controller 2), foot (controller 4) and channel
// aftertouch, each through the voice's depths: pitch and amplitude depths on the LFO, pitch
// bias, EG bias through the operators' sensitivity, and the foot controller's volume.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "fm/synth.h"
#include "fm/tests/measure.h"
#include "fm/voice_parameters.h"

namespace {

using namespace fmtest;

constexpr double Rate = 48000;

enum class Controller { Breath, Foot, Aftertouch };

const char* Name(Controller c) {
    return c == Controller::Breath ? "breath" : c == Controller::Foot ? "foot" : "aftertouch";
}

void Move(fm::Synth& synth, Controller c, int value) {
    if (c == Controller::Breath)
        synth.BreathController(value);
    else if (c == Controller::Foot)
        synth.FootController(value);
    else
        synth.Aftertouch(value);
}

// Key 69 at full velocity, held `seconds`, with the controller moved to `value` first (a
// negative value leaves it untouched). Left channel.
std::vector<float> Play(const Block& block, Controller c, int value, double seconds = 0.5) {
    fm::Synth synth(Rate);
    synth.LoadVoice(block.bytes.data(), block.bytes.size());
    if (value >= 0)
        Move(synth, c, value);
    synth.NoteOn(69, 127);
    std::vector<float> left(std::size_t(seconds * Rate)), right(left.size());
    synth.Render(left.data(), right.data(), left.size());
    return left;
}

// The largest pitch deviation from 440 Hz over the carrier's cycles from `from` on, in cents.
double PeakCents(const std::vector<float>& x, std::size_t from) {
    double worst = 0, last = -1;
    for (std::size_t i = from + 1; i < x.size(); ++i) {
        if (x[i - 1] < 0 && x[i] >= 0) {
            const double t = double(i - 1) + x[i - 1] / (x[i - 1] - x[i]);
            if (last >= 0)
                worst = std::max(worst, std::abs(1200 * std::log2(Rate / (t - last) / 440)));
            last = t;
        }
    }
    return worst;
}

// dB of level a full-level sine has lost (0 = none), measured after the attack.
double LevelDb(const std::vector<float>& x) {
    return RmsDb(x, 4800, x.size()) + 3.0103;
}

struct Route {
    Controller controller;
    int pitch, amplitude, pitchBias, egBias;  // positions of its depths in the block; -1: none
};
constexpr Route Routes[] = {
    {Controller::Breath, 186, 187, 188, 189},
    {Controller::Foot, 103, 104, -1, -1},
    {Controller::Aftertouch, 54, 55, 56, 57},
};

TEST(Controllers, PitchAndAmplitudeDepthsAddToTheLfoAtOnce) {
    for (const Route& r : Routes) {
        // Triangle LFO at speed 30, PMS 7, no basic PMD: vibrato only from the controller.
        const Block vibrato = Block().At(167, 30).At(169, 0).At(172, 2).At(173, 7);
        const auto cents = [&](int depth, int value) {
            return PeakCents(Play(Block(vibrato).At(r.pitch, depth), r.controller, value), 480);
        };
        EXPECT_GT(cents(99, 127), 600) << Name(r.controller);
        EXPECT_LT(cents(99, 0), 1) << Name(r.controller);
        EXPECT_LT(cents(0, 127), 1) << Name(r.controller);

        // A 4 kHz fixed carrier with AME, square LFO at speed 20, AMS 1 (23.9 dB at full
        // depth), no basic AMD: the level swings only with the controller.
        const Block tremolo = Block()
                                  .Op3(1, FIX, 1)
                                  .Op(1, CRS, 60)
                                  .Op3(1, FINE, 10)
                                  .Op3(1, FIXRG, 4)
                                  .Op(1, AME, 1)
                                  .At(167, 20)
                                  .At(170, 0)
                                  .At(172, 1)
                                  .At(174, 1);
        const auto swing = [&](int depth, int value) {
            const auto curve =
                LevelCurve(Play(Block(tremolo).At(r.amplitude, depth), r.controller, value, 1.0),
                           12);  // whole cycles of the 4 kHz carrier
            const auto [lo, hi] = std::minmax_element(curve.begin() + 400, curve.end());
            return *hi - *lo;
        };
        EXPECT_NEAR(swing(99, 127), 23.9, 1.0) << Name(r.controller);
        EXPECT_LT(swing(99, 0), 0.1) << Name(r.controller);
        EXPECT_LT(swing(0, 127), 0.1) << Name(r.controller);
    }
}

TEST(Controllers, PitchBiasShiftsThePitchWithTheController) {
    struct Case {
        int bias, value;
        double hz;
    };
    // 50 is no bias; the ends are an octave at full controller.
    constexpr Case Cases[] = {
        {100, 127, 880}, {0, 127, 220}, {50, 127, 440}, {100, 0, 440}, {0, 0, 440},
    };
    for (const Route& r : Routes) {
        if (r.pitchBias < 0)
            continue;
        for (const Case& c : Cases) {
            const auto x = Play(Block().At(r.pitchBias, c.bias), r.controller, c.value);
            EXPECT_NEAR(ZeroCrossingHz(x, Rate, 4800, x.size()), c.hz, 0.5)
                << Name(r.controller) << " bias " << c.bias << " at " << c.value;
        }
        // Resetting the controllers takes the bias away.
        fm::Synth synth(Rate);
        const Block up = Block().At(r.pitchBias, 100);
        synth.LoadVoice(up.bytes.data(), 208);
        Move(synth, r.controller, 127);
        synth.ResetControllers();
        synth.NoteOn(69, 127);
        std::vector<float> left(24000), right(24000);
        synth.Render(left.data(), right.data(), left.size());
        EXPECT_NEAR(ZeroCrossingHz(left, Rate, 4800, left.size()), 440, 0.5) << Name(r.controller);
    }
}

TEST(Controllers, TheInitVoicesAftertouchPitchBiasIsNone) {
    // A block of message 4 alone takes message 2 from the init voice: pressing the keys harder
    // must not bend its notes.
    Block only4;
    const fm::VoiceParameters v = fm::DecodeVoice(only4.bytes.data() + 107, 101);
    EXPECT_EQ(v.aftertouchPitchBias, 50);
    EXPECT_EQ(v.breathPitchBias, 50);
    fm::Synth synth(Rate);
    synth.LoadVoice(only4.bytes.data() + 107, 101);
    synth.Aftertouch(127);
    synth.BreathController(127);
    synth.NoteOn(69, 127);
    std::vector<float> left(24000), right(24000);
    synth.Render(left.data(), right.data(), left.size());
    EXPECT_NEAR(ZeroCrossingHz(left, Rate, 4800, left.size()), 440, 0.5);
}

TEST(Controllers, EgBiasAttenuatesThroughEachOperatorsSensitivity) {
    for (const Route& r : Routes) {
        const auto level = [&](int ebs, int bias, int value) {
            Block block = Block().Op(1, EBS, ebs);
            for (int position : {189, 57})  // both EG biases: only the route's own may act
                block.At(position, bias);
            return LevelDb(Play(block, r.controller, value));
        };
        if (r.egBias < 0) {
            EXPECT_NEAR(level(7, 99, 127), 0, 0.1) << Name(r.controller) << " has no EG bias";
            continue;
        }
        const double full = level(7, 99, 127);
        const double less = level(2, 99, 127);
        EXPECT_LT(full, -60) << Name(r.controller);
        EXPECT_LT(less, -3) << Name(r.controller);
        EXPECT_GT(less, full + 20) << Name(r.controller);
        // At rest, without sensitivity or without bias: no change.
        EXPECT_NEAR(level(7, 99, 0), 0, 0.1) << Name(r.controller);
        EXPECT_NEAR(level(0, 99, 127), 0, 0.1) << Name(r.controller);
        EXPECT_NEAR(level(7, 0, 127), 0, 0.1) << Name(r.controller);
    }
}

TEST(Controllers, FootVolumeFollowsThePedalOnTheCarriers) {
    const auto level = [](int footVolume, int pedal) {
        return LevelDb(Play(Block().At(180, footVolume), Controller::Foot, pedal));
    };
    // No pedal message yet: as with no pedal plugged in, full volume (the init voice's FC
    // volume is 40).
    EXPECT_NEAR(level(40, -1), 0, 0.1);
    EXPECT_NEAR(level(99, -1), 0, 0.1);
    EXPECT_NEAR(level(99, 127), 0, 0.1);
    EXPECT_LT(level(99, 0), -80);
    EXPECT_NEAR(level(0, 0), 0, 0.1);
    const double closed = level(40, 0), half = level(40, 64);
    EXPECT_LT(closed, -10);
    EXPECT_GT(closed, -60);
    EXPECT_LT(half, -3);
    EXPECT_GT(half, closed + 3);

    // Only the carriers: a modulator keeps its index, so the sideband falls with the carrier.
    // Algorithm 1 with op2 (ratio 1) at OUT 70 modulating op1; op3 and op4 silent.
    const Block fm = Block().Op(2, OUT, 70).At(180, 40);
    const auto sideband = [&](int pedal) {
        const auto x = Play(fm, Controller::Foot, pedal);
        const Spectrum s = SpectrumOf(x, 4800, 16384, Rate);
        return std::pair{s.LevelAt(440), s.LevelAt(880)};
    };
    const auto [carrierOpen, sidebandOpen] = sideband(127);
    const auto [carrierClosed, sidebandClosed] = sideband(0);
    EXPECT_LT(carrierClosed, carrierOpen - 10);
    EXPECT_NEAR(sidebandClosed - carrierClosed, sidebandOpen - carrierOpen, 0.5);

    // Resetting the controllers forgets the pedal.
    fm::Synth synth(Rate);
    const Block loud = Block().At(180, 99);
    synth.LoadVoice(loud.bytes.data(), 208);
    synth.FootController(0);
    synth.ResetControllers();
    synth.NoteOn(69, 127);
    std::vector<float> left(24000), right(24000);
    synth.Render(left.data(), right.data(), left.size());
    EXPECT_NEAR(LevelDb(left), 0, 0.1);
}

}  // namespace
