// What the engine sounds like, measured from its output: pitch, level, modulation, envelope
// times and the LFO, each against the reference's numbers.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "fm/synth.h"
#include "fm/tables.h"
#include "fm/tests/measure.h"
#include "fm/waves.h"

namespace {

using namespace fmtest;

constexpr double Rate = 48000;

double Cents(double hz, double reference) {
    return 1200 * std::log2(hz / reference);
}

double SteadyHz(const Block& block, int key = 69) {
    const auto x = RenderNote(block, key, 127, 0.5, 0);
    return ZeroCrossingHz(x, Rate, 2400, x.size());
}

// ---- Pitch -------------------------------------------------------------------------------

TEST(Pitch, RatioModeFollowsTheKeyAndTheRatio) {
    struct Case {
        int coarse, fine;
        double ratio;  // (multiplier + FINE / 16) * coarse-detune factor
    } cases[] = {
        {4, 0, 1.0},     {8, 0, 2.0},    {5, 0, std::sqrt(2.0)}, {5, 8, 1.5 * std::sqrt(2.0)},
        {4, 15, 1.9375}, {0, 3, 0.6875}, {13, 4, 4.25},          {7, 0, std::exp2(950 / 1200.0)},
    };
    for (const Case& c : cases) {
        const double hz = SteadyHz(Block().Op(1, CRS, c.coarse).Op3(1, FINE, c.fine));
        EXPECT_NEAR(Cents(hz, 440 * c.ratio), 0, 1) << "CRS " << c.coarse << " FINE " << c.fine;
    }
}

TEST(Pitch, RatiosMatchTheInstrumentsDisplayTable) {
    // Rows of the instrument's displayed ratio table (two decimals, truncated by the display).
    struct Row {
        int coarse;
        std::vector<double> shown;
    } rows[] = {
        {0, {0.50, 0.56, 0.62, 0.68, 0.75, 0.81, 0.87, 0.93}},
        {5,
         {1.41, 1.49, 1.58, 1.67, 1.76, 1.85, 1.93, 2.02, 2.11, 2.20, 2.29, 2.37, 2.46, 2.55, 2.64,
          2.73}},
        {12,
         {3.46, 3.56, 3.67, 3.78, 3.89, 4.00, 4.10, 4.21, 4.32, 4.43, 4.54, 4.64, 4.75, 4.86, 4.97,
          5.08}},
        {43,
         {14.10, 14.18, 14.27, 14.36, 14.45, 14.54, 14.62, 14.71, 14.80, 14.89, 14.98, 15.06, 15.15,
          15.24, 15.33, 15.42}},
        {44,
         {14.13, 14.22, 14.32, 14.42, 14.52, 14.62, 14.71, 14.81, 14.91, 15.01, 15.11, 15.20, 15.30,
          15.40, 15.50, 15.60}},
        {63,
         {25.95, 26.05, 26.16, 26.27, 26.38, 26.49, 26.59, 26.70, 26.81, 26.92, 27.03, 27.13, 27.24,
          27.35, 27.46, 27.57}},
    };
    for (const Row& row : rows)
        for (std::size_t fine = 0; fine < row.shown.size(); ++fine)
            EXPECT_NEAR(fm::tables::Ratio(row.coarse, int(fine)), row.shown[fine],
                        0.005 * row.shown[fine] + 0.01)
                << "CRS " << row.coarse << " FINE " << fine;
}

TEST(Pitch, FixedModeIgnoresTheKey) {
    // (16 * (CRS / 4) + FINE) * 2^FIXRG: CRS 12 -> 3, FINE 7, range 3 -> 55 * 8 = 440 Hz.
    const Block fixed = Block().Op3(1, FIX, 1).Op(1, CRS, 12).Op3(1, FINE, 7).Op3(1, FIXRG, 3);
    EXPECT_NEAR(Cents(SteadyHz(fixed, 40), 440), 0, 1);
    EXPECT_NEAR(Cents(SteadyHz(fixed, 90), 440), 0, 1);
    // CRS below 4: base 8 + FINE (FINE 8-15 alias); CRS 2, FINE 10 -> 10, range 5 -> 320 Hz.
    const Block low = Block().Op3(1, FIX, 1).Op(1, CRS, 2).Op3(1, FINE, 10).Op3(1, FIXRG, 5);
    EXPECT_NEAR(Cents(SteadyHz(low), 320), 0, 1);
}

TEST(Pitch, TransposeAndPitchBend) {
    EXPECT_NEAR(Cents(SteadyHz(Block().At(175, 36)), 880), 0, 1);  // +12
    EXPECT_NEAR(Cents(SteadyHz(Block().At(175, 0)), 110), 0, 1);   // -24
    for (int bend : {8191, -8192, 4096}) {
        fm::Synth synth(Rate);
        const Block block = Block().At(177, 12);
        synth.LoadVoice(block.bytes.data(), 208);
        synth.PitchBend(bend);
        synth.NoteOn(69, 127);
        std::vector<float> x(24000), right(24000);
        synth.Render(x.data(), right.data(), x.size());
        const double expected = bend > 0 ? 12.0 * bend / 8191 : 12.0 * bend / 8192;
        EXPECT_NEAR(Cents(ZeroCrossingHz(x, Rate, 2400, x.size()), 440), 100 * expected, 1) << bend;
    }
}

// ---- Level -------------------------------------------------------------------------------

TEST(Level, OutputLevelStepsFollowTheTlTable) {
    const auto rms = [](int out) {
        const auto x = RenderNote(Block().Op(1, OUT, out), 69, 127, 0.3, 0);
        return RmsDb(x, 4800, x.size());
    };
    const double full = rms(99);
    EXPECT_NEAR(full, -3.01, 0.1);  // a full-scale sine
    const struct {
        int out;
        double db;
    } steps[] = {{90, -6.75},  {80, -14.25}, {70, -21.75}, {60, -29.25}, {50, -36.75},
                 {40, -44.25}, {30, -51.75}, {20, -59.25}, {10, -72.0}};
    for (const auto& s : steps)
        EXPECT_NEAR(rms(s.out) - full, s.db, 0.2) << "OUT " << s.out;
    const auto silent = RenderNote(Block().Op(1, OUT, 0), 69, 127, 0.3, 0);
    EXPECT_LT(PeakDb(silent, 0, silent.size()), -140);
}

TEST(Level, AttackRateZeroOnEveryCarrierIsSilent) {
    Block block;
    block.At(165, 7);  // algorithm 8: all four are carriers
    for (int op = 1; op <= 4; ++op)
        block.Op(op, OUT, 99).Op(op, AR, 0);
    const auto x = RenderNote(block, 60, 127, 0.5, 0.2);
    EXPECT_LT(PeakDb(x, 0, x.size()), -140);
    block.Op(3, AR, 31);  // one carrier that rises is heard
    const auto y = RenderNote(block, 60, 127, 0.5, 0.2);
    EXPECT_GT(PeakDb(y, 0, y.size()), -13);
}

// Direct connections of each algorithm: Modulates[a][j][c] is true when operator j + 1
// modulates operator c + 1; Carrier[a][c] when c + 1 is heard, with its compensation in dB.
constexpr bool Modulates[8][4][4] = {
    {{0, 0, 0, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}},  // 4 -> 3 -> 2 -> 1
    {{0, 0, 0, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}, {0, 1, 0, 0}},  // (4 + 3) -> 2 -> 1
    {{0, 0, 0, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}, {1, 0, 0, 0}},  // 3 -> 2; (4 + 2) -> 1
    {{0, 0, 0, 0}, {1, 0, 0, 0}, {1, 0, 0, 0}, {0, 0, 1, 0}},  // 4 -> 3; (3 + 2) -> 1
    {{0, 0, 0, 0}, {1, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 1, 0}},  // 4 -> 3; 2 -> 1
    {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {1, 1, 1, 0}},  // 4 -> 3, 2, 1
    {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 1, 0}},  // 4 -> 3; 2; 1
    {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}},  // 4, 3, 2, 1
};
constexpr bool Carrier[8][4] = {{1, 0, 0, 0}, {1, 0, 0, 0}, {1, 0, 0, 0}, {1, 0, 0, 0},
                                {1, 0, 1, 0}, {1, 1, 1, 0}, {1, 1, 1, 0}, {1, 1, 1, 1}};
constexpr double CompensationDb[8] = {0, 0, 0, 0, -6, -9.75, -9.75, -12};

Block Solo(int algorithm) {
    Block block;
    block.At(165, algorithm).Op(1, OUT, 0);
    return block;
}

TEST(Level, TheAlgorithmDecidesWhichOperatorsAreHeard) {
    for (int a = 0; a < 8; ++a) {
        for (int op = 0; op < 4; ++op) {
            const auto x = RenderNote(Solo(a).Op(op + 1, OUT, 99), 69, 127, 0.3, 0);
            const double rms = RmsDb(x, 4800, x.size());
            if (Carrier[a][op])
                EXPECT_NEAR(rms, -3.01 + CompensationDb[a], 0.2)
                    << "algorithm " << a + 1 << " operator " << op + 1;
            else
                EXPECT_LT(rms, -140) << "algorithm " << a + 1 << " operator " << op + 1;
        }
    }
}

TEST(Level, AModulatorChangesOnlyTheCarriersItReaches) {
    // Carrier c at ratio 1 (440 Hz), operator j at ratio 2 and OUT 75 (about 3 rad).
    for (int a = 0; a < 8; ++a) {
        for (int c = 0; c < 4; ++c) {
            if (!Carrier[a][c])
                continue;
            for (int j = 0; j < 4; ++j) {
                if (j == c)
                    continue;
                const Block block = Solo(a).Op(c + 1, OUT, 99).Op(j + 1, OUT, 75).Op(j + 1, CRS, 8);
                const auto x = RenderNote(block, 69, 127, 0.5, 0);
                const Spectrum s = SpectrumOf(x, 4800, 16384, Rate);
                const double level = s.LevelAt(440) - CompensationDb[a];
                if (Modulates[a][j][c]) {
                    EXPECT_LT(level, -3) << "alg " << a + 1 << ": " << j + 1 << " -> " << c + 1;
                    EXPECT_GT(s.LevelAt(1320), -30) << "alg " << a + 1 << ": sideband";
                } else {
                    EXPECT_NEAR(level, 0, 0.2)
                        << "alg " << a + 1 << ": " << j + 1 << " vs " << c + 1;
                }
            }
        }
    }
}

// ---- Modulation --------------------------------------------------------------------------

TEST(Modulation, SidebandsFollowTheBesselFunctions) {
    // Carrier op1 at ratio 8 (3520 Hz), modulator op2 at ratio 1 (440 Hz), OUT 50: index
    // 8 pi * 10^(-36.75 / 20).
    const Block block = Block().Op(1, CRS, 25).Op(2, OUT, 50);
    const auto x = RenderNote(block, 69, 127, 0.5, 0);
    const Spectrum s = SpectrumOf(x, 4800, 16384, Rate);
    const double index = 8 * std::numbers::pi * std::pow(10.0, -36.75 / 20);
    const auto db = [](double v) { return 20 * std::log10(std::abs(v)); };
    EXPECT_NEAR(s.LevelAt(3520), db(std::cyl_bessel_j(0.0, index)), 0.2);
    EXPECT_NEAR(s.LevelAt(3960), db(std::cyl_bessel_j(1.0, index)), 1);
    EXPECT_NEAR(s.LevelAt(3080), db(std::cyl_bessel_j(1.0, index)), 1);
    EXPECT_NEAR(s.LevelAt(4400), db(std::cyl_bessel_j(2.0, index)), 1);
}

TEST(Modulation, FeedbackAddsHarmonics) {
    const auto harmonics = [](int feedback) {
        const Block block = Solo(7).Op(4, OUT, 99).At(166, feedback);
        const auto x = RenderNote(block, 57, 127, 0.5, 0);  // 220 Hz
        const Spectrum s = SpectrumOf(x, 4800, 16384, Rate);
        std::vector<double> h;
        for (int n = 1; n <= 5; ++n)
            h.push_back(s.LevelAt(220.0 * n) - s.LevelAt(220));
        return h;
    };
    const auto none = harmonics(0);
    const auto full = harmonics(7);
    const auto half = harmonics(4);  // pi / 2: about 1.57 rad peak
    for (int n = 1; n < 5; ++n) {
        EXPECT_LT(none[n], -90) << "harmonic " << n + 1;
        EXPECT_GT(full[n], -30) << "harmonic " << n + 1;
    }
    EXPECT_GT(half[1], -30);
    EXPECT_LT(half[1], full[1]);
}

TEST(Modulation, EachWaveformHasItsHarmonicProfile) {
    // The rendered harmonics of each wave against the exact shape's own harmonics.
    for (int w = 0; w < 8; ++w) {
        const auto x = RenderNote(Block().Op3(1, OSW, w), 57, 127, 0.5, 0);
        const Spectrum s = SpectrumOf(x, 4800, 16384, Rate);
        for (int n = 1; n <= 6; ++n) {
            double re = 0, im = 0;
            for (int i = 0; i < 4096; ++i) {
                const double t = i / 4096.0;
                re += fm::WaveShape(w, t) * std::cos(2 * std::numbers::pi * n * t) / 2048;
                im += fm::WaveShape(w, t) * std::sin(2 * std::numbers::pi * n * t) / 2048;
            }
            const double exact = 20 * std::log10(std::hypot(re, im) + 1e-12);
            if (exact > -60)
                EXPECT_NEAR(s.LevelAt(220.0 * n), exact, 0.5) << "W" << w + 1 << " H" << n;
            else
                EXPECT_LT(s.LevelAt(220.0 * n), -60) << "W" << w + 1 << " H" << n;
        }
    }
    // What the shapes say: W1 pure, W2 odd harmonics only, W3 and W4 even ones, W5 and W6
    // strongest at twice the fundamental.
    const auto level = [](int w, int n) {
        const auto x = RenderNote(Block().Op3(1, OSW, w), 57, 127, 0.5, 0);
        return SpectrumOf(x, 4800, 16384, Rate).LevelAt(220.0 * n);
    };
    for (int n = 2; n <= 8; ++n)
        EXPECT_LT(level(0, n) - level(0, 1), -90) << "W1 H" << n;
    EXPECT_LT(level(1, 2), -90);
    EXPECT_GT(level(1, 3) - level(1, 1), -20);
    EXPECT_GT(level(2, 2) - level(2, 1), -10);
    EXPECT_GT(level(3, 2) - level(3, 1), -10);
    for (int w = 4; w < 6; ++w)
        EXPECT_GT(level(w, 2), level(w, 1)) << "W" << w + 1;
}

// ---- Time --------------------------------------------------------------------------------

// A 4 kHz fixed-frequency carrier (12 samples a cycle at 48 kHz) on a low key (no rate
// scaling), measured as RMS over each cycle.
Block Timed() {
    return Block().Op3(1, FIX, 1).Op(1, CRS, 60).Op3(1, FINE, 10).Op3(1, FIXRG, 4);
}
constexpr int TimedKey = 30;
constexpr std::size_t Window = 12;
constexpr double WindowSeconds = Window / Rate;

// Seconds from the start until the curve first reaches `db` (falling or rising).
double TimeTo(const std::vector<double>& curve, double db, bool rising, std::size_t from = 0) {
    if (!rising)  // a fall is measured from the loudest point on
        from =
            std::size_t(std::max_element(curve.begin() + long(from), curve.end()) - curve.begin());
    for (std::size_t i = from; i < curve.size(); ++i)
        if (rising ? curve[i] >= db : curve[i] <= db)
            return double(i - from) * WindowSeconds;
    return 1e9;
}

TEST(Time, AttackTimesMatchTheTable) {
    const struct {
        int rate;
        double seconds;
    } cases[] = {{8, 1.00}, {12, 0.25}, {16, 0.062}, {20, 0.016}, {13, 0.25 / 1.5}};
    for (const auto& c : cases) {
        const auto x = RenderNote(Timed().Op(1, AR, c.rate).Op(1, D1R, 0), TimedKey, 127,
                                  1.5 * c.seconds + 0.01, 0);
        const auto curve = LevelCurve(x, Window);
        EXPECT_NEAR(TimeTo(curve, -3.01 - 0.1, true), c.seconds, 0.1 * c.seconds)
            << "AR " << c.rate;
    }
}

TEST(Time, DecayAndReleaseTimesMatchTheTables) {
    // The time to fall from -10 to -40 dB is 30/96 of the table's full span.
    const struct {
        int rate;
        double seconds;
    } decays[] = {{14, 1.76}, {17, 0.88 / 1.5}, {20, 0.22}, {24, 0.055}};
    for (const auto& c : decays) {
        const auto x =
            RenderNote(Timed().Op(1, D1R, c.rate).Op(1, D1L, 0), TimedKey, 127, c.seconds * 0.6, 0);
        const auto curve = LevelCurve(x, Window);
        const double span = TimeTo(curve, -43.01, false) - TimeTo(curve, -13.01, false);
        EXPECT_NEAR(span, c.seconds * 30 / 96, 0.1 * c.seconds * 30 / 96) << "D1R " << c.rate;
    }
    const struct {
        int rate;
        double seconds;
    } releases[] = {{6, 2.34}, {8, 0.585}, {11, 0.073}, {12, 0.055}};
    for (const auto& c : releases) {
        const auto x = RenderNote(Timed().Op(1, RR, c.rate), TimedKey, 127, 0.1, c.seconds * 0.6);
        const auto curve = LevelCurve(x, Window);
        const std::size_t off = std::size_t(0.1 / WindowSeconds);
        const double span = TimeTo(curve, -43.01, false, off) - TimeTo(curve, -13.01, false, off);
        EXPECT_LT(span, 1e8) << "RR " << c.rate;
        EXPECT_NEAR(span, c.seconds * 30 / 96, 0.1 * c.seconds * 30 / 96) << "RR " << c.rate;
    }
}

TEST(Time, DecayOneStopsAtItsLevelAndDecayTwoGoesOn) {
    const auto held = [](int d1l, int d2r) {
        const auto x = RenderNote(Timed().Op(1, D1R, 24).Op(1, D1L, d1l).Op(1, D2R, d2r), TimedKey,
                                  127, 0.6, 0);
        return RmsDb(x, x.size() - 1200, x.size()) + 3.01;
    };
    EXPECT_NEAR(held(10, 0), -15, 0.3);
    EXPECT_NEAR(held(14, 0), -3, 0.3);
    EXPECT_NEAR(held(1, 0), -42, 0.3);
    // D2R 16 falls 96 dB in 0.88 s: from -15 dB about 0.5 s later it is near -65 dB.
    EXPECT_LT(held(10, 16), -40);
}

TEST(Time, ReleaseAfterNoteOffAndTheReverbTail) {
    const auto after = [](int reverb, double seconds) {
        const auto x =
            RenderNote(Timed().Op(1, RR, 15).At(102, reverb), TimedKey, 127, 0.1, seconds + 0.01);
        const std::size_t at = std::size_t((0.1 + seconds) * Rate);
        return RmsDb(x, at, at + 240) + 3.01;
    };
    // Held until note-off, then gone within milliseconds (RR 15: 96 dB in 7 ms).
    EXPECT_NEAR(after(0, -0.01), 0, 0.2);
    EXPECT_LT(after(0, 0.05), -140);
    // Reverb rate 3: below -18 dB the tail slows to chip rate 14 (96 dB in 18.7 s).
    EXPECT_NEAR(after(3, 0.2), -18 - 0.2 * 96 / 18.7, 1.5);
    EXPECT_LT(after(7, 0.2), after(3, 0.2));  // a higher value is a faster tail
}

// ---- LFO ---------------------------------------------------------------------------------

// The instantaneous pitch in cents against 440 Hz, one value per cycle of the carrier.
std::vector<double> PitchTrace(const std::vector<float>& x, std::size_t from) {
    std::vector<double> trace;
    double last = -1;
    for (std::size_t i = from + 1; i < x.size(); ++i) {
        if (x[i - 1] < 0 && x[i] >= 0) {
            const double t = double(i - 1) + x[i - 1] / (x[i - 1] - x[i]);
            if (last >= 0)
                trace.push_back(Cents(Rate / (t - last), 440));
            last = t;
        }
    }
    return trace;
}

TEST(Lfo, VibratoDepthAtFullDepth) {
    // Triangle at speed 20 (2.24 Hz), PMD 99, PMS 7: +-700 cents.
    const Block block = Block().At(167, 20).At(169, 99).At(172, 2).At(173, 7);
    const auto trace = PitchTrace(RenderNote(block, 69, 127, 1.5, 0), 480);
    const auto [lo, hi] = std::minmax_element(trace.begin(), trace.end());
    EXPECT_NEAR(*hi, 700, 25);
    EXPECT_NEAR(*lo, -700, 25);
    // PMS 5: +-100 cents.
    const auto small = PitchTrace(RenderNote(Block(block).At(173, 5), 69, 127, 1.5, 0), 480);
    EXPECT_NEAR(*std::max_element(small.begin(), small.end()), 100, 5);
}

TEST(Lfo, RateFollowsTheSpeed) {
    for (const auto& [speed, hz] : {std::pair{20, 2.24}, std::pair{50, 13.2}}) {
        const Block block = Block().At(167, speed).At(169, 99).At(172, 2).At(173, 5);
        const auto trace = PitchTrace(RenderNote(block, 69, 127, 2.0, 0), 480);
        // Upward crossings of 0 cents, in carrier cycles of about 1/440 s.
        std::vector<double> ups;
        for (std::size_t i = 1; i < trace.size(); ++i)
            if (trace[i - 1] < 0 && trace[i] >= 0)
                ups.push_back(double(i));
        ASSERT_GE(ups.size(), 3u) << speed;
        const double cycles = (ups.back() - ups.front()) / double(ups.size() - 1);
        EXPECT_NEAR(440.0 / cycles, hz, 0.05 * hz) << "speed " << speed;
    }
}

}  // namespace

namespace {

// ---- Aliasing ----------------------------------------------------------------------------

TEST(Aliasing, PartialsAboveTheOutputBandAreFilteredOut) {
    // A 30 720 Hz fixed-frequency carrier (CRS 60 -> 15 * 16, range 7): at 48 kHz it would
    // fold back to 17 280 Hz; the operators run at 96 kHz and the half-band filter removes it.
    const Block high = Block().Op3(1, FIX, 1).Op(1, CRS, 60).Op3(1, FIXRG, 7);
    const auto x = fmtest::RenderNote(high, 60, 127, 0.5, 0);
    const fmtest::Spectrum s = fmtest::SpectrumOf(x, 4800, 16384, 48000);
    EXPECT_LT(s.LevelAt(17280), -70);
    // Below the filter's band edge a partial passes unchanged: 16 320 Hz (CRS 60, FINE 15,
    // range 6).
    const auto y =
        fmtest::RenderNote(Block(high).Op3(1, FINE, 15).Op3(1, FIXRG, 6), 60, 127, 0.5, 0);
    EXPECT_NEAR(fmtest::SpectrumOf(y, 4800, 16384, 48000).LevelAt(16320), 0, 0.1);
}

}  // namespace

namespace {

using namespace fmtest;

double PeakCents(const std::vector<float>& x, std::size_t from, std::size_t to) {
    double worst = 0, last = -1;
    for (std::size_t i = from + 1; i < to; ++i) {
        if (x[i - 1] < 0 && x[i] >= 0) {
            const double t = double(i - 1) + x[i - 1] / (x[i - 1] - x[i]);
            if (last >= 0)
                worst = std::max(worst, std::abs(1200 * std::log2(48000 / (t - last) / 440)));
            last = t;
        }
    }
    return worst;
}

TEST(Lfo, DelayFadesTheBasicDepthInAndTheModWheelAddsAtOnce) {
    // PMS 7 at full PMD with delay 99: nothing for the first second, full depth later.
    const Block delayed = Block().At(167, 30).At(168, 99).At(169, 99).At(172, 2).At(173, 7);
    const auto x = RenderNote(delayed, 69, 127, 6.0, 0);
    EXPECT_LT(PeakCents(x, 480, 48000), 1);
    EXPECT_GT(PeakCents(x, 5 * 48000, 6 * 48000), 600);
    // PMD 0, mod wheel pitch 99: vibrato only while the wheel is up.
    fm::Synth synth(48000);
    const Block wheel = Block().At(167, 30).At(169, 0).At(172, 2).At(173, 7).At(184, 99);
    synth.LoadVoice(wheel.bytes.data(), 208);
    synth.NoteOn(69, 127);
    std::vector<float> a(24000), b(24000), r(24000);
    synth.Render(a.data(), r.data(), a.size());
    synth.ModWheel(127);
    synth.Render(b.data(), r.data(), b.size());
    EXPECT_LT(PeakCents(a, 480, a.size()), 1);
    EXPECT_GT(PeakCents(b, 480, b.size()), 600);
}

TEST(Lfo, TremoloOnlyWhereAmplitudeModulationIsEnabled) {
    // Square LFO at speed 20 (2.24 Hz), AMD 99, AMS 1 (23.9 dB at full depth).
    const auto swing = [](int ame) {
        // A 4 kHz carrier: 40 whole cycles in each 10 ms window.
        const Block block = Timed().At(167, 20).At(170, 99).At(172, 1).At(174, 1).Op(1, AME, ame);
        const auto curve = LevelCurve(RenderNote(block, TimedKey, 127, 1.0, 0), 480);
        const auto [lo, hi] = std::minmax_element(curve.begin() + 2, curve.end());
        return *hi - *lo;
    };
    EXPECT_LT(swing(0), 0.1);
    EXPECT_NEAR(swing(1), 23.9, 1.0);
}

TEST(Lfo, SyncRestartsTheWaveAtEachKeyOn) {
    // Saw up at speed 10 (0.53 Hz), PMS 5: with sync every note starts at the bottom of the
    // saw (-100 cents); without, where the free-running LFO happens to be.
    const auto startCents = [](int sync) {
        fm::Synth synth(48000);
        const Block block = Block().At(167, 10).At(169, 99).At(171, sync).At(172, 0).At(173, 5);
        synth.LoadVoice(block.bytes.data(), 208);
        std::vector<float> x(24000), r(24000);
        synth.NoteOn(60, 127);  // starts the LFO running
        synth.Render(x.data(), r.data(), x.size());
        synth.NoteOff(60);
        synth.NoteOn(69, 127);
        synth.Render(x.data(), r.data(), 4800);
        return 1200 * std::log2(ZeroCrossingHz(x, 48000, 0, 4800) / 440);
    };
    EXPECT_NEAR(startCents(1), -100, 8);
    EXPECT_GT(startCents(0), -70);
}

}  // namespace

namespace {

using namespace fmtest;

TEST(Pitch, DetuneGrowsWithTheKey) {
    // Key 100 is key code 29: DET +3 adds 22 units of 0.05334 Hz before the ratio, -3 takes
    // them away. Key 30 (key code 5): 3 units.
    const auto hz = [](int key, int detune, int coarse) {
        const auto x = RenderNote(Block().Op(1, DET, detune).Op(1, CRS, coarse), key, 127, 0.5, 0);
        return ZeroCrossingHz(x, 48000, 2400, x.size());
    };
    EXPECT_NEAR(hz(100, 6, 4) - hz(100, 0, 4), 2 * 22 * 0.05334, 0.05);
    EXPECT_NEAR(hz(100, 6, 8) - hz(100, 3, 8), 2 * 22 * 0.05334, 0.05);  // ratio 2
    EXPECT_NEAR(hz(30, 6, 4) - hz(30, 3, 4), 3 * 0.05334, 0.02);
    EXPECT_NEAR(hz(69, 3, 4), 440, 0.01);
}

TEST(Pitch, TheLowFixedRangesAreSubAudio) {
    // FIXRM LO, range 7, the top of the range (CRS 60, FINE 15): about 100 Hz.
    const Block low =
        Block().Op3(1, FIX, 1).Op(1, CRS, 60).Op3(1, FINE, 15).Op3(1, FIXRG, 7).At(58 + 3, 1);
    const auto x = RenderNote(low, 60, 127, 1.0, 0);
    EXPECT_NEAR(ZeroCrossingHz(x, 48000, 2400, x.size()), 100, 0.5);
}

TEST(Time, RateScalingSpeedsUpHighKeys) {
    // Key 100 has key code 29: RS 0 adds 29 >> 3 = 3 to the chip rate, RS 3 adds 29. D1R 14
    // gives chip rate 31 (96 dB in 1.0 s) and 57 (96 dB in 13.7 ms).
    const auto span = [](int rs, double seconds) {
        const Block block = Block().Op(1, D1R, 14).Op(1, D1L, 0).Op(1, RS, rs);
        const auto curve = LevelCurve(RenderNote(block, 100, 127, seconds, 0), 12);
        return TimeTo(curve, -43.01, false) - TimeTo(curve, -13.01, false);
    };
    EXPECT_NEAR(span(0, 0.6), 1.0 * 30 / 96, 0.1 * 30 / 96);
    EXPECT_NEAR(span(3, 0.1), 0.0137 * 30 / 96, 0.15 * 0.0137 * 30 / 96);
}

TEST(Level, EgShiftKeepsAFloorOfTheOperator) {
    // Operator 2 as a carrier (algorithm 8, -12 dB) decays fast to D1L 1 (-42 dB); EG shift 2
    // divides the envelope by 4 (-10.5 dB). Operator 1 ignores its shift.
    const auto held = [](int op, int shift) {
        Block block = Solo(7).Op(op, OUT, 99).Op(op, D1R, 24).Op(op, D1L, 1).Op3(op, EGSFT, shift);
        const auto x = RenderNote(block, 69, 127, 0.5, 0);
        return RmsDb(x, x.size() - 4800, x.size()) + 3.01;
    };
    EXPECT_NEAR(held(2, 0), -12 - 42, 0.3);
    EXPECT_NEAR(held(2, 1), -12 - 21, 0.3);
    EXPECT_NEAR(held(2, 2), -12 - 10.5, 0.3);
    EXPECT_NEAR(held(2, 3), -12 - 5.25, 0.3);
    EXPECT_NEAR(held(1, 2), -12 - 42, 0.3);
}

}  // namespace

namespace {

using namespace fmtest;

TEST(Lfo, SampleAndHoldHoldsRandomPitchesWithinTheDepth) {
    // Speed 90: R = expo(90) = 232, a new value 20.5 times a second; PMS 5: +-100 cents.
    const Block block = Block().At(167, 90).At(169, 99).At(172, 3).At(173, 5);
    const auto x = RenderNote(block, 69, 127, 2.0, 0);
    std::vector<double> cents;
    double last = -1;
    for (std::size_t i = 481; i < x.size(); ++i)
        if (x[i - 1] < 0 && x[i] >= 0) {
            const double t = double(i - 1) + x[i - 1] / (x[i - 1] - x[i]);
            if (last >= 0)
                cents.push_back(1200 * std::log2(48000 / (t - last) / 440));
            last = t;
        }
    // Plateaus: runs of at least 5 cycles within 1 cent of each other.
    int plateaus = 0, run = 0;
    double lo = 0, hi = 0;
    for (std::size_t i = 1; i < cents.size(); ++i) {
        lo = std::min(lo, cents[i]);
        hi = std::max(hi, cents[i]);
        run = std::abs(cents[i] - cents[i - 1]) < 1 ? run + 1 : 0;
        if (run == 5)
            ++plateaus;
    }
    EXPECT_GE(plateaus, 30);  // about 41 values in 2 s
    EXPECT_LE(plateaus, 45);
    EXPECT_GT(hi - lo, 50);  // random values, not one held pitch
    EXPECT_LT(hi, 105);
    EXPECT_GT(lo, -105);
}

}  // namespace
