// An audition resets an engine in place (ResetToFresh) instead of constructing a new one. The
// fault that could bring in is state left over from what the engine played before: a note
// still held, portamento gliding from the last key, the LFO's phase or its sample and hold, the
// chorus's sweep and line, the filter's history, a controller. Here an engine that has played
// all of that is reset and must then render exactly what a new engine renders.

#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

#include "fm/synth.h"
#include "fm/tests/measure.h"

namespace {

using namespace fmtest;

// A voice whose every part carries state from one block to the next: op2 and op4 (with
// feedback) modulating op1, slow envelopes, sample and hold on pitch and amplitude (op1 with
// AME) without sync, portamento in full-time mode, a pitch EG that moves for a while, the
// chorus and the sustain pedal on.
Block Everything() {
    return Block()
        .Op(1, AR, 20)
        .Op(1, RR, 3)
        .Op(1, AME, 1)
        .Op(2, OUT, 70)
        .Op(2, CRS, 8)
        .Op(4, OUT, 60)
        .At(165, 0)   // algorithm 1: 4 -> 3 -> 2 -> 1 (op3 silent)
        .At(166, 6)   // feedback
        .At(167, 70)  // LFO speed: several draws a second
        .At(169, 60)  // PMD
        .At(170, 50)  // AMD
        .At(171, 0)   // no sync
        .At(172, 3)   // sample and hold
        .At(173, 6)   // PMS
        .At(174, 1)   // AMS
        .At(178, 0)   // portamento: full time
        .At(179, 60)  // portamento time
        .At(181, 1)   // the sustain pedal holds notes
        .At(183, 1)   // chorus
        .At(200, 30)  // pitch EG rates and levels
        .At(201, 25)
        .At(202, 30)
        .At(203, 80)
        .At(204, 35)
        .At(205, 60);
}

void Load(fm::Synth& synth, const Block& block) {
    synth.LoadVoice(block.bytes.data(), block.bytes.size());
}

// Both channels of `seconds`, rendered in pieces of uneven length.
void Play(fm::Synth& synth, double seconds, std::vector<float>& out) {
    const auto frames = std::size_t(seconds * synth.SampleRate());
    std::vector<float> left(frames), right(frames);
    for (std::size_t at = 0, piece = 37; at < frames; at += piece, piece = piece * 7 % 601 + 1)
        synth.Render(left.data() + at, right.data() + at, std::min(piece, frames - at));
    out.insert(out.end(), left.begin(), left.end());
    out.insert(out.end(), right.begin(), right.end());
}

// What plays before the reset: held and sustained notes, every controller moved, long enough
// for the LFO to draw and the chorus to sweep.
void PlayThePast(fm::Synth& synth) {
    std::vector<float> ignored;
    synth.NoteOn(48, 120);
    synth.NoteOn(55, 90);
    synth.SustainPedal(true);
    synth.PitchBend(3000);
    synth.ModWheel(90);
    synth.Aftertouch(60);
    synth.BreathController(70);
    synth.FootController(30);
    Play(synth, 0.4, ignored);
    synth.NoteOff(55);  // sustained
    synth.NoteOn(62, 100);
    Play(synth, 0.3, ignored);
}

// The audition: two overlapping notes and their release.
std::vector<float> Audition(fm::Synth& synth) {
    std::vector<float> out;
    synth.NoteOn(60, 100);
    Play(synth, 0.25, out);
    synth.NoteOn(67, 80);
    Play(synth, 0.2, out);
    synth.NoteOff(60);
    Play(synth, 0.2, out);
    synth.NoteOff(67);
    Play(synth, 0.3, out);
    return out;
}

// The first sample (left channel, then right) where a and b differ; -1 when they are equal.
long FirstDifference(const std::vector<float>& a, const std::vector<float>& b) {
    if (a.size() != b.size())
        return 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i])
            return long(i);
    return -1;
}

TEST(Reset, AResetEngineRendersSampleForSampleWhatANewOneRenders) {
    for (bool mono : {false, true}) {
        const Block voice = Block(Everything()).At(176, mono);
        const Block before = Block(voice).At(172, 2).At(179, 30).At(205, 20);  // another voice
        // Twice the output rate (the decimator) and the output rate.
        for (double rate : {48000.0, 96000.0}) {
            SCOPED_TRACE(testing::Message() << (mono ? "mono " : "poly ") << rate << " Hz");
            fm::Synth fresh(rate);
            Load(fresh, voice);
            const std::vector<float> expected = Audition(fresh);
            ASSERT_GT(PeakDb(expected, 0, expected.size()), -20);

            // Reset after another voice, then loaded, as an audition does.
            fm::Synth reset(rate);
            Load(reset, before);
            PlayThePast(reset);
            ASSERT_GT(reset.SoundingNotes(), 0);
            reset.ResetToFresh();
            EXPECT_EQ(reset.SoundingNotes(), 0);
            Load(reset, voice);
            EXPECT_EQ(FirstDifference(Audition(reset), expected), -1);

            // Reset after the same voice: it keeps the voice.
            fm::Synth kept(rate);
            Load(kept, voice);
            PlayThePast(kept);
            kept.ResetToFresh();
            EXPECT_EQ(FirstDifference(Audition(kept), expected), -1);

            // The fixture sees left-over state: Reset, which keeps some, renders otherwise.
            fm::Synth partly(rate);
            Load(partly, voice);
            PlayThePast(partly);
            partly.Reset();
            EXPECT_NE(FirstDifference(Audition(partly), expected), -1);
        }
    }
}

}  // namespace
