// What the voice panel shows: the algorithm table against the reference's connections and
// carriers, the frequency texts against the instrument's display, and the envelope's stage
// times against when the engine's rendering actually gets there.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>

#include "fm/tables.h"
#include "fm/tests/measure.h"
#include "fm/voice_display.h"

namespace {

using namespace fmtest;
namespace display = fm::display;

// The reference's algorithm table: "a>b" = operator a modulates operator b, in order of a, then b.
struct AlgorithmCase {
    const char* connections;
    const char* carriers;
};
const AlgorithmCase Reference[8] = {
    {"2>1 3>2 4>3", "1"}, {"2>1 3>2 4>2", "1"},   {"2>1 3>2 4>1", "1"}, {"2>1 3>1 4>3", "1"},
    {"2>1 4>3", "13"},    {"4>1 4>2 4>3", "123"}, {"4>3", "123"},       {"", "1234"},
};

std::string ConnectionsOf(const display::AlgorithmLayout& a) {
    std::string text;
    for (int from = 1; from <= 4; ++from)
        for (int to = 1; to <= 4; ++to)
            if (a.Modulates(from, to))
                text += (text.empty() ? "" : " ") + std::to_string(from) + ">" + std::to_string(to);
    return text;
}

std::string CarriersOf(const display::AlgorithmLayout& a) {
    std::string text;
    for (int op = 1; op <= 4; ++op)
        if (a.IsCarrier(op))
            text += std::to_string(op);
    return text;
}

TEST(AlgorithmLayout, ConnectionsAndCarriersAreTheReferenceTable) {
    for (int alg = 0; alg < 8; ++alg) {
        SCOPED_TRACE("algorithm " + std::to_string(alg + 1));
        const display::AlgorithmLayout& a = display::Algorithm(alg);
        EXPECT_EQ(ConnectionsOf(a), Reference[alg].connections);
        EXPECT_EQ(CarriersOf(a), Reference[alg].carriers);
        // The engine mixes the same operators.
        EXPECT_EQ(a.carriers, fm::tables::Carriers[alg]);
    }
}

TEST(AlgorithmLayout, CarriersOnTheBottomRowAndModulatorsAboveWhatTheyModulate) {
    for (int alg = 0; alg < 8; ++alg) {
        SCOPED_TRACE("algorithm " + std::to_string(alg + 1));
        const display::AlgorithmLayout& a = display::Algorithm(alg);
        std::set<std::pair<double, int>> places;
        for (int op = 1; op <= 4; ++op) {
            const auto place = a.place[op - 1];
            EXPECT_TRUE(places.insert({place.column, place.row}).second) << "op" << op;
            EXPECT_GE(place.column, 0);
            EXPECT_LE(place.column, a.columns - 1);
            EXPECT_EQ(place.row == a.rows - 1, a.IsCarrier(op)) << "op" << op;
            for (int to = 1; to <= 4; ++to) {
                if (a.Modulates(op, to)) {
                    EXPECT_LT(place.row, a.place[to - 1].row) << op << ">" << to;
                }
            }
        }
    }
}

// Frequencies as the instrument's display shows them (the reference's ratio table and the
// fixed-mode formula).
struct FrequencyCase {
    int coarse, fine, fixed, range, low;
    const char* text;
};
const FrequencyCase Frequencies[] = {
    {4, 0, 0, 0, 0, "\u00d71.00"},   {0, 0, 0, 0, 0, "\u00d70.50"},
    {0, 9, 0, 0, 0, "\u00d70.56"},  // FINE 8-15 with CRS 0-3 play as 0-7
    {3, 7, 0, 0, 0, "\u00d71.62"},   {9, 0, 0, 0, 0, "\u00d72.82"},
    {14, 1, 0, 0, 0, "\u00d74.31"},  // the display's own rounding, not 4.24 + 1/16 * 1.41
    {46, 1, 0, 0, 0, "\u00d715.59"}, {63, 15, 0, 0, 0, "\u00d727.57"},
    {8, 3, 1, 2, 0, "140 Hz"},  // (16 * 2 + 3) * 4
    {7, 0, 1, 3, 0, "128 Hz"},  // the low bits of CRS do not count
    {0, 5, 1, 0, 0, "13 Hz"},   // base 8 + FINE below CRS 4
    {63, 15, 1, 7, 0, "32640 Hz"},   {0, 0, 1, 0, 0, "8 Hz"},
    {63, 15, 1, 7, 1, "100.00 Hz"},  // the top of the last LO range
};

TEST(FrequencyText, AsTheInstrumentDisplaysIt) {
    for (const FrequencyCase& c : Frequencies) {
        Block block;
        block.Op(2, CRS, c.coarse).Op3(2, FIX, c.fixed).Op3(2, FIXRG, c.range).Op3(2, FINE, c.fine);
        block.At(58 + 1, c.low);  // FIXRM of op2 (operator blocks in the order 4, 2, 3, 1)
        const fm::VoiceParameters v = fm::DecodeVoice(block.bytes.data(), block.bytes.size());
        EXPECT_EQ(display::FrequencyText(v.op[1]), c.text)
            << "CRS " << c.coarse << " FINE " << c.fine << " FIX " << c.fixed << " range "
            << c.range << " LO " << c.low;
    }
}

// The engine's envelope, measured on a rendering of one carrier: when the level first gets
// to within `dbBelowPeak` of the rendering's peak, after `from` seconds (rising or falling).
constexpr double Rate = 48000;
constexpr std::size_t Window = 48;  // 1 ms of RMS

double MeasuredCrossing(const std::vector<double>& curve, double peakDb, double from,
                        double dbBelowPeak, bool rising) {
    for (std::size_t i = std::size_t(from * Rate / Window); i < curve.size(); ++i) {
        const double below = peakDb - curve[i];
        if (rising ? below <= dbBelowPeak : below >= dbBelowPeak)
            return (double(i) + 0.5) * Window / Rate;
    }
    return -1;
}

// The same crossing on the model's curve.
double ModelCrossing(const display::EnvelopeTimes& e, double from, double db, bool rising) {
    for (double t = from; t < 60; t += 0.0001) {
        const double level = e.LevelDbAt(t);
        if (rising ? level <= db : level >= db)
            return t;
    }
    return -1;
}

struct EnvelopeCase {
    int attack, decay1, decay1Level, release;
};
const EnvelopeCase Envelopes[] = {
    {10, 12, 9, 8}, {14, 16, 9, 6}, {18, 20, 6, 10}, {12, 10, 12, 5},
    {16, 14, 3, 9}, {19, 15, 9, 7}, {13, 17, 11, 4},
};

TEST(EnvelopeTimes, MatchWhenTheEngineGetsThere) {
    constexpr int Key = 60;
    for (const EnvelopeCase& c : Envelopes) {
        SCOPED_TRACE("AR " + std::to_string(c.attack) + " D1R " + std::to_string(c.decay1) +
                     " D1L " + std::to_string(c.decay1Level) + " RR " + std::to_string(c.release));
        Block block;
        // Op1 alone, a ratio of 10 (2.6 kHz at C3): many cycles in each millisecond measured.
        block.Op(1, AR, c.attack).Op(1, D1R, c.decay1).Op(1, D1L, c.decay1Level);
        block.Op(1, D2R, 0).Op(1, RR, c.release).Op(1, CRS, 31);
        const fm::VoiceParameters v = fm::DecodeVoice(block.bytes.data(), block.bytes.size());
        const auto model0 = display::Envelope(v.op[0], Key, 0, 0);
        const double held = model0.Decay1EndSeconds() + 0.3;
        const display::EnvelopeTimes model = display::Envelope(v.op[0], Key, held, 0);

        const std::vector<float> note = RenderNote(block, Key, 127, held, 1.5, Rate);
        const std::vector<double> curve = LevelCurve(note, Window);
        const double peak = *std::max_element(curve.begin(), curve.end());

        struct Point {
            const char* what;
            double from;  // s
            double db;    // below the peak
            bool rising;
        };
        const Point points[] = {
            {"attack at -6 dB", 0, 6, true},
            {"attack end (-0.5 dB)", 0, 0.5, true},
            {"decay 1 end (0.5 dB above D1L)", model.attackSeconds, v.op[0].decay1LevelDb - 0.5,
             false},
            {"release 12 dB below D1L", held, v.op[0].decay1LevelDb + 12, false},
        };
        for (const Point& p : points) {
            const double measured = MeasuredCrossing(curve, peak, p.from, p.db, p.rising);
            const double drawn = ModelCrossing(model, p.from, p.db, p.rising);
            ASSERT_GT(measured, 0) << p.what;
            // Times from the stage's start, within 10 % (and the measuring window).
            const double measuredSpan = measured - p.from, drawnSpan = drawn - p.from;
            EXPECT_NEAR(drawnSpan, measuredSpan, 0.1 * measuredSpan + 0.001) << p.what;
        }
        // The segment times themselves: the attack ends by the time the level is within
        // 0.5 dB of the peak; decay 1 ends when the level holds.
        const double attackEnd = MeasuredCrossing(curve, peak, 0, 0.5, true);
        EXPECT_NEAR(model.attackSeconds, attackEnd, 0.1 * model.attackSeconds + 0.002);
        const double decayEnd =
            MeasuredCrossing(curve, peak, model.attackSeconds, v.op[0].decay1LevelDb - 0.2, false);
        EXPECT_NEAR(model.Decay1EndSeconds(), decayEnd, 0.1 * model.Decay1EndSeconds());
    }
}

}  // namespace
