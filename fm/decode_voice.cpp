/*
 * Turns the sysex messages of a voice into VoiceParameters. DecodeVoice starts from the block
 * InitVoiceBlock builds, copies each message it recognises over that message's place, and decodes
 * the merged bytes, so an absent message leaves its parameters at their init values. The Messages
 * table serves both directions: PutFrames writes the frames from it and IdentifyMessage matches
 * against it. Parameter bytes other than the name are clamped before they are converted or used in
 * a lookup.
 */
#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "fm/readings.h"
#include "fm/tables.h"
#include "fm/voice_parameters.h"

namespace fm {

namespace {

constexpr std::uint8_t Sysex = 0xF0;
constexpr std::uint8_t EndOfSysex = 0xF7;
constexpr std::uint8_t Maker = 0x43;

// Where each message sits in the 208-byte block, and its identifier (none for message 4).
struct MessageLayout {
    std::size_t start;
    std::size_t length;
    // Must be exactly 10 characters, because PutFrames copies and IdentifyMessage compares 10
    // bytes.
    const char* id;
};
// The messages lie end to end: 0 + 38 = 38, 38 + 28 = 66, 66 + 41 = 107, and 107 + 101 = 208
// closes the block. The fixed byte positions used below depend on these starts.
constexpr std::array<MessageLayout, 4> Messages = {{
    {0, 38, "LM  8073AE"},
    {38, 28, "LM  8023AE"},
    {66, 41, "LM  8976AE"},
    {107, 101, nullptr},
}};

// Positions of the operator blocks in block order (op4, op2, op3, op1) and the operator index
// (0 = op1) each one belongs to.
constexpr std::size_t Msg4Operator = 113;
// Message 3 starts at 66 and has 6 header and 10 identifier bytes before its data, hence 82. Four
// blocks of 5 bytes end at 102, where the reverb rate is read.
constexpr std::size_t Msg3Operator = 82;
constexpr std::size_t Msg2FixedRangeMode = 58;
constexpr std::array<int, 4> BlockOperator = {3, 1, 2, 0};

// Lays out the headers, identifiers and end bytes of the four messages.
void PutFrames(std::uint8_t* b) {
    // Each count is the message length less 8, for example 38 - 8 = 30 = 0x1E and 101 - 8 = 93 =
    // 0x5D.
    static constexpr std::uint8_t Counts[4] = {0x1E, 0x14, 0x21, 0x5D};
    for (std::size_t m = 0; m < 4; ++m) {
        std::uint8_t* p = b + Messages[m].start;
        p[0] = Sysex;
        p[1] = Maker;
        p[2] = 0;
        p[3] = Messages[m].id ? 0x7E : 0x03;
        p[4] = 0;
        p[5] = Counts[m];
        if (Messages[m].id)
            std::memcpy(p + 6, Messages[m].id, 10);
        p[Messages[m].length - 1] = EndOfSysex;
    }
}

// Finds the message at data[0..length) by its header: its index 0-3, or -1.
int IdentifyMessage(const std::uint8_t* data, std::size_t length) {
    if (length < 6 || data[0] != Sysex || data[1] != Maker)
        return -1;
    for (int m = 0; m < 4; ++m) {
        const MessageLayout& layout = Messages[m];
        // Passing over a message cut short keeps the identifier comparison, and later
        // DecodeVoice's copy of the full layout length, inside the data.
        if (length < layout.length)
            continue;
        if (layout.id == nullptr ? data[3] == 0x03
                                 : data[3] == 0x7E && std::memcmp(data + 6, layout.id, 10) == 0)
            return m;
    }
    return -1;
}

int Clamp(int v, int lo, int hi) {
    return std::clamp(v, lo, hi);
}

}  // namespace

std::array<std::uint8_t, VoiceBlockLength> InitVoiceBlock() {
    std::array<std::uint8_t, VoiceBlockLength> b{};
    PutFrames(b.data());
    for (std::size_t k = 0; k < 4; ++k) {
        std::uint8_t* op = b.data() + Msg4Operator + 13 * k;
        op[0] = 31;                               // AR
        op[1] = 31;                               // D1R
        op[3] = 15;                               // RR
        op[4] = 15;                               // D1L
        op[10] = BlockOperator[k] == 0 ? 90 : 0;  // OUT: op1 only
        op[11] = 4;                               // CRS: ratio 1.00
        op[12] = 3;                               // DET: centre
    }
    // These 25 bytes must end at 189, just before the name. Transpose is stored with an offset, so
    // 24 decodes to 0 semitones.
    const std::uint8_t voice[] = {
        0,  0, 35, 0, 0,  0,  0, 2, 6, 0,  // 165-174 algorithm ... AMS
        24, 0, 4,  0, 0,  40, 1, 0, 0,     // 175-183 transpose ... chorus
        50, 0, 0,  0, 50, 0,               // 184-189 MW pitch ... BC EG bias
    };
    std::memcpy(b.data() + 165, voice, sizeof voice);
    b[56] = readings::InitAftertouchPitchBias;
    std::memcpy(b.data() + 190, "INIT VOICE", 10);
    const std::uint8_t pitchEg[] = {99, 99, 99, 50, 50, 50};
    std::memcpy(b.data() + 200, pitchEg, sizeof pitchEg);
    return b;
}

VoiceParameters DecodeVoice(const std::uint8_t* block, std::size_t length) {
    std::array<std::uint8_t, VoiceBlockLength> b = InitVoiceBlock();
    unsigned found = 0;
    // Messages may come in any order, and a repeated one overwrites the earlier copy. The loop
    // stops at the first bytes it does not recognise and ignores what follows them. A null block
    // gives the init voice with no message bits set.
    for (std::size_t at = 0; block != nullptr && at < length;) {
        const int m = IdentifyMessage(block + at, length - at);
        if (m < 0)
            break;
        std::memcpy(b.data() + Messages[m].start, block + at, Messages[m].length);
        // Bit m stands for index m in Messages, so a block holding just the last two gives 0b1100
        // = 12.
        found |= 1u << m;
        at += Messages[m].length;
    }

    VoiceParameters v{};
    v.messages = found;
    for (std::size_t k = 0; k < 4; ++k) {
        const std::uint8_t* p = b.data() + Msg4Operator + 13 * k;
        const std::uint8_t* q = b.data() + Msg3Operator + 5 * k;
        OperatorParameters& o = v.op[BlockOperator[k]];
        o.attackRate = Clamp(p[0], 0, 31);
        o.decay1Rate = Clamp(p[1], 0, 31);
        o.decay2Rate = Clamp(p[2], 0, 31);
        o.releaseRate = Clamp(p[3], 1, 15);
        const int d1l = Clamp(p[4], 0, 15);
        // Steps of 3 dB from 15 (0 dB) down to 1 (42 dB); 0 is a case of its own at 93 dB, not the
        // 45 dB the formula would give.
        o.decay1LevelDb = d1l == 0 ? 93.0 : 3.0 * (15 - d1l);
        o.levelScaling = Clamp(p[5], 0, 99);
        // The sign bits of all four operators share byte 62 and are looked up by block position k,
        // not by operator index.
        o.levelScalingNegative = (Clamp(b[62], 0, 15) & readings::LevelScalingSignBit(int(k))) != 0;
        o.rateScaling = Clamp(p[6], 0, 3);
        o.egBiasSensitivity = Clamp(p[7], 0, 7);
        o.amplitudeModulation = Clamp(p[8], 0, 1) != 0;
        const int kvs = Clamp(p[9], 0, 14);
        o.velocityMagnitude = readings::VelocitySensitivityMagnitude(kvs);
        o.velocityNegative = readings::VelocitySensitivityNegative(kvs);
        o.outputLevel = Clamp(p[10], 0, 99);
        o.totalLevel = tables::OutputLevelToTl(o.outputLevel);
        o.coarse = Clamp(p[11], 0, 63);
        o.detune = Clamp(p[12], 0, 6) - 3;

        o.fixedFrequency = Clamp(q[0], 0, 1) != 0;
        o.fixedRange = Clamp(q[1], 0, 7);
        o.fine = Clamp(q[2], 0, 15);
        o.waveform = Clamp(q[3], 0, 7);
        // Operator 1 has no EG shift on the instrument.
        o.egShift = BlockOperator[k] == 0 ? 0 : Clamp(q[4], 0, 3);
        o.fixedRangeLow = Clamp(b[Msg2FixedRangeMode + k], 0, 1) != 0;

        o.ratio = tables::Ratio(o.coarse, o.fine);
        // Each range step doubles the frequency, so range 3 multiplies the base by 8.
        const double highHz = readings::FixedBase(o.coarse, o.fine) * std::ldexp(1.0, o.fixedRange);
        o.fixedHz = o.fixedRangeLow ? readings::LowRangeHz(highHz, o.fixedRange) : highHz;
    }

    v.algorithm = Clamp(b[165], 0, 7);
    v.feedback = Clamp(b[166], 0, 7);
    // Each step doubles the feedback, from pi / 16 at 1 to 4 pi at 7. Zero needs its own case,
    // since the formula would still give pi / 32.
    v.feedbackRadians = v.feedback == 0 ? 0.0 : std::numbers::pi * std::ldexp(1.0, v.feedback - 5);
    v.lfoSpeed = Clamp(b[167], 0, 99);
    v.lfoDelay = Clamp(b[168], 0, 99);
    v.lfoDelaySeconds = readings::LfoDelaySeconds(v.lfoDelay);
    v.pitchModDepth = Clamp(b[169], 0, 99);
    v.ampModDepth = Clamp(b[170], 0, 99);
    v.lfoSync = Clamp(b[171], 0, 1) != 0;
    v.lfoWave = static_cast<LfoWave>(Clamp(b[172], 0, 3));
    // Needs lfoSpeed and lfoWave, so it must stay below both.
    v.lfoHz = tables::LfoHz(v.lfoSpeed, v.lfoWave == LfoWave::SampleAndHold);
    v.pitchModSensitivity = Clamp(b[173], 0, 7);
    v.vibratoCents = tables::PitchModCents[v.pitchModSensitivity];
    v.ampModSensitivity = Clamp(b[174], 0, 3);
    v.tremoloDb = tables::AmpModDb[v.ampModSensitivity];
    v.transposeSemitones = Clamp(b[175], 0, 48) - 24;
    v.mono = Clamp(b[176], 0, 1) != 0;
    v.pitchBendSemitones = Clamp(b[177], 0, 12);
    v.portamentoFingered = readings::PortamentoFingered(Clamp(b[178], 0, 1));
    v.portamentoTime = Clamp(b[179], 0, 99);
    v.portamentoSecondsPerOctave =
        v.portamentoTime == 0 ? 0.0 : readings::PortamentoSecondsPerOctave(v.portamentoTime);
    v.footVolume = Clamp(b[180], 0, 99);
    v.sustainEnabled = Clamp(b[181], 0, 1) != 0;
    v.chorus = Clamp(b[183], 0, 1) != 0;
    v.modWheelPitch = Clamp(b[184], 0, 99);
    v.modWheelAmp = Clamp(b[185], 0, 99);
    v.breathPitch = Clamp(b[186], 0, 99);
    v.breathAmp = Clamp(b[187], 0, 99);
    v.breathPitchBias = Clamp(b[188], 0, readings::PitchBiasMax);
    v.breathEgBias = Clamp(b[189], 0, 99);
    // A byte below 32 or above 127 becomes a space, so a zero byte cannot end the name early.
    for (std::size_t i = 0; i < 10; ++i)
        v.name[i] = b[190 + i] < 32 || b[190 + i] > 127 ? ' ' : static_cast<char>(b[190 + i]);
    v.name[10] = '\0';
    for (int i = 0; i < 3; ++i) {
        v.pitchEgRate[i] = Clamp(b[200 + i], 0, 99);
        v.pitchEgSemitones[i] = (Clamp(b[203 + i], 0, 99) - 50) * readings::PitchEgSemitonesPerStep;
        v.pitchEgSemitonesPerSecond[i] = readings::PitchEgSemitonesPerSecond(v.pitchEgRate[i]);
    }
    v.reverbRate = Clamp(b[102], 0, 7);
    v.footPitch = Clamp(b[103], 0, 99);
    v.footAmp = Clamp(b[104], 0, 99);
    v.aftertouchPitch = Clamp(b[54], 0, 99);
    v.aftertouchAmp = Clamp(b[55], 0, 99);
    v.aftertouchPitchBias = Clamp(b[56], 0, readings::PitchBiasMax);
    v.aftertouchEgBias = Clamp(b[57], 0, 99);
    return v;
}

}  // namespace fm
