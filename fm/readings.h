#pragma once
// Readings of the instrument that nobody has measured yet. Our voice-data reference marks
// each of these facts as unverified; this file holds the reading the engine uses for every
// one of them, so that a later measurement changes one line here and nothing else.
// Everything else in fm/ follows facts that the reference gives as established.

#include <cmath>

namespace fm::readings {

// Key velocity sensitivity, block offset 9 (our range 0-14): bit 3 is the sign and bits 0-2
// the magnitude, as a hardware-tested editor reads it (8 = -0 ... 14 = -6). The converter's
// reading (8-14 = -7 ... -1) is the other candidate.
constexpr int VelocitySensitivityMagnitude(int kvs) {
    return kvs & 7;
}
constexpr bool VelocitySensitivityNegative(int kvs) {
    return (kvs & 8) != 0;
}

// Velocity curve combination: the firmware notes' prose and pseudocode disagree. We take the
// pseudocode's velocity term without its constant: extra TL = (32 * KVS * V[velocity]) >> 8,
// so KVS 0 is no effect and full velocity is full level. A negative sensitivity reads the
// curve backwards (V[127 - velocity]): soft notes are the loud ones.
constexpr int VelocityExtraTl(int magnitude, bool negative, int velocity, const int* curve) {
    return (32 * magnitude * curve[negative ? 127 - velocity : velocity]) >> 8;
}

// Level-scaling sign byte (message 2, position 62): bit 0 = op4, bit 1 = op2, bit 2 = op3,
// bit 3 = op1 (the converter's order, which is also the block order). A negative level
// scaling subtracts its TL instead of adding it: the level rises up the keyboard.
constexpr int LevelScalingSignBit(int blockIndex) {
    return 1 << blockIndex;
}

// Fixed mode with CRS < 4: the base is 8 + (FINE AND 7), as the chip model ORs 8 into FINE
// (FINE 8-15 alias to 0-7), not 8 + FINE as one editor displays it. The low two CRS bits do
// not shift a fixed frequency.
constexpr int FixedBase(int coarse, int fine) {
    return (coarse >> 2) == 0 ? 8 + (fine & 7) : 16 * (coarse >> 2) + fine;
}

// Fixed range mode LO (variant D): no formula is known, only the tops of the eight ranges
// (about 1, 2, 4, 7, 14, 25, 50, 100 Hz). We scale the HI frequency so that the top of each
// range (255 * 2^range Hz in HI) lands on that value.
constexpr double LowRangeTopHz[8] = {1.0, 2.0, 4.0, 7.0, 14.0, 25.0, 50.0, 100.0};
inline double LowRangeHz(double highHz, int range) {
    return highHz * LowRangeTopHz[range] / (255.0 * std::ldexp(1.0, range));
}

// Ratio mode with CRS 0-3 (multiplier 0.5): only FINE 0-7 exist. FINE 8-15 alias to 0-7, as
// in the chip model; a tested editor clamps them to 7 instead.
constexpr int HalfMultiplierFine(int fine) {
    return fine & 7;
}

// Fixed-frequency operators ignore every pitch change of the note (bend, vibrato, pitch EG,
// portamento, transpose): their frequency is the fixed one.

// Envelope rates at chip rate 48 and above: the model's table pairs them (value 25 as fast as
// 24, 31 as 30), so the odd-rate speed-up applies only below chip rate 48.
constexpr int PairedChipRate = 48;

// EG shift: the shifted operator still falls silent once its unshifted envelope passes
// about 84 dB, as in the chip model.
constexpr double ShiftedSilenceDb = 84.0;

// LFO sample and hold: the firmware writes R = expo(speed) for it; we take the chip rate for
// that R as the rate at which a new random value is drawn.

// LFO for amplitude: the reference gives the AM depth in dB but not how the wave drives it. We
// use the pitch wave (-1 ... 1) moved to 0 ... 1, so that the AM only ever attenuates: 0 at the
// wave's bottom, the full depth at its top.
constexpr float LfoAmplitude(float pitchWave) {
    return (pitchWave + 1) * 0.5f;
}

// Mono voices: nothing is said about how they play. We play legato: a key pressed while
// another is held moves the pitch without restarting the envelopes, as mono synthesizers of
// this family commonly do; restarting them on every key is the other reading.
constexpr bool MonoLegato = true;

// Keys outside 13-108, which the firmware's key map does not cover: their key code (rate and
// level scaling, detune) is that of the nearest end of the map, their pitch stays the key's
// own.

// AM depth: the firmware passes the summed depth through a curve we do not have; we take it
// as linear, full AMD (and AMS) giving the full AMS range in dB.

// LFO delay: no formula is known. The basic PMD/AMD waits a quarter of the delay time, then
// fades in linearly over the rest; the delay time grows with the square of the value, 99
// giving 5 s.
inline double LfoDelaySeconds(int delay) {
    return 5.0 * (delay / 99.0) * (delay / 99.0);
}
constexpr double LfoDelayHoldShare = 0.25;

// Pitch EG: level 50 is no offset; each step away from 50 is 0.96 semitone (0 and 99 are
// about four octaves down and up). A rate moves the pitch at 2^(rate / 8) semitones per
// second: 99 crosses eight octaves in about 18 ms, 0 takes over a minute and a half.
constexpr double PitchEgSemitonesPerStep = 0.96;
inline double PitchEgSemitonesPerSecond(int rate) {
    return 1.0 * std::exp2(rate / 8.0);
}

// Portamento time 1-99: seconds for a glide of one octave, 4 s at 99, halving every 10 steps.
// Mode 0 is full time (every note glides from the previous one), 1 is fingered (only a note
// played while another is held glides).
inline double PortamentoSecondsPerOctave(int time) {
    return 4.0 * std::exp2((time - 99) / 10.0);
}
constexpr bool PortamentoFingered(int mode) {
    return mode == 1;
}

// Sustain pedal: honoured only when the voice's sustain (foot-switch enable) bit is 1.

// Waveforms W2, W4, W6 and W8: the curvature of their "squared sine" is inferred from the
// instrument's diagrams. We take sign(sin) * sin^2 (the chip's log-sine lookup with its
// attenuation doubled); any other power of |sin| (a narrower or wider peak) is the open
// alternative. `s` is the sine at the point.
inline double SquaredSine(double s) {
    return s < 0 ? -s * s : s * s;
}

// Breath-controller and aftertouch pitch bias (positions 188 and 56): 0-100 with 50 = no bias
// (-50 ... +50), as a converter and a secondary reference read them; the hardware-tested editors
// stop at 99. Values above PitchBiasMax are clamped to it.
constexpr int PitchBiasMax = 100;
constexpr int NoPitchBias = 50;

// The init voice's aftertouch pitch bias: the init-voice list gives the breath pitch bias
// (50) but nothing for aftertouch. We take 50 as well (no bias); 0, the value of the other
// aftertouch bytes, would bend every note down as soon as the keys are pressed harder.
constexpr int InitAftertouchPitchBias = NoPitchBias;

// Pitch bias: no formula is known. The offset grows with the controller (0 at 0, full at 127)
// and with the bias's distance from 50; +50 at full controller is +12 semitones, -50 is -12.
inline double PitchBiasSemitones(int bias, int controller) {
    return 12.0 * (bias - NoPitchBias) / 50.0 * (controller / 127.0);
}

// EG bias: "controller amount x EBS -> extra attenuation", formula unknown. We read it as the
// reference's summary does: the attenuation grows with the controller, so at rest (0) it has
// no effect. The breath and aftertouch amounts are controller terms as for the LFO depths,
// (expo(bias) * value * 2) >> 8, summed and capped at 255; an operator's extra attenuation is
// that sum * EBS / 14 TL units (EBS 7 at full bias and controller: 127 TL, silent). The other
// reading (as on six-operator instruments: at rest the bias attenuates fully and the controller
// takes it back) would silence bred voices that carry a bias when no controller is used.
constexpr int EgBiasSumMax = 255;
constexpr double EgBiasTl(int sum, int sensitivity) {
    return sum * sensitivity / 14.0;
}

// Foot-controller volume: no formula is known. We read it as a master volume on the carriers:
// extra TL = (expo(FC volume) * (127 - pedal)) >> 8, so a pedal fully open (127) is full
// volume and fully closed at depth 99 is silent (126 TL); depth 0 ignores the pedal.
constexpr int FootVolumeTl(int expoDepth, int pedal) {
    return (expoDepth * (127 - pedal)) >> 8;
}

// Controllers before their first message: breath and aftertouch at 0 (nothing blown or
// pressed). The foot controller is read as no pedal plugged in, as on a keyboard with an empty
// pedal jack: full volume (FootVolumeWithoutPedal) and no foot pitch or amplitude modulation
// (FootModulationWithoutPedal). Reading it as a pedal at 0 would make every voice with an FC
// volume (the init voice has 40) quieter until a pedal moves. Reset all controllers returns
// the foot controller to this state.
constexpr int FootVolumeWithoutPedal = 127;
constexpr int FootModulationWithoutPedal = 0;

// Chorus switch: the keyboard variant's chorus is not described. Ours delays the signal by
// 10 ms, swept by +-3 ms at 0.6 Hz in opposite directions for left and right, and mixes each
// with the dry signal in equal parts.
constexpr double ChorusDelaySeconds = 0.010;
constexpr double ChorusSweepSeconds = 0.003;
constexpr double ChorusHz = 0.6;

}  // namespace fm::readings
