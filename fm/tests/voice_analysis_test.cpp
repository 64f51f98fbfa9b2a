// The measures of a rendered note: band-filtered peak, loudness, pitch, centroid, the spectral
// distance and the loudness-evening gain, on synthetic signals of known answers and on the
// engine's own voices.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "fm/audibility.h"
#include "fm/tables.h"
#include "fm/tests/measure.h"
#include "fm/voice_analysis.h"
#include "fm/voice_parameters.h"

namespace {

using namespace fmtest;

constexpr double Rate = 48000;

double Cents(double hz, double reference) {
    return 1200 * std::log2(hz / reference);
}

std::vector<float> Sine(double hz, double amplitude, double seconds) {
    std::vector<float> x(std::size_t(seconds * Rate));
    for (std::size_t i = 0; i < x.size(); ++i)
        x[i] = float(amplitude * std::sin(2 * std::numbers::pi * hz * double(i) / Rate));
    return x;
}

// Band-limited sawtooth: every harmonic below 20 kHz at 1/n.
std::vector<float> Sawtooth(double hz, double seconds) {
    std::vector<float> x(std::size_t(seconds * Rate));
    for (std::size_t i = 0; i < x.size(); ++i) {
        double sum = 0;
        for (int n = 1; n * hz < 20000; ++n)
            sum += std::sin(2 * std::numbers::pi * n * hz * double(i) / Rate) / n;
        x[i] = float(0.5 * sum);
    }
    return x;
}

// A harmonic tone whose fundamental is weak: 0.1 at the fundamental, 1 at harmonics 2-5.
std::vector<float> WeakFundamental(double hz, double seconds) {
    std::vector<float> x(std::size_t(seconds * Rate));
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double t = double(i) / Rate;
        double sum = 0.1 * std::sin(2 * std::numbers::pi * hz * t);
        for (int n = 2; n <= 5 && n * hz < 20000; ++n)
            sum += std::sin(2 * std::numbers::pi * n * hz * t + n);
        x[i] = float(0.2 * sum);
    }
    return x;
}

std::vector<float> Noise(double amplitude, double seconds, unsigned seed = 7) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> uniform(-float(amplitude), float(amplitude));
    std::vector<float> x(std::size_t(seconds * Rate));
    for (float& s : x)
        s = uniform(random);
    return x;
}

fm::NoteAnalysis Analyse(const std::vector<float>& x) {
    return fm::AnalyseSamples(x, x.size());
}

fm::NoteAnalysis AnalyseVoice(const Block& block, int key = 69, double held = 1.0) {
    return fm::AnalyseNote(block.bytes.data(), block.bytes.size(), {key, 100, held, 0.5});
}

// ---- Rendering ---------------------------------------------------------------------------

TEST(VoiceAnalysisRender, LengthIsHeldPlusReleasedEvenWhenSilent) {
    const Block silent = Block().Op(1, OUT, 0);
    const auto x = fm::RenderNote(silent.bytes.data(), 208, {60, 100, 0.25, 0.5});
    EXPECT_EQ(x.size(), std::size_t(0.75 * Rate));
    const auto y = fm::RenderNote(Block().bytes.data(), 208, {60, 100, 0.5, 0.25});
    ASSERT_EQ(y.size(), std::size_t(0.75 * Rate));
    EXPECT_GT(PeakDb(y, 0, 24000), -3);
    // Released at 0.5 s: the tail is quieter than the held part.
    EXPECT_LT(RmsDb(y, 34000, 36000), RmsDb(y, 20000, 22000) - 6);
}

TEST(VoiceAnalysisRender, AnalyseNoteMeasuresWhatRenderNoteRenders) {
    const Block block = Block().Op(2, OUT, 70);
    const fm::NoteSpec note{64, 90, 0.6, 0.3};
    const auto x = fm::RenderNote(block.bytes.data(), 208, note);
    const fm::NoteAnalysis direct = fm::AnalyseNote(block.bytes.data(), 208, note);
    const fm::NoteAnalysis samples = fm::AnalyseSamples(x, std::size_t(0.6 * Rate));
    EXPECT_EQ(direct.peakDbfs, samples.peakDbfs);
    EXPECT_EQ(direct.loudnessLufs, samples.loudnessLufs);
    EXPECT_EQ(direct.pitchHz, samples.pitchHz);
    EXPECT_EQ(direct.centroidHz, samples.centroidHz);
}

// ---- Peaks -------------------------------------------------------------------------------

TEST(VoiceAnalysisPeak, TheBandFilterRemovesWhatIsNoSound) {
    // A 5 Hz wobble at half scale, faded in over its first cycle (an abrupt start is a thump
    // the filter lets through).
    auto wobbling = Sine(5, 0.5, 1.5);
    for (std::size_t i = 0; i < std::size_t(0.2 * Rate); ++i)
        wobbling[i] *= float(0.5 - 0.5 * std::cos(std::numbers::pi * double(i) / (0.2 * Rate)));
    const fm::NoteAnalysis wobble = Analyse(wobbling);
    EXPECT_NEAR(wobble.peakDbfs, -6.02, 0.05);
    EXPECT_TRUE(wobble.Silent()) << wobble.bandPeakDbfs;
    EXPECT_FALSE(wobble.Clipping());

    const fm::NoteAnalysis tone = Analyse(Sine(1000, 0.1, 1.5));
    EXPECT_NEAR(tone.peakDbfs, -20, 0.05);
    EXPECT_NEAR(tone.bandPeakDbfs, -20, 0.5);  // the high-pass's onset overshoots a little
    EXPECT_FALSE(tone.Silent());
    EXPECT_TRUE(tone.WorthHearing());

    const fm::NoteAnalysis silence = Analyse(std::vector<float>(48000));
    EXPECT_EQ(silence.peakDbfs, fm::SilenceDbfs);
    EXPECT_EQ(silence.bandPeakDbfs, fm::SilenceDbfs);
    EXPECT_TRUE(silence.Silent());
}

TEST(VoiceAnalysisPeak, FullScaleClipsAndAFadeInIsSlowToPeak) {
    EXPECT_TRUE(Analyse(Sine(440, 1.0, 1)).Clipping());

    // A 1 kHz tone that rises linearly for 2 s peaks near its end.
    auto rising = Sine(1000, 0.5, 2.5);
    for (std::size_t i = 0; i < 2 * std::size_t(Rate); ++i)
        rising[i] *= float(double(i) / (2 * Rate));
    const fm::NoteAnalysis slow = Analyse(rising);
    EXPECT_NEAR(slow.peakSeconds, 2.0, 0.05);
    EXPECT_TRUE(slow.SlowToPeak());
    EXPECT_FALSE(slow.WorthHearing());

    // The same tone at once peaks within its first cycles.
    const fm::NoteAnalysis quick = Analyse(Sine(1000, 0.5, 2.5));
    EXPECT_LT(quick.peakSeconds, 0.01);
    EXPECT_FALSE(quick.SlowToPeak());
}

TEST(VoiceAnalysisPeak, AnEngineVoiceWithASlowAttackIsSlowToPeak) {
    // The slowest attack rate whose attack still takes under 1.8 s; the one below it takes
    // longer, about 2 s or more.
    int ar = 31;
    while (ar > 1 && fm::tables::AttackSeconds(2 * (ar - 1)) < 1.8)
        --ar;
    const fm::NoteAnalysis slow = AnalyseVoice(Block().Op(1, AR, ar - 1), 69, 3.0);
    EXPECT_TRUE(slow.SlowToPeak()) << "AR " << ar - 1 << " peaks at " << slow.peakSeconds;
    EXPECT_FALSE(slow.Silent());
    const fm::NoteAnalysis fast = AnalyseVoice(Block().Op(1, OUT, 90), 69, 3.0);
    EXPECT_FALSE(fast.SlowToPeak()) << fast.peakSeconds;
    EXPECT_TRUE(fast.WorthHearing());
}

TEST(VoiceAnalysisPeak, FourFullCarriersReachFullScale) {
    // Algorithm 8, all four operators carriers at the same pitch: the algorithm's compensation
    // keeps them where one carrier at OUT 99 is, at full scale, which counts as clipping; 1.5 dB
    // lower does not.
    const auto fourCarriers = [](int out) {
        Block block;
        block.At(165, 7);
        for (int op = 1; op <= 4; ++op)
            block.Op(op, OUT, out);
        return block;
    };
    for (int key : {36, 69, 96}) {
        const fm::NoteAnalysis full = AnalyseVoice(fourCarriers(99), key);
        EXPECT_NEAR(full.peakDbfs, AnalyseVoice(Block(), key).peakDbfs, 0.1) << "key " << key;
        EXPECT_TRUE(full.Clipping()) << "key " << key << ": " << full.peakDbfs;
        EXPECT_FALSE(AnalyseVoice(fourCarriers(97), key).Clipping()) << "key " << key;
    }
}

// ---- Loudness ----------------------------------------------------------------------------

TEST(VoiceAnalysisLoudness, MatchesTheStandardsReferenceLevels) {
    struct Case {
        double hz, amplitude, seconds, lufs;
    } cases[] = {
        {1000, 1.0, 2.0, -3.01},     // the standard's reference: a full-scale 1 kHz sine
        {1000, 0.1, 2.0, -23.01},    // -20 dBFS
        {1000, 0.1, 0.2, -23.01},    // shorter than one block: the note is the block
        {1000, 0.001, 2.0, -63.01},  // above the absolute gate
        // At 100 Hz the K-weighting's high-pass takes 1.17 dB and its shelf adds nothing,
        // where at 1 kHz the shelf adds 0.69 dB.
        {100, 0.1, 2.0, -23.01 - 1.17 - 0.69},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(Analyse(Sine(c.hz, c.amplitude, c.seconds)).loudnessLufs, c.lufs, 0.3)
            << c.hz << " Hz, amplitude " << c.amplitude << ", " << c.seconds << " s";
}

TEST(VoiceAnalysisLoudness, GatesSilenceAndQuietTails) {
    EXPECT_EQ(Analyse(std::vector<float>(96000)).loudnessLufs, fm::SilenceDbfs);
    EXPECT_EQ(Analyse({}).loudnessLufs, fm::SilenceDbfs);
    // Below the absolute gate: -80 dBFS.
    EXPECT_EQ(Analyse(Sine(1000, 0.0001, 2)).loudnessLufs, fm::SilenceDbfs);
    // A second of tone then three of silence: the silent blocks are gated out, so the
    // loudness is the tone's (the blocks that straddle the end pull it down a little).
    auto x = Sine(1000, 0.1, 1);
    x.resize(4 * std::size_t(Rate));
    EXPECT_NEAR(Analyse(x).loudnessLufs, -23.01, 1.0);
    // A quieter second part 20 dB down falls under the relative gate.
    auto y = Sine(1000, 0.1, 2);
    const auto quiet = Sine(1000, 0.01, 2);
    y.insert(y.end(), quiet.begin(), quiet.end());
    EXPECT_NEAR(Analyse(y).loudnessLufs, -23.01, 0.5);
}

// ---- Pitch -------------------------------------------------------------------------------

TEST(VoiceAnalysisPitch, FindsTheFundamentalOfSinesAndHarmonicTones) {
    const double frequencies[] = {30.87, 55, 110, 261.63, 440, 1000, 2000, 4186};
    for (double hz : frequencies) {
        EXPECT_NEAR(Cents(Analyse(Sine(hz, 0.3, 0.6)).pitchHz, hz), 0, 10) << "sine " << hz;
        EXPECT_NEAR(Cents(Analyse(Sawtooth(hz, 0.6)).pitchHz, hz), 0, 10) << "sawtooth " << hz;
        if (hz <= 2000) {
            EXPECT_NEAR(Cents(Analyse(WeakFundamental(hz, 0.6)).pitchHz, hz), 0, 10)
                << "weak fundamental " << hz;
        }
    }
}

TEST(VoiceAnalysisPitch, NoPitchInNoiseSilenceOrAShortNote) {
    EXPECT_EQ(Analyse(Noise(0.5, 1)).pitchHz, 0);
    EXPECT_EQ(Analyse(std::vector<float>(48000)).pitchHz, 0);
    EXPECT_EQ(Analyse(Sine(440, 0.3, 0.05)).pitchHz, 0);  // too short for one frame
    // Only the held part counts: silence held, a tone after the note-off.
    auto x = std::vector<float>(48000);
    const auto tail = Sine(440, 0.3, 0.5);
    x.insert(x.end(), tail.begin(), tail.end());
    EXPECT_EQ(fm::AnalyseSamples(x, 48000).pitchHz, 0);
    auto y = Sine(440, 0.3, 0.6);
    const auto other = Sine(660, 0.3, 0.6);
    y.insert(y.end(), other.begin(), other.end());
    EXPECT_NEAR(Cents(fm::AnalyseSamples(y, 28800).pitchHz, 440), 0, 10);
}

TEST(VoiceAnalysisPitch, EngineVoicesSoundAtTheirKeyAndRatio) {
    struct Case {
        const char* what;
        Block block;
        int key;
        double hz;
    } cases[] = {
        {"one sine carrier, ratio 1", Block(), 69, 440},
        {"ratio 2", Block().Op(1, CRS, 8), 69, 880},
        {"key 60", Block(), 60, 261.626},
        {"key 33", Block(), 33, 55},
        {"carrier with a modulator at ratio 1", Block().Op(2, OUT, 80), 57, 220},
        {"modulator at ratio 2", Block().Op(2, OUT, 75).Op(2, CRS, 8), 69, 440},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(Cents(AnalyseVoice(c.block, c.key).pitchHz, c.hz), 0, 10) << c.what;

    const auto init = fm::InitVoiceBlock();
    EXPECT_NEAR(Cents(fm::AnalyseNote(init.data(), init.size(), {69, 100}).pitchHz, 440), 0, 10);
}

// ---- Centroid ----------------------------------------------------------------------------

TEST(VoiceAnalysisCentroid, SitsAtASineAndRisesWithBrightness) {
    for (double hz : {110.0, 440.0, 3000.0})
        EXPECT_NEAR(Analyse(Sine(hz, 0.3, 1)).centroidHz, hz, 0.02 * hz) << hz;
    EXPECT_EQ(Analyse(std::vector<float>(48000)).centroidHz, 0);
    // A sawtooth's harmonics pull its centroid far above its fundamental.
    EXPECT_GT(Analyse(Sawtooth(220, 1)).centroidHz, 4 * 220);
    // White noise: near the middle of the band.
    EXPECT_NEAR(Analyse(Noise(0.5, 1)).centroidHz, 11000, 1500);

    double previous = 0;
    for (int out : {0, 50, 65, 75, 85}) {
        const double centroid = AnalyseVoice(Block().Op(2, OUT, out)).centroidHz;
        EXPECT_GT(centroid, previous) << "modulator OUT " << out;
        previous = centroid;
    }
}

// ---- Spectral distance -------------------------------------------------------------------

TEST(VoiceAnalysisDistance, IgnoresLevelAndFollowsPitchAndColour) {
    const auto a = Sine(440, 0.3, 1);
    EXPECT_NEAR(fm::SpectralDistance(a, a), 0, 1e-9);
    auto louder = a;
    for (float& s : louder)
        s *= float(std::pow(10, 12 / 20.0));
    EXPECT_NEAR(fm::SpectralDistance(a, louder), 0, 1e-3);
    const double near = fm::SpectralDistance(a, Sine(445, 0.3, 1));
    const double octave = fm::SpectralDistance(a, Sine(880, 0.3, 1));
    EXPECT_GT(octave, 5 * near) << near << " " << octave;
    EXPECT_GT(fm::SpectralDistance(a, Sawtooth(440, 1)), near);
    EXPECT_GT(fm::SpectralDistance(a, std::vector<float>(48000)), near);
    EXPECT_NEAR(fm::SpectralDistance(std::vector<float>(48000), std::vector<float>(24000)), 0,
                1e-9);
    // Symmetric, and the frames beyond the shorter rendering are not compared.
    const auto b = Sawtooth(300, 0.5);
    EXPECT_NEAR(fm::SpectralDistance(a, b), fm::SpectralDistance(b, a), 1e-9);
}

TEST(VoiceAnalysisDistance, GrowsWithDetuneAndWithBrightness) {
    const auto reference = Sine(440, 0.3, 1);
    double previous = 0;
    for (double cents : {3.0, 10.0, 30.0, 100.0, 250.0}) {
        const double d =
            fm::SpectralDistance(reference, Sine(440 * std::exp2(cents / 1200), 0.3, 1));
        EXPECT_GT(d, previous) << cents << " cents";
        previous = d;
    }

    const Block plain;
    const auto sine = fm::RenderNote(plain.bytes.data(), 208, {69, 100});
    previous = 0;
    for (int out : {30, 50, 65, 75, 85}) {
        const Block bright = Block().Op(2, OUT, out);
        const double d =
            fm::SpectralDistance(sine, fm::RenderNote(bright.bytes.data(), 208, {69, 100}));
        EXPECT_GT(d, previous) << "modulator OUT " << out;
        previous = d;
    }
}

// ---- Loudness-evening gain ---------------------------------------------------------------

TEST(VoiceAnalysisGain, BringsToTheTargetWithinThePeakCeilingAndTheLimit) {
    const auto analysis = [](double lufs, double peak) {
        fm::NoteAnalysis a;
        a.loudnessLufs = lufs;
        a.peakDbfs = a.bandPeakDbfs = peak;
        return a;
    };
    struct Case {
        const char* what;
        double lufs, peak, gain;
    } cases[] = {
        {"at the target", -23, -10, 0},
        {"quiet, room to rise", -33, -20, 10},
        {"very quiet: at most +40", -69, -50, 40},
        {"loud: turned down", -8, -1, -15},
        {"peaky: held at the ceiling", -40, -6, 5},
        {"peak above the ceiling already", -23, 2, -3},
        {"very loud: at most -40", 20, 30, -40},
        {"silence", fm::SilenceDbfs, fm::SilenceDbfs, 0},
        {"gated out, peak measured", fm::SilenceDbfs, -80, 0},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(fm::EvenLoudnessGainDb(analysis(c.lufs, c.peak)), c.gain, 1e-9) << c.what;
    EXPECT_NEAR(fm::EvenLoudnessGainDb(analysis(-30, -20), -16, -3, 6), 6, 1e-9);

    // On measured sines: the gain brings a quiet tone to -23 LUFS.
    const fm::NoteAnalysis quiet = Analyse(Sine(1000, 0.01, 2));
    const double gain = fm::EvenLoudnessGainDb(quiet);
    EXPECT_NEAR(Analyse(Sine(1000, 0.01 * std::pow(10, gain / 20), 2)).loudnessLufs, -23, 0.05);
}

}  // namespace
