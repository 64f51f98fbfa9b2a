// What the voice panel shows: the algorithm table against the reference's connections and
// carriers, the frequency texts against the instrument's display, the envelope's stage times
// against when the engine's rendering actually gets there, and a dragged envelope point
// against the curve the chosen bytes draw.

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

// Op1's message-4 bytes, as the voice block holds them, with their ranges.
constexpr std::uint16_t Op1 = 152;
display::DragByte Op1Byte(int offset) {
    const int max = offset == RR ? 15 : offset == D1L ? 15 : 31;
    return {static_cast<std::uint16_t>(Op1 + offset), offset == RR ? 1 : 0, max};
}

int OffsetOf(const char* name) {
    const std::string n = name;
    return n == "AR" ? AR : n == "D1R" ? D1R : n == "D2R" ? D2R : n == "RR" ? RR : D1L;
}

struct DragCase {
    const char* what;
    int key;
    int rateScaling;
    int attack, decay1, decay2, release, decay1Level;
};
const DragCase Drags[] = {
    {"middle C", 60, 0, 12, 14, 6, 8, 10},
    {"high key, rate scaling 3", 96, 3, 8, 10, 2, 4, 12},
    {"low key, fast attack", 36, 1, 28, 20, 3, 11, 6},
};

// Each point of the curve dragged to where another value of its bytes puts it: the drag chooses
// values that put it exactly there, whatever the key and rate scaling (the chip's rates); where
// a value leaves the point away (AR 0), it is not chosen.
TEST(DragHandle, PutsThePointWhereTheChosenBytesDrawIt) {
    constexpr double Held = 0.8;
    for (const DragCase& c : Drags) {
        SCOPED_TRACE(c.what);
        Block block;
        block.Op(1, AR, c.attack).Op(1, D1R, c.decay1).Op(1, D2R, c.decay2);
        block.Op(1, RR, c.release).Op(1, D1L, c.decay1Level).Op(1, RS, c.rateScaling);
        const std::vector<std::uint8_t> base(block.bytes.begin(), block.bytes.end());
        const auto place = [&](const std::vector<std::uint8_t>& bytes, display::EnvelopeHandle h) {
            const fm::VoiceParameters v = fm::DecodeVoice(bytes.data(), bytes.size());
            return display::HandlePoint(display::Envelope(v.op[0], c.key, Held, v.reverbRate), h);
        };
        for (display::EnvelopeHandle handle : display::EnvelopeHandles) {
            const std::vector<display::HandleByte> kinds = display::HandleBytes(handle);
            std::vector<display::DragByte> bytes;
            for (const display::HandleByte& kind : kinds)
                bytes.push_back(Op1Byte(OffsetOf(kind.name)));
            int tried = 0;
            // Every value of the handle's last byte, the others as the block has them.
            const display::DragByte& moved = bytes.back();
            for (int value = moved.minValue; value <= moved.maxValue; ++value) {
                std::vector<std::uint8_t> target = base;
                target[moved.position] = static_cast<std::uint8_t>(value);
                const auto want = place(target, handle);
                if (!want)
                    continue;
                ++tried;
                const std::vector<std::uint8_t> chosen =
                    display::DragHandle(base, 1, handle, bytes, c.key, Held, *want);
                ASSERT_EQ(chosen.size(), bytes.size());
                std::vector<std::uint8_t> result = base;
                for (std::size_t b = 0; b < bytes.size(); ++b) {
                    EXPECT_GE(chosen[b], bytes[b].minValue);
                    EXPECT_LE(chosen[b], bytes[b].maxValue);
                    result[bytes[b].position] = chosen[b];
                }
                const auto got = place(result, handle);
                ASSERT_TRUE(got.has_value()) << kinds.back().name << " " << value;
                EXPECT_NEAR(got->seconds, want->seconds, 1e-9) << kinds.back().name << " " << value;
                EXPECT_NEAR(got->db, want->db, 1e-9) << kinds.back().name << " " << value;
            }
            EXPECT_GT(tried, 3) << int(handle);
        }
    }
}

// Beyond either end of the time axis the drag stops at the range's end that is still drawn:
// the attack's slowest rate that rises (AR 1), its fastest (31); the release's slowest (RR 1).
// A level at the top or the bottom takes D1L's end there.
TEST(DragHandle, StopsAtTheEndsOfTheRange) {
    Block block;
    block.Op(1, AR, 12).Op(1, D1R, 14).Op(1, D2R, 6).Op(1, RR, 8).Op(1, D1L, 10);
    const std::vector<std::uint8_t> base(block.bytes.begin(), block.bytes.end());
    using H = display::EnvelopeHandle;
    struct End {
        H handle;
        display::EnvelopePoint target;
        std::vector<int> expected;
    };
    const End ends[] = {
        {H::Attack, {1000, 0}, {1}},
        {H::Attack, {-1, 0}, {31}},
        {H::Release, {1000, 96}, {1}},
        {H::Decay1, {0.01, 0}, {15, 14}},  // D1L 15: no decay at all, D1R as it was (a tie)
        // D1L 0; D1R 30 and 31 decay equally fast at this key, and the tie goes to the nearer.
        {H::Decay1, {0.01, 200}, {0, 30}},
    };
    for (const End& end : ends) {
        std::vector<display::DragByte> bytes;
        for (const display::HandleByte& kind : display::HandleBytes(end.handle))
            bytes.push_back(Op1Byte(OffsetOf(kind.name)));
        const std::vector<std::uint8_t> chosen =
            display::DragHandle(base, 1, end.handle, bytes, 60, 0.8, end.target);
        ASSERT_EQ(chosen.size(), end.expected.size());
        for (std::size_t b = 0; b < chosen.size(); ++b)
            EXPECT_EQ(int(chosen[b]), end.expected[b]) << int(end.handle) << " byte " << b;
    }
}

}  // namespace
