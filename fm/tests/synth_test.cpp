// The instrument around the sound: polyphony and stealing, mono legato, the sustain pedal,
// portamento, pitch EG, velocity and level scaling, sample rates, and Audibility.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "fm/audibility.h"
#include "fm/synth.h"
#include "fm/synth_event.h"
#include "fm/tests/measure.h"
#include "lockfree/spsc_queue.h"

namespace {

using namespace fmtest;

constexpr double Rate = 48000;

struct Player {
    explicit Player(const Block& block, double rate = Rate) : synth(rate), rate(rate) {
        synth.LoadVoice(block.bytes.data(), block.bytes.size());
    }
    std::vector<float> Play(double seconds) {
        std::vector<float> x(std::size_t(seconds * rate)), r(x.size());
        synth.Render(x.data(), r.data(), x.size());
        return x;
    }
    fm::Synth synth;
    double rate;
};

double KeyHz(int key) {
    return 440 * std::exp2((key - 69) / 12.0);
}

TEST(Synth, EightNotesThenTheOldestIsStolen) {
    Player p{Block()};
    const int keys[9] = {48, 50, 52, 53, 55, 57, 59, 60, 62};
    for (int i = 0; i < 8; ++i)
        p.synth.NoteOn(keys[i], 127);
    EXPECT_EQ(p.synth.SoundingNotes(), 8);
    auto x = p.Play(1.5);
    Spectrum s = SpectrumOf(x, 4800, 65536, Rate);
    for (int i = 0; i < 8; ++i)
        EXPECT_GT(s.LevelAt(KeyHz(keys[i])), -1) << keys[i];
    p.synth.NoteOn(keys[8], 127);
    EXPECT_EQ(p.synth.SoundingNotes(), 8);
    x = p.Play(1.5);
    s = SpectrumOf(x, 4800, 65536, Rate);
    EXPECT_LT(s.LevelAt(KeyHz(keys[0])), -80);  // the oldest is gone
    for (int i = 1; i < 9; ++i)
        EXPECT_GT(s.LevelAt(KeyHz(keys[i])), -1) << keys[i];
}

TEST(Synth, MonoVoicesPlayLegatoAndReturnToTheHeldKey) {
    Player p{Block().At(176, 1)};
    p.synth.NoteOn(60, 127);
    p.Play(0.1);
    p.synth.NoteOn(67, 127);
    EXPECT_EQ(p.synth.SoundingNotes(), 1);
    auto x = p.Play(0.3);
    EXPECT_NEAR(ZeroCrossingHz(x, Rate, 480, x.size()), KeyHz(67), 0.5);
    p.synth.NoteOff(67);  // back to 60, still sounding
    x = p.Play(0.3);
    EXPECT_NEAR(ZeroCrossingHz(x, Rate, 480, x.size()), KeyHz(60), 0.5);
    EXPECT_GT(RmsDb(x, 480, x.size()), -4);
    p.synth.NoteOff(60);
    x = p.Play(0.2);
    EXPECT_LT(RmsDb(x, 4800, x.size()), -140);
}

TEST(Synth, TheSustainPedalHoldsReleasedNotesWhenTheVoiceAllowsIt) {
    for (bool enabled : {true, false}) {
        Player p{Block().At(181, enabled)};
        p.synth.SustainPedal(true);
        p.synth.NoteOn(60, 127);
        p.Play(0.1);
        p.synth.NoteOff(60);
        auto x = p.Play(0.2);
        if (enabled)
            EXPECT_GT(RmsDb(x, 4800, x.size()), -4);
        else
            EXPECT_LT(RmsDb(x, 4800, x.size()), -140);
        p.synth.SustainPedal(false);
        x = p.Play(0.2);
        EXPECT_LT(RmsDb(x, 4800, x.size()), -140);
        EXPECT_EQ(p.synth.SoundingNotes(), 0);
    }
}

TEST(Synth, PortamentoGlidesFromTheLastNote) {
    Player p{Block().At(179, 80)};  // time 80: an octave in about 1 s
    p.synth.NoteOn(57, 127);
    p.Play(0.1);
    p.synth.NoteOff(57);
    p.synth.NoteOn(69, 127);
    const auto x = p.Play(1.5);
    const double early = ZeroCrossingHz(x, Rate, 0, 4800);
    const double late = ZeroCrossingHz(x, Rate, 62400, x.size());
    EXPECT_LT(early, 250);
    EXPECT_NEAR(late, 440, 0.5);
}

TEST(Synth, ThePitchEgStartsAtLevelThreeAndSettlesAtLevelTwo) {
    // Level 3 at 62.5 (+12 semitones), level 1 and 2 at 50 (none), slow rate 1.
    Player p{Block().At(205, 50 + 12.5).At(200, 40).At(203, 50).At(204, 50)};
    p.synth.NoteOn(69, 127);
    const auto x = p.Play(1.0);
    EXPECT_GT(ZeroCrossingHz(x, Rate, 0, 960), 800);
    EXPECT_NEAR(ZeroCrossingHz(x, Rate, 38400, x.size()), 440, 0.5);
}

TEST(Synth, VelocityAndLevelScalingAttenuate) {
    const auto level = [](const Block& block, int key, int velocity) {
        Player p{block};
        p.synth.NoteOn(key, velocity);
        const auto x = p.Play(0.3);
        return RmsDb(x, 4800, x.size()) + 3.01;
    };
    // KVS 0: velocity ignored.
    EXPECT_NEAR(level(Block(), 69, 20), 0, 0.1);
    // KVS 7 at velocity 64: V = 48 -> (224 * 48) >> 8 = 42 TL = 31.5 dB.
    EXPECT_NEAR(level(Block().Op(1, KVS, 7), 69, 64), -31.5, 0.2);
    EXPECT_NEAR(level(Block().Op(1, KVS, 7), 69, 127), 0, 0.1);
    // Negative KVS (sign bit 8): soft notes are the loud ones.
    EXPECT_GT(level(Block().Op(1, KVS, 8 + 7), 69, 20), level(Block().Op(1, KVS, 8 + 7), 69, 120));
    // LS 99 is nothing at the bottom and attenuates the top.
    EXPECT_NEAR(level(Block().Op(1, LS, 99), 24, 127), 0, 0.1);
    EXPECT_LT(level(Block().Op(1, LS, 99), 96, 127), -40);
    // With the sign bit of op1 (bit 3), the level rises instead: nothing to rise above 0 dB
    // on a full operator, so start at OUT 70.
    EXPECT_GT(level(Block().Op(1, OUT, 70).Op(1, LS, 50).At(62, 8), 96, 127),
              level(Block().Op(1, OUT, 70), 96, 127) + 5);
}

TEST(Synth, PitchIsRightAtEverySampleRate) {
    for (double rate : {32000.0, 44100.0, 48000.0, 88200.0, 96000.0}) {
        Player p{Block(), rate};
        EXPECT_EQ(p.synth.Oversampling(), rate <= 48000 ? 2 : 1);
        p.synth.NoteOn(69, 127);
        const auto x = p.Play(0.5);
        EXPECT_NEAR(ZeroCrossingHz(x, rate, std::size_t(rate / 10), x.size()), 440, 0.25) << rate;
        EXPECT_NEAR(RmsDb(x, std::size_t(rate / 10), x.size()), -3.01, 0.1) << rate;
    }
}

TEST(Synth, TheChorusSwitchMakesTheChannelsDiffer) {
    for (bool chorus : {false, true}) {
        fm::Synth synth(Rate);
        const Block block = Block().At(183, chorus);
        synth.LoadVoice(block.bytes.data(), 208);
        synth.NoteOn(69, 127);
        std::vector<float> left(48000), right(48000);
        synth.Render(left.data(), right.data(), left.size());
        double difference = 0;
        for (std::size_t i = 4800; i < left.size(); ++i)
            difference = std::max(difference, double(std::abs(left[i] - right[i])));
        if (!chorus) {
            EXPECT_EQ(difference, 0.0);
            continue;
        }
        EXPECT_GT(difference, 0.1);
        // Still the same note, at about the same loudness.
        EXPECT_NEAR(ZeroCrossingHz(left, Rate, 4800, left.size()), 440,
                    5);  // the sweep detunes by 1 %
        EXPECT_NEAR(ZeroCrossingHz(right, Rate, 4800, right.size()), 440, 5);
        EXPECT_NEAR(RmsDb(left, 4800, left.size()), -3.01, 3);
        EXPECT_NEAR(RmsDb(right, 4800, right.size()), -3.01, 3);
    }
}

TEST(Audibility, GivesPeakAndRmsOfOneNote) {
    const Block sine;
    const fm::Loudness loud = fm::Audibility(sine.bytes.data(), 208, 60, 100);
    EXPECT_NEAR(loud.peakDbfs, 0, 0.05);
    // Held 1 s at full level, then gone within milliseconds: RMS over 1.5 s.
    EXPECT_NEAR(loud.rmsDbfs, -3.01 + 10 * std::log10(1 / 1.5), 0.1);
    const fm::Loudness quiet = fm::Audibility(Block().Op(1, OUT, 50).bytes.data(), 208, 60, 100);
    EXPECT_NEAR(quiet.peakDbfs, -36.75, 0.1);
    const fm::Loudness none = fm::Audibility(Block().Op(1, AR, 0).bytes.data(), 208, 60, 100);
    EXPECT_EQ(none.peakDbfs, fm::SilenceDbfs);
    EXPECT_EQ(none.rmsDbfs, fm::SilenceDbfs);
}

// PeakReaches stops early once the level is reached; it must still agree with the whole
// rendering just above and below each voice's peak, also when the peak comes late (a slow
// attack) or never (digital silence).
TEST(Audibility, PeakReachesAgreesWithThePeakOfTheWholeNote) {
    const struct {
        const char* name;
        Block block;
    } voices[] = {
        {"sine", Block()},
        {"quiet", Block().Op(1, OUT, 50)},
        {"slow attack", Block().Op(1, AR, 4)},
        {"silent", Block().Op(1, AR, 0)},
    };
    for (const auto& voice : voices) {
        const double peak = fm::Audibility(voice.block.bytes.data(), 208, 60, 100).peakDbfs;
        for (const double threshold : {peak - 0.01, peak + 0.01, -60.0, 0.0}) {
            EXPECT_EQ(fm::PeakReaches(voice.block.bytes.data(), 208, 60, 100, threshold),
                      peak >= threshold)
                << voice.name << ", peak " << peak << " dBFS, threshold " << threshold;
        }
    }
}

// Events taken through the queue, as the instrument core passes them to the engine.
TEST(SynthEvents, QueuedVoiceAndNotesApplyToTheSynth) {
    auto queue = std::make_unique<lockfree::SpscQueue<fm::SynthEvent, 256>>();
    auto applyAll = [&](fm::Synth& synth) {
        for (fm::SynthEvent e; queue->Pop(e);)
            fm::Apply(synth, e);
    };
    Player p{Block()};
    const Block quiet = Block().Op(1, OUT, 80);
    ASSERT_TRUE(queue->Push(fm::SynthEvent::Voice(quiet.bytes.data(), quiet.bytes.size())));
    fm::SynthEvent on;
    on.type = fm::SynthEvent::Type::NoteOn;
    on.value = 69;
    on.velocity = 127;
    ASSERT_TRUE(queue->Push(on));
    applyAll(p.synth);
    auto x = p.Play(0.3);
    EXPECT_NEAR(RmsDb(x, 4800, x.size()) + 3.01, -14.25, 0.2);
    fm::SynthEvent off = on;
    off.type = fm::SynthEvent::Type::NoteOff;
    ASSERT_TRUE(queue->Push(off));
    applyAll(p.synth);
    x = p.Play(0.2);
    EXPECT_LT(RmsDb(x, 4800, x.size()), -140);
}

}  // namespace
