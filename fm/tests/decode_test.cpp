// DecodeVoice: every position lands in its field of the right operator, partial blocks take
// the init voice for what they lack, and out-of-range bytes are clamped.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <numbers>
#include <vector>

#include "fm/voice_parameters.h"

namespace {

using fm::OperatorParameters;
using fm::VoiceParameters;

// Block order of the operator blocks: op4, op2, op3, op1 (operator index 3, 1, 2, 0).
constexpr int OperatorOfBlock[4] = {3, 1, 2, 0};

// A block whose every operator byte is distinct: field f of block k holds a value that
// names k (so a byte read from the wrong operator shows).
std::array<std::uint8_t, 208> HandMade() {
    // Starting from the init voice keeps the bytes around each message's data, by which the
    // messages are recognised. The checksums are not brought up to date, and the tests still
    // expect every message to be read.
    auto b = fm::InitVoiceBlock();
    for (int k = 0; k < 4; ++k) {
        // Message 4's operator blocks: 113 for op4, 126 for op2, 139 for op3 and 152 for op1,
        // ending right before the voice fields at 165.
        std::uint8_t* p = b.data() + 113 + 13 * k;
        p[0] = std::uint8_t(10 + k);   // AR
        p[1] = std::uint8_t(20 + k);   // D1R
        p[2] = std::uint8_t(5 + k);    // D2R
        p[3] = std::uint8_t(11 + k);   // RR
        // Counts down, because a higher D1L means less attenuation: the level is 3 dB * (15 -
        // D1L), so block 0's 12 reads as 9 dB and block 3's 9 as 18 dB.
        p[4] = std::uint8_t(12 - k);   // D1L
        p[5] = std::uint8_t(40 + k);   // LS
        p[6] = std::uint8_t(k);        // RS
        p[7] = std::uint8_t(4 + k);    // EBS
        p[8] = std::uint8_t(k % 2);    // AME
        // Values 2 to 5 stay below 8, where the negative velocity sensitivities begin, so the
        // magnitude is the byte itself.
        p[9] = std::uint8_t(2 + k);    // KVS
        p[10] = std::uint8_t(60 + k);  // OUT
        p[11] = std::uint8_t(8 + k);   // CRS
        // The byte is offset by 3: 1 to 4 decode to detune -2 to 1.
        p[12] = std::uint8_t(k + 1);   // DET
        // Message 3 holds five more bytes per operator in the same block order, from 82 to 101.
        std::uint8_t* q = b.data() + 82 + 5 * k;
        q[0] = std::uint8_t(k == 2);       // FIX
        q[1] = std::uint8_t(k + 3);        // FIXRG
        q[2] = std::uint8_t(k + 1);        // FINE
        q[3] = std::uint8_t(7 - k);        // OSW
        // Gives 1, 2, 3, 1. Block 3 gets a nonzero value as well, so that the test can tell that
        // operator 1's shift is ignored and not merely zero.
        q[4] = std::uint8_t(1 + k % 3);    // EGSFT
        b[58 + k] = std::uint8_t(k == 1);  // FIXRM
    }
    b[62] = 0b0010;  // LS sign: block 1 = op2
    // 25 bytes for positions 165 to 189, from algorithm to breath EG bias. Some are stored with an
    // offset, such as transpose, where 36 means 36 - 24 = 12 semitones up.
    const std::uint8_t voice[] = {5, 6,  70, 30, 41, 42, 1,  3,  7,  2,  36, 1, 12,
                                  1, 55, 61, 0,  0,  1,  71, 72, 73, 74, 75, 76};
    std::memcpy(b.data() + 165, voice, sizeof voice);
    std::memcpy(b.data() + 190, "HAND MADE ", 10);
    // Three rates, then three levels. Level 50 is the centre, so 40, 60 and 50 must decode to
    // below, above and exactly no pitch shift.
    const std::uint8_t pitchEg[] = {91, 92, 93, 40, 60, 50};
    std::memcpy(b.data() + 200, pitchEg, sizeof pitchEg);
    b[102] = 4;
    b[103] = 33;
    b[104] = 34;
    b[54] = 21;
    b[55] = 22;
    b[56] = 23;
    b[57] = 24;
    return b;
}

TEST(DecodeVoice, EveryOperatorFieldComesFromItsOwnBlock) {
    const auto b = HandMade();
    const VoiceParameters v = fm::DecodeVoice(b.data(), b.size());
    EXPECT_EQ(v.messages, 0b1111u);
    // Getters and expected values both go through double, so one table can hold integers, flags
    // and decibels. All of the values are small whole numbers, so comparing them exactly is sound.
    struct Field {
        const char* name;
        std::function<double(const OperatorParameters&)> get;
        std::function<double(int k)> expected;
    };
    const std::vector<Field> fields = {
        {"AR", [](auto& o) { return o.attackRate; }, [](int k) { return 10 + k; }},
        {"D1R", [](auto& o) { return o.decay1Rate; }, [](int k) { return 20 + k; }},
        {"D2R", [](auto& o) { return o.decay2Rate; }, [](int k) { return 5 + k; }},
        {"RR", [](auto& o) { return o.releaseRate; }, [](int k) { return 11 + k; }},
        {"D1L dB", [](auto& o) { return o.decay1LevelDb; }, [](int k) { return 3.0 * (3 + k); }},
        {"LS", [](auto& o) { return o.levelScaling; }, [](int k) { return 40 + k; }},
        {"LS sign", [](auto& o) { return o.levelScalingNegative; }, [](int k) { return k == 1; }},
        {"RS", [](auto& o) { return o.rateScaling; }, [](int k) { return k; }},
        {"EBS", [](auto& o) { return o.egBiasSensitivity; }, [](int k) { return 4 + k; }},
        {"AME", [](auto& o) { return o.amplitudeModulation; }, [](int k) { return k % 2; }},
        {"KVS", [](auto& o) { return o.velocityMagnitude; }, [](int k) { return 2 + k; }},
        {"OUT", [](auto& o) { return o.outputLevel; }, [](int k) { return 60 + k; }},
        {"TL", [](auto& o) { return o.totalLevel; }, [](int k) { return 39 - k; }},
        {"CRS", [](auto& o) { return o.coarse; }, [](int k) { return 8 + k; }},
        {"DET", [](auto& o) { return o.detune; }, [](int k) { return k - 2; }},
        {"FIX", [](auto& o) { return o.fixedFrequency; }, [](int k) { return k == 2; }},
        {"FIXRG", [](auto& o) { return o.fixedRange; }, [](int k) { return k + 3; }},
        {"FINE", [](auto& o) { return o.fine; }, [](int k) { return k + 1; }},
        {"OSW", [](auto& o) { return o.waveform; }, [](int k) { return 7 - k; }},
        // Operator 1 (block 3) has no EG shift.
        {"EGSFT", [](auto& o) { return o.egShift; }, [](int k) { return k == 3 ? 0 : 1 + k % 3; }},
        {"FIXRM", [](auto& o) { return o.fixedRangeLow; }, [](int k) { return k == 1; }},
    };
    // k counts blocks, while v.op is indexed by operator. For k = 0 the fields come from op[3],
    // operator 4, with OUT 60 and hence TL 99 - 60 = 39.
    for (int k = 0; k < 4; ++k)
        for (const Field& f : fields)
            EXPECT_EQ(f.get(v.op[OperatorOfBlock[k]]), f.expected(k))
                << f.name << " of block " << k << " (operator " << OperatorOfBlock[k] + 1 << ")";

    // Ratios and frequencies in their units: CRS 8 = 2.00, FINE adds 1/16 of the multiplier.
    EXPECT_NEAR(v.op[3].ratio, 2.0 + 1.0 / 16, 1e-9);  // block 0: CRS 8, FINE 1
    // Block 2 (op3) is fixed: CRS 10 -> base 16 * 2 + FINE 3 = 35 Hz, range 5 -> x32.
    EXPECT_DOUBLE_EQ(v.op[2].fixedHz, 35.0 * 32);

    EXPECT_EQ(v.algorithm, 5);
    EXPECT_EQ(v.feedback, 6);
    EXPECT_NEAR(v.feedbackRadians, 2 * std::numbers::pi, 1e-12);
    // The 180 below splits into 11 * 16 + 4: the upper four bits give the power of two, the lower
    // four are added to 16. The result is about 2.13 Hz.
    EXPECT_EQ(v.lfoSpeed, 70);
    // Sample and hold: R = expo(70) = 180, (16 + 4) * 2^11 chip LFO steps.
    EXPECT_NEAR(v.lfoHz, 3579545.0 / 64 * 20 * 2048 / std::ldexp(1.0, 30), 1e-9);
    EXPECT_EQ(v.lfoDelay, 30);
    EXPECT_EQ(v.pitchModDepth, 41);
    EXPECT_EQ(v.ampModDepth, 42);
    EXPECT_TRUE(v.lfoSync);
    EXPECT_EQ(v.lfoWave, fm::LfoWave::SampleAndHold);
    EXPECT_EQ(v.pitchModSensitivity, 7);
    // The peak at full depth for PMS 7. The depth of 41 is not multiplied in, and neither is the
    // amplitude depth of 42 in the tremolo's 47.8 dB.
    EXPECT_EQ(v.vibratoCents, 700);
    EXPECT_EQ(v.ampModSensitivity, 2);
    EXPECT_NEAR(v.tremoloDb, 47.8, 1e-9);
    EXPECT_EQ(v.transposeSemitones, 12);
    EXPECT_TRUE(v.mono);
    EXPECT_EQ(v.pitchBendSemitones, 12);
    EXPECT_TRUE(v.portamentoFingered);
    EXPECT_EQ(v.portamentoTime, 55);
    EXPECT_GT(v.portamentoSecondsPerOctave, 0);
    EXPECT_EQ(v.footVolume, 61);
    EXPECT_FALSE(v.sustainEnabled);
    EXPECT_TRUE(v.chorus);
    EXPECT_EQ(v.modWheelPitch, 71);
    EXPECT_EQ(v.modWheelAmp, 72);
    EXPECT_EQ(v.breathPitch, 73);
    EXPECT_EQ(v.breathAmp, 74);
    EXPECT_EQ(v.breathPitchBias, 75);
    EXPECT_EQ(v.breathEgBias, 76);
    EXPECT_STREQ(v.name.data(), "HAND MADE ");
    EXPECT_EQ(v.pitchEgRate[0], 91);
    EXPECT_EQ(v.pitchEgRate[2], 93);
    EXPECT_LT(v.pitchEgSemitones[0], 0);
    EXPECT_GT(v.pitchEgSemitones[1], 0);
    EXPECT_EQ(v.pitchEgSemitones[2], 0);
    EXPECT_EQ(v.reverbRate, 4);
    EXPECT_EQ(v.footPitch, 33);
    EXPECT_EQ(v.footAmp, 34);
    EXPECT_EQ(v.aftertouchPitch, 21);
    EXPECT_EQ(v.aftertouchAmp, 22);
    EXPECT_EQ(v.aftertouchPitchBias, 23);
    EXPECT_EQ(v.aftertouchEgBias, 24);
}

TEST(DecodeVoice, PartialBlocksTakeTheInitVoiceForWhatTheyLack) {
    const auto b = HandMade();
    // The temporary block lives until the end of this statement, long enough for the call that
    // reads through its pointer.
    const auto init = fm::DecodeVoice(fm::InitVoiceBlock().data(), 208);
    // Message 4 alone: operators from the block, message 3 fields from the init voice.
    const VoiceParameters four = fm::DecodeVoice(b.data() + 107, 101);
    EXPECT_EQ(four.messages, 0b1000u);
    EXPECT_EQ(four.op[0].outputLevel, 63);
    EXPECT_EQ(four.algorithm, 5);
    // HandMade gives all four operators a nonzero waveform, EG shift and FINE, so zeros here can
    // only come from the init voice.
    for (int i = 0; i < 4; ++i) {
        EXPECT_FALSE(four.op[i].fixedFrequency);
        EXPECT_EQ(four.op[i].waveform, 0);
        EXPECT_EQ(four.op[i].egShift, 0);
        EXPECT_EQ(four.op[i].fine, 0);
        EXPECT_FALSE(four.op[i].levelScalingNegative);
    }
    EXPECT_EQ(four.reverbRate, 0);
    // Messages 3 and 4: message 3 from the block, message 2 from the init voice.
    const VoiceParameters three = fm::DecodeVoice(b.data() + 66, 142);
    // 142 bytes from 66 on are message 3's 41 and message 4's 101. Bit i of the mask stands for
    // message i + 1.
    EXPECT_EQ(three.messages, 0b1100u);
    EXPECT_EQ(three.op[0].waveform, 4);
    EXPECT_EQ(three.reverbRate, 4);
    EXPECT_FALSE(three.op[1].fixedRangeLow);
    EXPECT_EQ(three.aftertouchPitch, init.aftertouchPitch);
    // Nothing recognisable: the init voice.
    const std::uint8_t junk[3] = {1, 2, 3};
    const VoiceParameters none = fm::DecodeVoice(junk, 3);
    EXPECT_EQ(none.messages, 0u);
    EXPECT_EQ(none.op[0].outputLevel, 90);
    EXPECT_EQ(none.op[1].outputLevel, 0);
    EXPECT_EQ(none.op[0].attackRate, 31);
    EXPECT_EQ(none.pitchModSensitivity, 6);
    EXPECT_EQ(none.lfoWave, fm::LfoWave::Triangle);
    EXPECT_EQ(none.pitchBendSemitones, 4);
    EXPECT_TRUE(none.sustainEnabled);
    EXPECT_STREQ(none.name.data(), "INIT VOICE");
    // A truncated message 4 is not read past its end.
    const VoiceParameters cut = fm::DecodeVoice(b.data() + 107, 100);
    // Only the last byte is missing, yet the whole message is dropped: it is either complete or
    // not used at all.
    EXPECT_EQ(cut.messages, 0u);
}

TEST(DecodeVoice, ClampsEveryOutOfRangeValue) {
    auto b = fm::InitVoiceBlock();
    for (int k = 0; k < 4; ++k) {
        // 0x7F is the largest 7-bit value and above every field's range. Only data bytes are
        // filled, because the messages must still be recognised for the clamping to be reached.
        std::fill_n(b.data() + 113 + 13 * k, 13, std::uint8_t(0x7F));
        std::fill_n(b.data() + 82 + 5 * k, 5, std::uint8_t(0x7F));
        b[58 + k] = 0x7F;
    }
    std::fill(b.begin() + 165, b.begin() + 190, std::uint8_t(0x7F));
    std::fill(b.begin() + 200, b.begin() + 206, std::uint8_t(0x7F));
    b[102] = b[103] = b[104] = b[62] = 0x7F;
    const VoiceParameters v = fm::DecodeVoice(b.data(), b.size());
    for (const OperatorParameters& o : v.op) {
        EXPECT_EQ(o.attackRate, 31);
        EXPECT_EQ(o.releaseRate, 15);
        // D1L clamps to 15, its top, which is 3 * (15 - 15) = 0 dB of attenuation. Likewise OUT
        // clamps to 99, giving TL 0, and DET to 6, giving detune 3.
        EXPECT_EQ(o.decay1LevelDb, 0);
        EXPECT_EQ(o.levelScaling, 99);
        EXPECT_EQ(o.rateScaling, 3);
        EXPECT_EQ(o.velocityMagnitude, 6);  // 14: sign and magnitude 6
        EXPECT_TRUE(o.velocityNegative);
        EXPECT_EQ(o.totalLevel, 0);
        EXPECT_EQ(o.coarse, 63);
        EXPECT_EQ(o.detune, 3);
        EXPECT_EQ(o.fixedRange, 7);
        EXPECT_EQ(o.fine, 15);
        EXPECT_EQ(o.waveform, 7);
        // CRS 63 is multiplier 15 with the last coarse detune, +950 cents or a factor of about
        // 1.731. FINE 15 adds 15/16 before that factor applies, which makes about 27.59.
        EXPECT_NEAR(o.ratio, (15 + 15 / 16.0) * 1.7310731220122860, 1e-9);
        EXPECT_TRUE(std::isfinite(o.fixedHz));
    }
    EXPECT_EQ(v.algorithm, 7);
    EXPECT_EQ(v.feedback, 7);
    EXPECT_EQ(v.lfoSpeed, 99);
    EXPECT_EQ(int(v.lfoWave), 3);
    EXPECT_EQ(v.ampModSensitivity, 3);
    // The byte clamps to 48, and 48 - 24 gives 24.
    EXPECT_EQ(v.transposeSemitones, 24);
    EXPECT_EQ(v.pitchBendSemitones, 12);
    EXPECT_EQ(v.breathPitchBias, 100);
    EXPECT_EQ(v.pitchEgRate[1], 99);
    EXPECT_EQ(v.reverbRate, 7);

    // Zero where the range starts above it: RR 0 reads as 1.
    b[113 + 3] = 0;
    EXPECT_EQ(fm::DecodeVoice(b.data(), b.size()).op[3].releaseRate, 1);
    // FINE 8-15 below ratio 1 alias to 0-7.
    b[113 + 11] = 0;  // op4 CRS 0 (0.5)
    // Nine reads as 9 - 8 = 1, so the ratio is 0.5 + 1/16 = 0.5625. This byte belongs to block 0,
    // operator 4, as does the CRS byte above.
    b[82 + 2] = 9;    // FINE 9
    EXPECT_NEAR(fm::DecodeVoice(b.data(), b.size()).op[3].ratio, 0.5 + 1 / 16.0, 1e-12);
}

}  // namespace
