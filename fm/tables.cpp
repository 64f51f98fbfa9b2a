/*
 * Converts voice settings and MIDI keys into the chip's units: attenuation steps, frequency
 * ratios, key codes and rates. Settings are clamped before they index a table, so out-of-range
 * input gives the nearest end. Some results build on others: level scaling goes through ChipNote,
 * and attack times come from the decay rate, which rests on the envelope clock. No state is kept
 * between calls.
 */
#include "fm/tables.h"

#include <algorithm>
#include <cmath>

#include "fm/readings.h"

namespace fm::tables {

namespace {

// Attenuation for output levels 0-19, where the steps widen towards silence. It ends at 81, and
// level 20 goes on at 79 by the linear rule.
constexpr std::array<int, 20> LowOutputTl = {127, 122, 118, 114, 110, 107, 104, 102, 100, 98,
                                             96,  94,  92,  90,  88,  86,  85,  84,  82,  81};

// Detune units for steps 1, 2, 3 by key code (the chip's DT1 table, every key code listed).
constexpr std::array<std::array<std::uint8_t, 3>, 32> DetuneTable = {{
    {0, 1, 2},   {0, 1, 2},   {0, 1, 2},   {0, 1, 2},   {1, 2, 2},   {1, 2, 3},   {1, 2, 3},
    {1, 2, 3},   {1, 2, 4},   {1, 3, 4},   {1, 3, 4},   {1, 3, 5},   {2, 4, 5},   {2, 4, 6},
    {2, 4, 6},   {2, 5, 7},   {2, 5, 8},   {3, 6, 8},   {3, 6, 9},   {3, 7, 10},  {4, 8, 11},
    {4, 8, 12},  {4, 9, 13},  {5, 10, 14}, {5, 11, 16}, {6, 12, 17}, {6, 13, 19}, {7, 14, 20},
    {8, 16, 22}, {8, 16, 22}, {8, 16, 22}, {8, 16, 22},
}};

// LFO speed -> Hz at the speeds the reference lists; between them the rate is interpolated
// on a logarithmic scale.
struct LfoPoint {
    int speed;
    double hz;
};
// LfoHz needs the speeds in rising order with 0 and 99 at the ends, and rates above zero, since it
// interpolates by their quotient.
constexpr std::array<LfoPoint, 23> LfoPoints = {{
    {0, 0.001}, {1, 0.003}, {2, 0.022}, {5, 0.12},  {10, 0.53}, {15, 1.23}, {20, 2.24}, {25, 3.31},
    {30, 5.12}, {35, 6.61}, {40, 8.96}, {45, 11.5}, {50, 13.2}, {55, 17.1}, {60, 20.5}, {65, 23.9},
    {70, 26.5}, {75, 30.7}, {80, 37.6}, {85, 42.7}, {90, 46.1}, {95, 49.5}, {99, 52.9},
}};

constexpr double ChipSampleRate = 3579545.0 / 64.0;  // 55 930 Hz
// One envelope tick per three chip samples, about 18 643 Hz.
constexpr double EnvelopeClockHz = ChipSampleRate / 3.0;

// Attack time / 96 dB decay time at the same chip rate, from the reference's timing table.
constexpr double AttackShare = 0.0709;

}  // namespace

// Level and attenuation run in opposite directions: 99 gives 0, 20 gives 79 and 0 gives 127.
int OutputLevelToTl(int out) {
    out = std::clamp(out, 0, 99);
    return out < 20 ? LowOutputTl[out] : 99 - out;
}

// The position is the coarse setting itself, so entries can't be moved: 10 selects multiplier 3
// without detune.
const std::array<CoarseStep, 64> Coarse = {{
    {0, 0},  {0, 1},  {0, 2},  {0, 3},  {1, 0},  {1, 1},  {1, 2},  {1, 3},  {2, 0},  {2, 1},
    {3, 0},  {2, 2},  {2, 3},  {4, 0},  {3, 1},  {3, 2},  {5, 0},  {3, 3},  {4, 1},  {6, 0},
    {4, 2},  {4, 3},  {7, 0},  {5, 1},  {5, 2},  {8, 0},  {6, 1},  {5, 3},  {9, 0},  {6, 2},
    {7, 1},  {10, 0}, {6, 3},  {7, 2},  {11, 0}, {8, 1},  {12, 0}, {7, 3},  {8, 2},  {9, 1},
    {13, 0}, {8, 3},  {14, 0}, {10, 1}, {9, 2},  {15, 0}, {11, 1}, {9, 3},  {10, 2}, {12, 1},
    {11, 2}, {10, 3}, {13, 1}, {12, 2}, {11, 3}, {14, 1}, {13, 2}, {12, 3}, {15, 1}, {14, 2},
    {13, 3}, {15, 2}, {14, 3}, {15, 3},
}};

const std::array<double, 4> CoarseDetuneFactor = {1.0, 1.4142135623730951, 1.5703628226036225,
                                                  1.7310731220122860};

// The fine part is added before the detune factor, which therefore stretches it too. Coarse 8 with
// fine 8 gives 2 + 8/16 = 2.5. Multiplier 0 means one half and has fine steps of its own.
double Ratio(int coarse, int fine) {
    const CoarseStep step = Coarse[std::clamp(coarse, 0, 63)];
    fine = std::clamp(fine, 0, 15);
    const double multiplier = step.multiplier == 0 ? 0.5 + readings::HalfMultiplierFine(fine) / 16.0
                                                   : step.multiplier + fine / 16.0;
    return multiplier * CoarseDetuneFactor[step.coarseDetune];
}

int DetuneUnits(int keyCode, int steps) {
    // Zero has to leave here, as the column index below would be -1.
    if (steps == 0)
        return 0;
    // The table holds sizes only and the sign is put back after: key code 20 with -2 steps gives
    // -8.
    const int units = DetuneTable[std::clamp(keyCode, 0, 31)][std::min(std::abs(steps), 3) - 1];
    return steps < 0 ? -units : units;
}

// Four codes per octave, three semitones each, counted from C# (13). Key 60 gives 47, so 3 * 4 +
// 11 / 3 = 15; the clamp keeps results within 0-31.
int KeyCode(int midiNote) {
    const int n = std::clamp(midiNote, 13, 108) - 13;
    return (n / 12) * 4 + (n % 12) / 3;
}

int ChipNote(int midiNote) {
    // Note codes within an octave, from C#: 0 1 2 4 5 6 8 9 10 12 13 14.
    static constexpr int NoteCode[12] = {0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14};
    // Sixteen codes are set aside per octave though only twelve are used: key 60 gives 3 * 16 + 14
    // = 62.
    const int n = std::clamp(midiNote, 13, 108) - 13;
    return (n / 12) * 16 + NoteCode[n % 12];
}

const std::array<int, 29> LevelScalingCurve = {0,  1,  2,  3,   4,   5,   6,   7,   8,  9,
                                               11, 14, 16, 19,  23,  28,  33,  39,  47, 57,
                                               67, 80, 95, 113, 134, 160, 190, 224, 255};

int LevelScalingTl(int levelScaling, int midiNote) {
    // Every four note codes share a curve entry, and codes below 18 get the first, which is 0. Key
    // 60 gives (62 - 14) >> 2 = 12, so 16 from the curve; key 108 just reaches entry 28.
    const int i = std::min(28, std::max(0, ChipNote(midiNote) - 14) >> 2);
    return (Expo(std::clamp(levelScaling, 0, 99)) * LevelScalingCurve[i]) >> 8;
}

const std::array<int, 128> VelocityCurve = {
    254, 192, 180, 174, 168, 162, 158, 152, 148, 144, 141, 138, 134, 130, 128, 125, 122, 119, 116,
    114, 112, 109, 107, 105, 103, 101, 99,  97,  95,  93,  92,  90,  88,  86,  85,  83,  82,  81,
    79,  78,  76,  75,  74,  72,  71,  70,  68,  67,  66,  65,  64,  63,  62,  60,  59,  58,  57,
    56,  55,  54,  53,  52,  50,  49,  48,  47,  46,  45,  44,  43,  42,  41,  40,  39,  38,  37,
    36,  35,  34,  33,  32,  31,  30,  29,  28,  27,  26,  26,  25,  24,  23,  22,  22,  21,  20,
    19,  18,  18,  17,  16,  16,  15,  14,  14,  13,  12,  12,  11,  11,  10,  9,   9,   8,   7,
    7,   6,   6,   5,   5,   4,   4,   3,   3,   2,   2,   1,   1,   0,
};

// Indexed by algorithm: the more carriers add up, the more each is turned down, up to 16 steps for
// four.
const std::array<int, 8> CarrierCompensationTl = {0, 0, 0, 0, 8, 13, 13, 16};
// Bit i marks operator i as heard directly: 0b0101 means operators 0 and 2.
const std::array<std::uint8_t, 8> Carriers = {0b0001, 0b0001, 0b0001, 0b0001,
                                              0b0101, 0b0111, 0b0111, 0b1111};

double LfoHz(int speed, bool sampleAndHold) {
    speed = std::clamp(speed, 0, 99);
    if (sampleAndHold) {
        const int r = Expo(speed);
        // The low four bits of r act as a mantissa and the rest as an exponent, so 16 steps double
        // the rate. For r = 40 that is (16 + 8) * 4 = 96, about 0.005 Hz.
        return ChipSampleRate * ((16 + r % 16) * std::ldexp(1.0, r / 16)) / std::ldexp(1.0, 30);
    }
    // Starting at 1 leaves a point below, and the clamp to 99 makes the search stop at the last
    // point at the latest.
    std::size_t i = 1;
    while (LfoPoints[i].speed < speed)
        ++i;
    const LfoPoint& a = LfoPoints[i - 1];
    const LfoPoint& b = LfoPoints[i];
    // Speed 12 lies 0.4 of the way from 10 to 15, giving 0.53 * (1.23 / 0.53)^0.4, about 0.74 Hz.
    const double t = double(speed - a.speed) / (b.speed - a.speed);
    return a.hz * std::pow(b.hz / a.hz, t);
}

const std::array<double, 8> PitchModCents = {0, 5, 10, 20, 50, 100, 400, 700};
const std::array<double, 4> AmpModDb = {0, 23.9, 47.8, 95.6};

// Four rate steps double the speed and the remainder fills in between. Rate 48 adds half a step 37
// 287 times a second, about 1748 dB per second. Zero or less means no movement.
double DecayDbPerSecond(int chipRate) {
    if (chipRate <= 0)
        return 0.0;
    chipRate = std::min(chipRate, 63);
    // Each update adds (4 + rate mod 4) / 8 steps of 96/1024 dB on average, every
    // 2^(11 - rate / 4) envelope clocks.
    const int fraction =
        (chipRate < 4 || chipRate >= readings::PairedChipRate) ? 0 : (chipRate & 3);
    const double stepsPerUpdate = (4 + fraction) / 8.0;
    const double updatesPerSecond = EnvelopeClockHz / std::ldexp(1.0, 11 - chipRate / 4);
    return stepsPerUpdate * updatesPerSecond * (EnvelopeRangeDb / 1024.0);
}

// The top rates attack at once. Otherwise the time is a fixed share of a full decay: rate 48 takes
// about 3.9 ms. The zero test avoids a division by zero.
double AttackSeconds(int chipRate) {
    if (chipRate >= 62)
        return 0.0;
    const double rate = DecayDbPerSecond(chipRate);
    return rate == 0.0 ? 0.0 : AttackShare * EnvelopeRangeDb / rate;
}

}  // namespace fm::tables
