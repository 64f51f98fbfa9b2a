// The instrument core with the engine: what a voice dump, a refused dump, a dump request, the
// audition and keyboard messages do to the sound and to the answers.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include "fm/audibility.h"
#include "fm/synth.h"
#include "fm/voice_analysis.h"
#include "genetics/population.h"
#include "genetics/voice.h"
#include "instrument/synth_instrument.h"

namespace {

using Message = SynthInstrument::Message;
constexpr std::size_t Period = 256;
constexpr double Rate = 48000;

// An audible voice the instrument takes: operator 1 (block k = 3) at full output with a quick
// envelope, the others silent, and a name of its own.
std::vector<std::uint8_t> AudibleVoice(int coarse = 1) {
    VirtualInstrument source;
    std::vector<std::uint8_t> block = source.Voice();
    const std::size_t op1 = 113 + 13 * 3;
    block[op1 + 0] = 31;   // AR
    block[op1 + 3] = 8;    // RR
    block[op1 + 4] = 15;   // D1L: no decay
    block[op1 + 10] = 99;  // OUT
    block[op1 + 11] = static_cast<std::uint8_t>(coarse);
    block[175] = 24;  // no transposition
    for (std::size_t i = 200; i < 206; ++i)
        block[i] = i < 203 ? 99 : 50;  // pitch EG: fast rates, levels at the centre
    PutVoiceName(block.data(), "SINE TEST");
    FixVoiceChecksums(block.data());
    return block;
}

std::vector<Message> Split(const std::vector<std::uint8_t>& block) {
    std::vector<Message> messages;
    std::size_t begin = 0;
    for (std::size_t i = 0; i < block.size(); ++i)
        if (block[i] == 0xF7) {
            messages.emplace_back(block.begin() + begin, block.begin() + i + 1);
            begin = i + 1;
        }
    return messages;
}

// `periods` periods of the core's output, left channel.
std::vector<float> RenderCore(SynthInstrument& core, std::size_t periods) {
    std::vector<float> out, left(Period), right(Period);
    for (std::size_t p = 0; p < periods; ++p) {
        core.Render(left.data(), right.data(), Period);
        out.insert(out.end(), left.begin(), left.end());
    }
    return out;
}

// The same voice played offline: key 60 at velocity 100, released after `held` seconds.
std::vector<float> RenderOffline(const std::vector<std::uint8_t>& block, std::size_t periods,
                                 double held = 0.8, int key = 60) {
    fm::Synth synth(Rate);
    synth.LoadVoice(block.data(), block.size());
    synth.NoteOn(key, 100);
    const auto release = static_cast<std::size_t>(std::llround(held * Rate));
    std::vector<float> out, left(Period), right(Period);
    for (std::size_t p = 0; p < periods; ++p) {
        const std::size_t at = p * Period;
        if (release >= at && release < at + Period) {
            // Split the period where the note is released, as the core does.
            const std::size_t first = release - at;
            synth.Render(left.data(), right.data(), first);
            synth.NoteOff(key);
            synth.Render(left.data() + first, right.data() + first, Period - first);
        } else {
            synth.Render(left.data(), right.data(), Period);
        }
        out.insert(out.end(), left.begin(), left.begin() + Period);
    }
    return out;
}

float MaxDifference(const std::vector<float>& a, const std::vector<float>& b) {
    float worst = 0;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
        worst = std::max(worst, std::fabs(a[i] - b[i]));
    return worst;
}

float Peak(const std::vector<float>& x, std::size_t from = 0) {
    float peak = 0;
    for (std::size_t i = from; i < x.size(); ++i)
        peak = std::max(peak, std::fabs(x[i]));
    return peak;
}

int RisingZeroCrossings(const std::vector<float>& x) {
    int n = 0;
    for (std::size_t i = 1; i < x.size(); ++i)
        n += x[i - 1] < 0 && x[i] >= 0;
    return n;
}

TEST(SynthInstrument, AVoiceTakenInIsPlayedAsAnOfflineRenderOfIt) {
    const std::vector<std::uint8_t> voice = AudibleVoice();
    ASSERT_GT(fm::Audibility(voice.data(), voice.size(), 60, 100).peakDbfs, -6.0);
    SynthInstrument core(Rate);
    EXPECT_EQ(Peak(RenderCore(core, 10)), 0.0f) << "nothing plays before a voice comes";
    for (const Message& message : Split(voice))
        core.Receive(message);
    EXPECT_EQ(core.Voice(), voice);
    // 1.2 s: the audition note held 0.8 s and part of its release.
    const std::size_t periods = 225;
    const std::vector<float> played = RenderCore(core, periods);
    const std::vector<float> offline = RenderOffline(voice, periods);
    EXPECT_GT(Peak(played), 0.5f);
    EXPECT_LT(MaxDifference(played, offline), 1e-6f);
}

TEST(SynthInstrument, AnotherVoiceChangesWhatIsRendered) {
    SynthInstrument core(Rate);
    for (const Message& message : Split(AudibleVoice(1)))
        core.Receive(message);
    const std::vector<float> first = RenderCore(core, 40);
    for (const Message& message : Split(AudibleVoice(8)))
        core.Receive(message);
    const std::vector<float> second = RenderCore(core, 40);
    // The engine goes on from where it was, so the pitch is compared, not the samples.
    EXPECT_NEAR(RisingZeroCrossings(second),
                RisingZeroCrossings(RenderOffline(AudibleVoice(8), 40)), 5);
    EXPECT_GT(RisingZeroCrossings(second), RisingZeroCrossings(first) * 3 / 2);
}

// A mono voice with portamento glides from the last note and attacks from where that note's
// release had got to; an audition must not: it sounds as the voice on its own.
TEST(SynthInstrument, EachAuditionSoundsAsTheVoiceOnItsOwn) {
    auto mono = [](int coarse, int transpose) {
        std::vector<std::uint8_t> block = AudibleVoice(coarse);
        block[113 + 13 * 3 + 3] = 15;  // op1 RR: a short release
        block[176] = 1;                // mono
        block[179] = 99;               // portamento time
        block[175] = static_cast<std::uint8_t>(transpose);
        FixVoiceChecksums(block.data());
        return block;
    };
    SynthInstrument core(Rate);
    for (const Message& message : Split(mono(4, 12)))
        core.Receive(message);
    RenderCore(core, 152);  // released at 0.8 s: still sounding
    const std::vector<std::uint8_t> second = mono(8, 30);
    for (const Message& message : Split(second))
        core.Receive(message);
    const std::vector<float> played = RenderCore(core, 150);
    const std::vector<float> offline = RenderOffline(second, 150);
    // Once the first voice has faded out (20 ms), sample for sample.
    const std::vector<float> tail(played.begin() + 960, played.end());
    const std::vector<float> alone(offline.begin() + 960, offline.end());
    EXPECT_LT(MaxDifference(tail, alone), 1e-6f);
}

TEST(SynthInstrument, ABadChecksumChangesNothing) {
    SynthInstrument core(Rate);
    const std::vector<std::uint8_t> before = core.Voice();
    std::vector<Message> messages = Split(AudibleVoice());
    Message& last = messages.back();
    last[last.size() - 2] ^= 0x01;
    for (const Message& message : messages)
        core.Receive(message);
    // The voice differs from the init voice in its last part only, the one refused.
    EXPECT_EQ(core.Voice(), before);
    EXPECT_EQ(core.Instrument().VoicesReceived(), 0u);
    EXPECT_EQ(Peak(RenderCore(core, 40)), 0.0f) << "no audition for a voice not taken in";
}

TEST(SynthInstrument, ADumpRequestIsAnsweredWithTheCurrentVoice) {
    SynthInstrument core(Rate);
    const std::vector<std::uint8_t> voice = AudibleVoice();
    for (const Message& message : Split(voice))
        core.Receive(message);
    const Message request{0xF0, 0x43, 0x20, 0x7E, 'L', 'M', ' ', ' ',
                          '8',  '0',  '7',  '3',  'A', 'E', 0xF7};
    VirtualInstrument::Reaction reaction = core.Receive(request);
    EXPECT_EQ(reaction.answer, Split(voice));
}

TEST(SynthInstrument, AuditionPlans) {
    struct Case {
        const char* what;
        AuditionPlan::Kind kind;
        std::size_t count;
        double seconds;
        double lastEnd;  // seconds: the last note is released here
    };
    const Case cases[] = {
        {"off", AuditionPlan::Kind::Off, 1, 0.8, 0},
        {"note", AuditionPlan::Kind::Note, 3, 0.3, 0.3},
        {"chord", AuditionPlan::Kind::Chord, 3, 0.3, 0.3},
        {"phrase", AuditionPlan::Kind::Phrase, 3, 0.2, 0.6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SynthInstrument core(Rate);
        AuditionPlan plan;
        plan.kind = c.kind;
        plan.keys = {60, 64, 67};
        plan.count = c.count;
        plan.seconds = c.seconds;
        core.SetAudition(plan);
        EXPECT_DOUBLE_EQ(core.Audition().Length(), c.lastEnd);
        for (const Message& message : Split(AudibleVoice()))
            core.Receive(message);
        const std::vector<float> out = RenderCore(core, 250);  // 1.33 s
        if (c.kind == AuditionPlan::Kind::Off) {
            EXPECT_EQ(Peak(out), 0.0f);
            continue;
        }
        const auto end = static_cast<std::size_t>(c.lastEnd * Rate);
        EXPECT_GT(Peak(std::vector<float>(out.begin() + end - 2000, out.begin() + end)), 0.3f)
            << "sounds until the last release";
        EXPECT_LT(Peak(out, end + 24000), 0.01f) << "and dies away after it";
    }
}

TEST(SynthInstrument, PlayAuditionAgainAndVolume) {
    SynthInstrument core(Rate);
    for (const Message& message : Split(AudibleVoice()))
        core.Receive(message);
    RenderCore(core, 400);  // the first audition is over
    EXPECT_LT(Peak(RenderCore(core, 10)), 1e-4f);
    core.SetVolume(0.5f);
    core.PlayAudition();
    const std::vector<float> again = RenderCore(core, 100);
    std::vector<float> offline = RenderOffline(AudibleVoice(), 100);
    for (float& x : offline)
        x *= 0.5f;
    // A new engine state (the note phases go on), so compare the level, not the samples.
    EXPECT_NEAR(Peak(again), Peak(offline), 0.01f);
}

TEST(SynthInstrument, KeyboardPlaysAndRemoteKeysAreAnswered) {
    SynthInstrument core(Rate);
    AuditionPlan off;
    off.kind = AuditionPlan::Kind::Off;
    core.SetAudition(off);
    for (const Message& message : Split(AudibleVoice()))
        core.Receive(message);
    const std::uint8_t on[] = {0x92, 60, 100};
    EXPECT_TRUE(core.ReceiveShort(on, sizeof on).empty());
    EXPECT_GT(Peak(RenderCore(core, 20)), 0.5f);
    const std::uint8_t off60[] = {0x82, 60, 0};
    core.ReceiveShort(off60, sizeof off60);
    RenderCore(core, 200);
    EXPECT_LT(Peak(RenderCore(core, 10)), 1e-4f) << "released";

    // Keys 94, 95, 96 released: the remote control's key releases, on the keyboard's channel.
    const std::uint8_t remote[] = {0x92, 94, 100, 0x92, 94, 0, 0x82, 95, 64, 0x92, 96, 0};
    const std::vector<Message> answers = core.ReceiveShort(remote, sizeof remote);
    const std::vector<Message> expected = {{0x92, 94, 0}, {0x92, 95, 0}, {0x92, 96, 0}};
    EXPECT_EQ(answers, expected);
}

TEST(SynthInstrument, PressureBreathAndFootControllersReachTheEngine) {
    // The sine voice with an upward breath pitch bias, a downward aftertouch pitch bias and a
    // foot volume that silences the voice with the pedal closed.
    std::vector<std::uint8_t> voice = AudibleVoice(4);  // ratio 1: key 60 at 261.6 Hz
    voice[188] = 100;  // breath pitch bias: up an octave at full breath
    voice[56] = 0;     // aftertouch pitch bias: down an octave at full pressure
    voice[180] = 99;   // foot volume
    FixVoiceChecksums(voice.data());
    SynthInstrument core(Rate);
    AuditionPlan off;
    off.kind = AuditionPlan::Kind::Off;
    core.SetAudition(off);
    for (const Message& message : Split(voice))
        core.Receive(message);
    const std::uint8_t on[] = {0x93, 60, 100};
    core.ReceiveShort(on, sizeof on);
    RenderCore(core, 20);
    // One second each: rising zero crossings count the frequency.
    const auto hz = [&]() { return RisingZeroCrossings(RenderCore(core, 188)); };
    const double plain = hz();
    EXPECT_NEAR(plain, 261.6, 2);
    const std::uint8_t breath[] = {0xB3, 2, 127};
    core.ReceiveShort(breath, sizeof breath);
    RenderCore(core, 1);
    EXPECT_NEAR(hz(), 2 * plain, 3) << "breath";
    const std::uint8_t pressure[] = {0xB3, 2, 0, 0xD3, 127};
    core.ReceiveShort(pressure, sizeof pressure);
    RenderCore(core, 1);
    EXPECT_NEAR(hz(), plain / 2, 2) << "aftertouch";
    const std::uint8_t pedal[] = {0xB3, 4, 0};
    core.ReceiveShort(pedal, sizeof pedal);
    RenderCore(core, 1);
    EXPECT_LT(Peak(RenderCore(core, 10)), 1e-4f) << "foot pedal closed";
    // Reset all controllers: no pedal, no pressure; the note still sounds at its own pitch.
    const std::uint8_t reset[] = {0xB3, 121, 0};
    core.ReceiveShort(reset, sizeof reset);
    RenderCore(core, 1);
    EXPECT_GT(Peak(RenderCore(core, 10)), 0.5f) << "after reset all controllers";
    EXPECT_NEAR(hz(), plain, 2) << "after reset all controllers";
}

TEST(SynthInstrument, ControllersFromAnotherThreadWhileRendering) {
    // The message side on one thread, Render on another, as the MIDI and audio threads run
    // them (the ThreadSanitizer build watches the queue between them).
    SynthInstrument core(Rate);
    AuditionPlan off;
    off.kind = AuditionPlan::Kind::Off;
    core.SetAudition(off);
    for (const Message& message : Split(AudibleVoice(4)))
        core.Receive(message);
    std::atomic<bool> done{false};
    std::thread keyboard([&] {
        for (int i = 0; i < 400; ++i) {
            const auto v = static_cast<std::uint8_t>(i % 128);
            const std::uint8_t messages[] = {0x90, 60,   100, 0xB0, 2,    v,   0xD0, v,    0xB0, 4,
                                             v,    0xB0, 1,   v,    0xB0, 121, 0,    0x80, 60,   0};
            // Every other round leaves the note held.
            core.ReceiveShort(messages, i % 2 == 0 ? sizeof messages - 3 : sizeof messages);
            std::this_thread::yield();
        }
        done = true;
    });
    bool finite = true;
    std::vector<float> left(Period), right(Period);
    for (int p = 0; !done || p < 200; ++p) {
        core.Render(left.data(), right.data(), Period);
        for (float x : left)
            finite = finite && std::isfinite(x);
    }
    keyboard.join();
    EXPECT_TRUE(finite);
    // The last round reset the controllers: a new note sounds in full.
    const std::uint8_t on[] = {0x90, 60, 100};
    core.ReceiveShort(on, sizeof on);
    EXPECT_GT(Peak(RenderCore(core, 20)), 0.5f);
}

// Even loudness over many voices: random voices of fresh populations, each received into its
// own core (nothing of the voice before lies over it), its audition rendered and measured.
class EvenLoudness : public ::testing::Test {
protected:
    static constexpr std::size_t Voices = 200;

    static void SetUpTestSuite() {
        const fm::NoteSpec audition{60, 100, 0.8, 0.5};
        for (std::uint16_t seed = 1; voices.size() < Voices; ++seed) {
            OPopulation population;
            population.options = BreedingOptions::Off();
            SeedRandom(seed);
            population.Evolve();
            for (const OChromosome& individual : population.individuals) {
                std::vector<std::uint8_t> block = individual.data;
                FixVoiceChecksums(block.data());  // as a window sends it
                if (voices.size() < Voices &&
                    !fm::AnalyseNote(block.data(), block.size(), audition).Silent())
                    voices.push_back(block);
            }
        }
    }

    struct Measures {
        std::vector<double> lufs;  // each audition's loudness
        double highestPeakDbfs = -200;
    };

    static Measures Auditions(bool even) {
        Measures m;
        const std::size_t held = static_cast<std::size_t>(0.8 * Rate);
        for (const std::vector<std::uint8_t>& voice : voices) {
            SynthInstrument core(Rate);
            core.SetEvenLoudness(even);
            for (const Message& message : Split(voice))
                core.Receive(message);
            const std::vector<float> out = RenderCore(core, 244);  // 0.8 s held, 0.5 s released
            const fm::NoteAnalysis a = fm::AnalyseSamples(out, held);
            m.lufs.push_back(a.loudnessLufs);
            m.highestPeakDbfs = std::max(m.highestPeakDbfs, a.peakDbfs);
        }
        return m;
    }

    // From the 10th to the 90th percentile, dB.
    static double Spread(std::vector<double> lufs) {
        std::sort(lufs.begin(), lufs.end());
        const auto at = [&](double q) {
            return lufs[static_cast<std::size_t>(q * static_cast<double>(lufs.size() - 1))];
        };
        return at(0.9) - at(0.1);
    }

    static std::vector<std::vector<std::uint8_t>> voices;
};

std::vector<std::vector<std::uint8_t>> EvenLoudness::voices;

TEST_F(EvenLoudness, AuditionsOfRandomVoicesSoundAlike) {
    ASSERT_EQ(voices.size(), Voices);
    const Measures off = Auditions(false);
    const Measures on = Auditions(true);
    const double spreadOff = Spread(off.lufs), spreadOn = Spread(on.lufs);
    RecordProperty("spread_off_db", std::to_string(spreadOff));
    RecordProperty("spread_on_db", std::to_string(spreadOn));
    std::printf("10-90 %% loudness spread: %.1f dB off, %.1f dB on; highest peak on %.2f dBFS\n",
                spreadOff, spreadOn, on.highestPeakDbfs);
    EXPECT_GT(spreadOff, 20.0) << "the voices themselves differ widely";
    EXPECT_LE(spreadOn, 8.0);
    EXPECT_LE(on.highestPeakDbfs, -1.0 + 0.5);
}

TEST_F(EvenLoudness, OffByDefaultAndTheFadingVoiceKeepsItsGain) {
    SynthInstrument plain(Rate);
    EXPECT_FALSE(plain.EvenLoudness());

    // The quietest and the loudest voice, one after the other: the quiet one's audition is
    // raised, the loud one fades out at its own level, not at the quiet one's.
    std::vector<double> lufs;
    for (const auto& voice : voices)
        lufs.push_back(
            fm::AnalyseNote(voice.data(), voice.size(), {60, 100, 0.8, 0.5}).loudnessLufs);
    const auto quiet =
        voices[static_cast<std::size_t>(std::min_element(lufs.begin(), lufs.end()) - lufs.begin())];
    const auto loud =
        voices[static_cast<std::size_t>(std::max_element(lufs.begin(), lufs.end()) - lufs.begin())];

    const auto peakOf = [](const std::vector<float>& x, std::size_t from, std::size_t to) {
        float peak = 0;
        for (std::size_t i = from; i < to && i < x.size(); ++i)
            peak = std::max(peak, std::fabs(x[i]));
        return peak;
    };
    SynthInstrument even(Rate), reference(Rate);
    even.SetEvenLoudness(true);
    EXPECT_TRUE(even.EvenLoudness());
    for (const Message& message : Split(quiet)) {
        even.Receive(message);
        plain.Receive(message);
    }
    const std::vector<float> raised = RenderCore(even, 100);
    const std::vector<float> asItIs = RenderCore(plain, 100);
    EXPECT_GT(peakOf(raised, 0, raised.size()), 2 * peakOf(asItIs, 0, asItIs.size()))
        << "the quietest voice is heard louder";

    // The loud voice plays with even loudness on one core and without on the other; then a
    // silent voice (played at 0 dB) takes over both, and the loud one fades out at its own gain.
    // The volume keeps the reference from being clipped.
    for (const Message& message : Split(loud)) {
        even.Receive(message);
        reference.Receive(message);
    }
    even.SetVolume(0.25f);
    reference.SetVolume(0.25f);
    RenderCore(even, 20);
    RenderCore(reference, 20);
    std::vector<std::uint8_t> silent = AudibleVoice();
    silent[113 + 13 * 3 + 10] = 0;  // operator 1's output
    FixVoiceChecksums(silent.data());
    for (const Message& message : Split(silent)) {
        even.Receive(message);
        reference.Receive(message);
    }
    const std::vector<float> fading = RenderCore(even, 2), fadingAsItIs = RenderCore(reference, 2);
    ASSERT_GT(peakOf(fadingAsItIs, 0, fadingAsItIs.size()), 0.01f);
    const double loudGain = std::pow(10.0, fm::EvenLoudnessGainDb(fm::AnalyseNote(
                                               loud.data(), loud.size(), {60, 100, 0.8, 0.5})) /
                                               20.0);
    ASSERT_GT(std::fabs(loudGain - 1), 0.1) << "the loudest voice is turned down";
    for (std::size_t i = 0; i < fading.size(); ++i)
        ASSERT_NEAR(fading[i], fadingAsItIs[i] * loudGain, 1e-4) << "sample " << i;
}

}  // namespace
