#pragma once
// A voice block decoded into named parameters, each with its unit. Hold this against the
// block's byte map:
//
//   message 4 (positions 107-207), data 113-205
//     113 + 13k + 0..12  operator block k (k = 0, 1, 2, 3 is op4, op2, op3, op1):
//                        AR D1R D2R RR D1L LS RS EBS AME KVS OUT CRS DET
//     165 algorithm  166 feedback  167 LFO speed  168 LFO delay  169 PMD  170 AMD
//     171 LFO sync  172 LFO wave  173 PMS  174 AMS  175 transpose  176 poly/mono
//     177 pitch-bend range  178 portamento mode  179 portamento time  180 FC volume
//     181 sustain  182 portamento switch  183 chorus  184/185 MW pitch/amp
//     186/187 BC pitch/amp  188 BC pitch bias  189 BC EG bias  190-199 name
//     200-205 pitch EG R1 R2 R3 L1 L2 L3
//   message 3 (66-106), data 82-104
//     82 + 5k + 0..4     operator block k: FIX FIXRG FINE OSW EGSFT
//     102 reverb rate  103/104 FC pitch/amp
//   message 2 (38-65), data 54-63
//     54/55 AT pitch/amp  56 AT pitch bias  57 AT EG bias  58 + k FIXRM  62 LS sign bits
//   message 1 (0-37), data 16-35: the effects processor, not decoded (the engine has none)
//
// A block may hold message 4 alone, or messages 3 and 4, or all four; what is missing takes
// the instrument's init-voice values. Every value is clamped into its range first.

#include <array>
#include <cstddef>
#include <cstdint>

namespace fm {

enum class LfoWave { SawUp = 0, Square = 1, Triangle = 2, SampleAndHold = 3 };

struct OperatorParameters {
    // Envelope. Rates are the panel values; the engine's chip rate is 2 * value + key scaling
    // for attack and decays, 4 * release + 2 + key scaling for release.
    int attackRate;        // AR 0-31; 0 = the envelope never rises (the operator is silent)
    int decay1Rate;        // D1R 0-31; 0 = no decay
    int decay2Rate;        // D2R 0-31; 0 = hold at decay1LevelDb
    int releaseRate;       // RR 1-15; 15 = fastest
    double decay1LevelDb;  // attenuation where decay 1 ends, dB: D1L 15 -> 0, 14 -> 3 ... 0 -> 93
    int rateScaling;       // RS 0-3: key code >> (3 - RS) added to every chip rate
    int egShift;           // 0-3: the envelope's swing is 96, 48, 24 or 12 dB (op1: always 0)

    // Level. TL units are 0.75 dB each.
    int outputLevel;            // OUT 0-99 as on the panel
    int totalLevel;             // TL 0-127 from OUT: 0 = 0 dB, 127 = silent
    int levelScaling;           // LS 0-99: extra TL rising with the key
    bool levelScalingNegative;  // the level rises with the key instead (sign bit, message 2)
    int velocityMagnitude;      // KVS 0-7: how much a soft note attenuates
    bool velocityNegative;      // the sign of KVS (variant D)
    bool amplitudeModulation;   // AME: the LFO's AM applies to this operator
    int egBiasSensitivity;      // EBS 0-7: how much the breath and aftertouch EG biases attenuate

    // Frequency.
    bool fixedFrequency;  // FIX: fixedHz instead of note frequency * ratio
    double ratio;         // frequency / note frequency (ratio mode), 0.5-27.57
    double fixedHz;       // frequency in fixed mode, Hz (HI: 8-32640, LO: sub-audio)
    int detune;           // DET -3..+3 steps (key-dependent, a few cents at most)
    int coarse;           // CRS 0-63, fine FINE 0-15, fixed range FIXRG 0-7 as stored
    int fine;             //
    int fixedRange;       //
    bool fixedRangeLow;   // FIXRM: the sub-audio LO ranges (variant D)
    int waveform;         // 0-7 = W1-W8
};

struct VoiceParameters {
    // Operators in panel numbering: op[0] is operator 1 (always a carrier) ... op[3] is
    // operator 4 (the one with feedback).
    std::array<OperatorParameters, 4> op;

    int algorithm;           // 0-7 = algorithms 1-8
    int feedback;            // 0-7
    double feedbackRadians;  // op4's peak self-modulation: 0, pi/16 ... 4 pi

    int lfoSpeed;            // 0-99 as on the panel
    double lfoHz;            // LFO rate, Hz (0.001-52.9; sample and hold by its own curve)
    int lfoDelay;            // 0-99
    double lfoDelaySeconds;  // time until the basic PMD/AMD has faded in, s
    int pitchModDepth;       // PMD 0-99
    int ampModDepth;         // AMD 0-99
    bool lfoSync;            // restart the LFO at each key-on
    LfoWave lfoWave;
    int pitchModSensitivity;  // PMS 0-7
    double vibratoCents;      // peak pitch deviation at full depth, cents (0 ... 700)
    int ampModSensitivity;    // AMS 0-3
    double tremoloDb;         // peak attenuation at full depth, dB (0, 23.9, 47.8, 95.6)

    int transposeSemitones;             // -24..+24 (stored 0-48, 24 = none)
    bool mono;                          // one note at a time
    int pitchBendSemitones;             // 0-12: full bend
    bool portamentoFingered;            // mode 1: glide only between overlapping notes
    int portamentoTime;                 // 0-99; 0 = off
    double portamentoSecondsPerOctave;  // 0 when off
    bool sustainEnabled;                // the sustain pedal holds notes
    bool chorus;                        // a keyboard variant's chorus switch

    // Controller depths 0-99 (pitch and amplitude: added to PMD and AMD; EG bias: attenuation
    // through each operator's EBS; FC volume: the foot pedal on the carriers' level). The pitch
    // biases are 0-100, 50 = none: a pitch offset that grows with the controller.
    int footVolume, footPitch, footAmp;
    int modWheelPitch, modWheelAmp;
    int breathPitch, breathAmp, breathPitchBias, breathEgBias;
    int aftertouchPitch, aftertouchAmp, aftertouchPitchBias, aftertouchEgBias;

    // Pitch EG: at key-on the pitch starts at level 3, moves to level 1 at rate 1, then to
    // level 2 at rate 2 and holds; at key-off it goes back to level 3 at rate 3.
    std::array<int, 3> pitchEgRate;          // 0-99
    std::array<double, 3> pitchEgSemitones;  // levels 0-99 as offsets, semitones (50 = 0)
    std::array<double, 3> pitchEgSemitonesPerSecond;

    int reverbRate;             // REV 0-7: a slower release tail below -18 dB; 0 = off
    std::array<char, 11> name;  // ten characters, trailing spaces kept, then a NUL
    unsigned messages;          // which messages the block held: bit 0 = message 1 ... bit 3 = 4
};

constexpr std::size_t VoiceBlockLength = 208;

// Decodes a voice: the full 208-byte block, or message 4 alone (101 bytes), or messages 3
// and 4 (142 bytes), or any sequence of these messages (each found by its header). Bytes
// that are not a known message end the decoding; missing messages give the init voice.
// Checksums are not checked: bred voices carry 0 there.
VoiceParameters DecodeVoice(const std::uint8_t* block, std::size_t length);

// The instrument's init voice as a 208-byte block (op1 at OUT 90, the others silent).
std::array<std::uint8_t, VoiceBlockLength> InitVoiceBlock();

}  // namespace fm
