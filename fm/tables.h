#pragma once
// The instrument's lookup tables, as our voice-data reference gives them.

#include <array>
#include <cstdint>

namespace fm::tables {

constexpr double DbPerTl = 0.75;  // one TL step
constexpr int SilentTl = 127;

// OUT 0-19 -> TL; from 20 on TL = 99 - OUT.
int OutputLevelToTl(int out);

// Coarse 0-63 -> (chip multiplier 0-15, coarse detune 0-3), in the order of the instrument's
// ratio display. Multiplier 0 means 0.5.
struct CoarseStep {
    std::uint8_t multiplier;
    std::uint8_t coarseDetune;
};
extern const std::array<CoarseStep, 64> Coarse;
extern const std::array<double, 4> CoarseDetuneFactor;  // 1, +600, +781, +950 cents

// Frequency / note frequency for CRS 0-63 and FINE 0-15 (FINE 8-15 with the multiplier 0.5 as
// readings.h reads them).
double Ratio(int coarse, int fine);

// Detune in units of 0.05334 Hz (before the ratio), by 5-bit key code and step 1-3.
constexpr double DetuneUnitHz = 0.05334;
int DetuneUnits(int keyCode, int steps);

// Key code 0-31 (octave * 4 + quarter of the octave) and chip note number 0-126 (octave * 16 +
// note code) of a MIDI note; notes 13-108 map onto the chip's eight octaves, others clamp.
int KeyCode(int midiNote);
int ChipNote(int midiNote);

// expo(v) = (v * 165) >> 6, at most 255: a 0-99 parameter on a 0-255 scale.
constexpr int Expo(int v) {
    return (v * 165) >> 6 > 255 ? 255 : (v * 165) >> 6;
}

// Level-scaling curve K[0..28] by (chip note - 14) / 4, and the extra TL it gives.
extern const std::array<int, 29> LevelScalingCurve;
int LevelScalingTl(int levelScaling, int midiNote);

// Velocity curve V[0..127]: 254 at velocity 0 down to 0 at 127.
extern const std::array<int, 128> VelocityCurve;

// Carrier level compensation of each algorithm, TL units (added to carriers only).
extern const std::array<int, 8> CarrierCompensationTl;
// Carrier mask of each algorithm: bit i = operator i + 1 is sent to the output.
extern const std::array<std::uint8_t, 8> Carriers;

// LFO speed 0-99 -> Hz for saw, square and triangle; sample and hold by its own register.
double LfoHz(int speed, bool sampleAndHold);

// PMS 0-7 -> peak cents at full depth; AMS 0-3 -> peak dB at full depth.
extern const std::array<double, 8> PitchModCents;
extern const std::array<double, 4> AmpModDb;

// Envelope timing: chip rate 1-63 -> dB per second of a decay or release (0 is frozen), and
// the attack's time from silence to peak.
constexpr double EnvelopeRangeDb = 96.0;
double DecayDbPerSecond(int chipRate);
double AttackSeconds(int chipRate);

}  // namespace fm::tables
