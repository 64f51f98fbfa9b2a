// The instrument's initial voice as the built-in synthesizer and mutara-instrument hold it: its
// current voice, its dump, each of its 32 internal voices and the bank dump it answers are
// "INIT VOICE", a plain tone that sounds at key 60 on that key's pitch; the core plays it from
// a keyboard before any voice has come.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "fm/audibility.h"
#include "fm/synth.h"
#include "fm/tests/measure.h"
#include "genetics/voice.h"
#include "instrument/instrument.h"
#include "instrument/synth_instrument.h"
#include "sysex/syx_file.h"

namespace {

using Block = std::vector<std::uint8_t>;
constexpr double Rate = 48000;
constexpr int Key = 60;
constexpr int Velocity = 100;
const double KeyHz = 440.0 * std::exp2((Key - 69) / 12.0);  // 261.6 Hz
constexpr std::size_t From = 4800, Length = 16384;          // past the attack

// Frequency of the highest bin of `x`'s spectrum, and how far its second harmonic lies below it.
struct Pitch {
    double peakHz;
    double secondHarmonicDb;  // relative to the fundamental
};
Pitch PitchOf(const std::vector<float>& x) {
    const fmtest::Spectrum s = fmtest::SpectrumOf(x, From, Length, Rate);
    const auto peak = std::max_element(s.db.begin(), s.db.end()) - s.db.begin();
    return {static_cast<double>(peak) * s.binHz, s.LevelAt(2 * KeyHz) - s.LevelAt(KeyHz)};
}

// Key 60 held 0.5 s on an engine of its own.
std::vector<float> Play(const Block& voice) {
    fm::Synth synth(Rate);
    synth.LoadVoice(voice.data(), voice.size());
    synth.NoteOn(Key, Velocity);
    std::vector<float> left(std::size_t(0.5 * Rate)), right(left.size());
    synth.Render(left.data(), right.data(), left.size());
    return left;
}

// The voice's four messages as one block.
Block Joined(const std::vector<VirtualInstrument::Message>& messages) {
    Block block;
    for (const auto& message : messages)
        block.insert(block.end(), message.begin(), message.end());
    return block;
}

struct Held {
    std::string where;
    Block voice;
};

// Every place where a new instrument holds a voice.
std::vector<Held> EveryVoiceOfANewInstrument() {
    VirtualInstrument instrument;
    SynthInstrument core(Rate);
    std::vector<Held> held = {
        {"current voice", instrument.Voice()},
        {"voice dump", Joined(instrument.VoiceDump())},
        {"the core's current voice", core.Voice()},
        {"the core's voice dump", Joined(core.VoiceDump())},
    };
    for (std::size_t slot = 0; slot < BankVoices; ++slot)
        held.push_back({"internal voice " + std::to_string(slot + 1), instrument.BankVoice(slot)});
    const VirtualInstrument::Reaction answer = instrument.Receive(BankRequest(0));
    EXPECT_EQ(answer.answer.size(), 1u) << "one bank dump answers the bank request";
    for (const auto& dump : answer.answer) {
        SyxContents contents;
        std::string error;
        EXPECT_TRUE(ReadSyx(dump.data(), dump.size(), {}, contents, error)) << error;
        EXPECT_EQ(contents.banks, 1u);
        EXPECT_EQ(contents.voices.size(), BankVoices);
        EXPECT_EQ(contents.clampedValues, 0u) << "every value in its range";
        for (std::size_t v = 0; v < contents.voices.size(); ++v)
            held.push_back({"bank dump voice " + std::to_string(v + 1), contents.voices[v]});
    }
    return held;
}

TEST(InitialVoice, EveryVoiceOfANewInstrumentIsAPlainToneOnTheKeysPitch) {
    const std::vector<Held> held = EveryVoiceOfANewInstrument();
    ASSERT_EQ(held.size(), 4 + 2 * BankVoices);
    const Block& first = held.front().voice;
    for (const Held& h : held) {
        SCOPED_TRACE(h.where);
        ASSERT_EQ(h.voice.size(), VoiceLength());
        EXPECT_TRUE(CheckVoiceBlock(h.voice.data(), h.voice.size()).Ok());
        EXPECT_EQ(std::string(GetVoiceName(h.voice.data())), "INIT VOICE");
        EXPECT_EQ(h.voice, first) << "the same voice everywhere";
        EXPECT_GT(fm::Audibility(h.voice.data(), h.voice.size(), Key, Velocity).peakDbfs, -20.0);
        const Pitch pitch = PitchOf(Play(h.voice));
        EXPECT_NEAR(pitch.peakHz, KeyHz, 3.0);
        EXPECT_LT(pitch.secondHarmonicDb, -40.0) << "a sine: nothing modulates the carrier";
    }
}

// A keyboard's note reaches the engine that the core made with its initial voice.
TEST(InitialVoice, TheCorePlaysItFromAKeyboardBeforeAnyVoiceCame) {
    SynthInstrument core(Rate);
    const std::uint8_t noteOn[] = {0x90, Key, Velocity};
    core.ReceiveShort(noteOn, sizeof noteOn);
    std::vector<float> out, left(256), right(256);
    while (out.size() < std::size_t(0.5 * Rate)) {
        core.Render(left.data(), right.data(), left.size());
        out.insert(out.end(), left.begin(), left.end());
    }
    EXPECT_GT(fmtest::PeakDb(out, 0, out.size()), -20.0);
    EXPECT_NEAR(PitchOf(out).peakHz, KeyHz, 3.0);
}

}  // namespace
