#include "sysex/packed_voice.h"

#include <array>
#include <cstring>

#include "genetics/chromosome.h"
#include "genetics/voice.h"

namespace {

constexpr std::uint8_t BreathPitchBias = 188;
constexpr std::uint8_t BreathPitchBiasMax = 99;
constexpr std::uint8_t Op1EgShift = 101;  // Q+4 of block 3 (op1)
constexpr std::uint8_t LevelScalingSigns = 62;

// P = 113 + 13k, Q = 82 + 5k.
constexpr std::uint8_t P(int k, int offset) {
    return static_cast<std::uint8_t>(113 + 13 * k + offset);
}
constexpr std::uint8_t Q(int k, int offset) {
    return static_cast<std::uint8_t>(82 + 5 * k + offset);
}

// clang-format off
constexpr std::array<PackedField, 14> OperatorFields(int k) {
    const auto b = static_cast<std::uint8_t>(10 * k);
    return {{
    //   packed byte     shift width  block position   block shift
        {b,                  0, 5, P(k, 0),          0},  // AR
        {std::uint8_t(b + 1), 0, 5, P(k, 1),         0},  // D1R
        {std::uint8_t(b + 2), 0, 5, P(k, 2),         0},  // D2R
        {std::uint8_t(b + 3), 0, 4, P(k, 3),         0},  // RR
        {std::uint8_t(b + 4), 0, 4, P(k, 4),         0},  // D1L
        {std::uint8_t(b + 5), 0, 7, P(k, 5),         0},  // LS
        {std::uint8_t(b + 6), 0, 3, P(k, 9),         0},  // KVS magnitude
        {std::uint8_t(b + 6), 3, 3, P(k, 7),         0},  // EBS
        {std::uint8_t(b + 6), 6, 1, P(k, 8),         0},  // AME
        {std::uint8_t(b + 7), 0, 7, P(k, 10),        0},  // OUT
        {std::uint8_t(b + 8), 0, 6, P(k, 11),        0},  // CRS
        {std::uint8_t(b + 9), 0, 3, P(k, 12),        0},  // DET
        {std::uint8_t(b + 9), 3, 2, P(k, 6),         0},  // RS
        {std::uint8_t(b + 9), 5, 1, P(k, 9),         3},  // KVS sign
    }};
}

constexpr std::array<PackedField, 6> FrequencyFields(int k) {
    const auto b = static_cast<std::uint8_t>(73 + 2 * k);
    return {{
        {b,                  0, 3, Q(k, 1),          0},  // FIXRG
        {b,                  3, 1, Q(k, 0),          0},  // FIX
        {b,                  4, 2, Q(k, 4),          0},  // EG shift
        {b,                  6, 1, std::uint8_t(58 + k), 0},  // FIXRM
        {std::uint8_t(b + 1), 0, 4, Q(k, 2),         0},  // FINE
        {std::uint8_t(b + 1), 4, 3, Q(k, 3),         0},  // waveform
    }};
}

constexpr std::array<PackedField, 55> VoiceFields{{
    {40, 0, 3, 165, 0},  // algorithm
    {40, 3, 3, 166, 0},  // feedback
    {40, 6, 1, 171, 0},  // LFO sync
    {41, 0, 7, 167, 0},  // LFO speed
    {42, 0, 7, 168, 0},  // LFO delay
    {43, 0, 7, 169, 0},  // PMD
    {44, 0, 7, 170, 0},  // AMD
    {45, 0, 2, 172, 0},  // LFO wave
    {45, 2, 2, 174, 0},  // AMS
    {45, 4, 3, 173, 0},  // PMS
    {46, 0, 6, 175, 0},  // transpose
    {47, 0, 4, 177, 0},  // pitch-bend range
    {48, 0, 1, 178, 0},  // portamento mode
    {48, 1, 1, 182, 0},  // portamento foot switch
    {48, 2, 1, 181, 0},  // sustain foot switch
    {48, 3, 1, 176, 0},  // poly/mono
    {48, 4, 1, 183, 0},  // chorus
    {49, 0, 7, 179, 0},  // portamento time
    {50, 0, 7, 180, 0},  // FC volume
    {51, 0, 7, 184, 0},  // MW pitch
    {52, 0, 7, 185, 0},  // MW amplitude
    {53, 0, 7, 186, 0},  // BC pitch
    {54, 0, 7, 187, 0},  // BC amplitude
    {55, 0, 7, 188, 0},  // BC pitch bias
    {56, 0, 7, 189, 0},  // BC EG bias
    {57, 0, 7, 190, 0},  // name
    {58, 0, 7, 191, 0},
    {59, 0, 7, 192, 0},
    {60, 0, 7, 193, 0},
    {61, 0, 7, 194, 0},
    {62, 0, 7, 195, 0},
    {63, 0, 7, 196, 0},
    {64, 0, 7, 197, 0},
    {65, 0, 7, 198, 0},
    {66, 0, 7, 199, 0},
    {67, 0, 7, 200, 0},  // PEG rate 1
    {68, 0, 7, 201, 0},  // PEG rate 2
    {69, 0, 7, 202, 0},  // PEG rate 3
    {70, 0, 7, 203, 0},  // PEG level 1
    {71, 0, 7, 204, 0},  // PEG level 2
    {72, 0, 7, 205, 0},  // PEG level 3
    {81, 0, 3, 102, 0},  // reverb rate
    {82, 0, 7, 103, 0},  // FC pitch
    {83, 0, 7, 104, 0},  // FC amplitude
    {84, 0, 7,  54, 0},  // AT pitch
    {85, 0, 7,  55, 0},  // AT amplitude
    {86, 0, 7,  56, 0},  // AT pitch bias
    {87, 0, 7,  57, 0},  // AT EG bias
    {94, 0, 7,  16, 0},  // effect select
    {95, 0, 7,  17, 0},  // effect balance
    {96, 0, 7,  18, 0},  // effect output level
    {97, 0, 7,  19, 0},  // stereo mix
    {98, 0, 7,  20, 0},  // effect parameter 1
    {99, 0, 7,  21, 0},  // effect parameter 2
    {100, 0, 7, 22, 0},  // effect parameter 3
}};
// clang-format on

// The operator fields and the level-scaling sign bits (b6 of 10k+9 <- bit k of 62), then the
// voice-wide fields: the whole table in one array.
constexpr std::size_t FieldCount = 4 * (14 + 1 + 6) + VoiceFields.size();

constexpr std::array<PackedField, FieldCount> MakeTable() {
    std::array<PackedField, FieldCount> table{};
    std::size_t n = 0;
    for (int k = 0; k < 4; ++k) {
        for (const PackedField& field : OperatorFields(k))
            table[n++] = field;
        table[n++] = {static_cast<std::uint8_t>(10 * k + 9), 6, 1, LevelScalingSigns,
                      static_cast<std::uint8_t>(k)};
    }
    for (int k = 0; k < 4; ++k)
        for (const PackedField& field : FrequencyFields(k))
            table[n++] = field;
    for (const PackedField& field : VoiceFields)
        table[n++] = field;
    return table;
}

constexpr std::array<PackedField, FieldCount> Fields = MakeTable();

// The gene of every position, for the ranges.
struct Range {
    std::uint8_t min, max;
};
const std::array<Range, 208>& GeneRanges() {
    static const std::array<Range, 208> ranges = [] {
        std::array<Range, 208> r{};
        for (const GeneRecord* g = GeneTable(); g->byteIndex != GeneRecord::EndOfTable; ++g)
            r[g->byteIndex] = {static_cast<std::uint8_t>(g->minValue),
                               static_cast<std::uint8_t>(g->maxValue)};
        return r;
    }();
    return ranges;
}

// The minimum voice: every gene at its smallest value (headers, identifiers, end bytes).
const std::vector<std::uint8_t>& MinimumVoice() {
    static const OChromosome minimum;
    return minimum.data;
}

}  // namespace

const PackedField* PackedFields(std::size_t* count) {
    *count = Fields.size();
    return Fields.data();
}

std::size_t ClampForInstrument(std::uint8_t* block) {
    std::size_t changed = 0;
    auto set = [&](std::size_t at, std::uint8_t value) {
        if (block[at] != value) {
            block[at] = value;
            ++changed;
        }
    };
    const auto& ranges = GeneRanges();
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        if (ranges[i].min == ranges[i].max)
            block[i] = ranges[i].min;  // a fixed byte: header, checksum (0 until fixed), ...
        else if (block[i] < ranges[i].min)
            set(i, ranges[i].min);
        else if (block[i] > ranges[i].max)
            set(i, ranges[i].max);
    }
    if (block[BreathPitchBias] > BreathPitchBiasMax)
        set(BreathPitchBias, BreathPitchBiasMax);
    set(Op1EgShift, 0);
    return changed;
}

void PackVoice(const std::uint8_t* block, std::uint8_t* packed) {
    std::uint8_t voice[208];
    std::memcpy(voice, block, sizeof voice);
    ClampForInstrument(voice);
    std::memset(packed, 0, PackedVoiceSize);
    for (const PackedField& field : Fields) {
        const unsigned mask = (1u << field.width) - 1;
        const unsigned value = (voice[field.blockPosition] >> field.blockShift) & mask;
        packed[field.packedByte] |= static_cast<std::uint8_t>(value << field.packedShift);
    }
}

std::size_t UnpackVoice(const std::uint8_t* packed, std::uint8_t* block) {
    const std::vector<std::uint8_t>& minimum = MinimumVoice();
    std::memcpy(block, minimum.data(), 208);
    for (const PackedField& field : Fields)
        block[field.blockPosition] = 0;  // the fields of a byte are ORed together below
    for (const PackedField& field : Fields) {
        const unsigned mask = (1u << field.width) - 1;
        const unsigned value = (packed[field.packedByte] >> field.packedShift) & mask;
        block[field.blockPosition] |= static_cast<std::uint8_t>(value << field.blockShift);
    }
    const std::size_t clamped = ClampForInstrument(block);
    FixVoiceChecksums(block);
    return clamped;
}
