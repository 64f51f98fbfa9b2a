// The packed voice of a bank slot: every field at its byte and bits, the clamping, and the way
// back.

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "genetics/chromosome.h"
#include "genetics/voice.h"
#include "sysex/packed_voice.h"

namespace {

// Every test starts from this block, so the expected zeros, RR 1 and spaces hold only while a
// default-constructed OChromosome has each gene at its minimum. It comes back as a copy of its
// own, which the caller may change.
std::vector<std::uint8_t> MinimumVoice() {
    return OChromosome().data;
}

// PackVoice gets bare pointers and no sizes, so `block` must be a whole voice block. The block is
// const here: the clamping that packing does shows in the result and not in the caller's bytes.
std::array<std::uint8_t, PackedVoiceSize> Pack(const std::vector<std::uint8_t>& block) {
    std::array<std::uint8_t, PackedVoiceSize> packed{};
    PackVoice(block.data(), packed.data());
    return packed;
}

// One field set in an otherwise minimum voice, and the packed byte that must show it.
struct FieldCase {
    const char* field;
    // A position in the block fits a byte, since the last one is 207.
    std::uint8_t position;  // in the voice block
    std::uint8_t value;
    std::uint8_t packedByte;
    // The expected byte can be given as one shifted value because the fields sharing it are 0 in
    // the minimum voice: op3 EBS 5 at shift 3 makes byte 26 equal to 40.
    std::uint8_t packedValue;  // the whole byte
};

// The minimum voice packs to 0 everywhere but RR (1 in bytes 3, 13, 23, 33) and the name
// (spaces in 57-66).
// clang-format off
const FieldCase FieldCases[] = {
    {"op4 AR",              113, 31,   0, 31},
    {"op2 D1R",             127, 17,  11, 17},
    {"op3 D2R",             141,  5,  22,  5},
    {"op1 RR",              155,  9,  33,  9},
    {"op4 D1L",             117, 15,   4, 15},
    {"op2 LS",              131, 99,  15, 99},
    {"op3 EBS",             146,  5,  26, 5 << 3},
    {"op1 AME",             160,  1,  36, 1 << 6},
    {"op4 KVS 6",           122,  6,   6,  6},
    {"op4 KVS 13 magnitude",122, 13,   6,  5},
    {"op4 KVS 13 sign",     122, 13,   9, 1 << 5},
    {"op2 OUT",             136, 90,  17, 90},
    {"op3 CRS",             150, 63,  28, 63},
    {"op1 DET",             164,  6,  39,  6},
    {"op4 RS",              119,  3,   9, 3 << 3},
    {"op3 LS sign",          62,  4,  29, 1 << 6},
    {"op1 LS sign",          62,  8,  39, 1 << 6},
    {"algorithm",           165,  7,  40,  7},
    {"feedback",            166,  5,  40, 5 << 3},
    {"LFO sync",            171,  1,  40, 1 << 6},
    {"LFO speed",           167, 35,  41, 35},
    {"LFO delay",           168, 99,  42, 99},
    {"PMD",                 169, 12,  43, 12},
    {"AMD",                 170, 13,  44, 13},
    {"LFO wave",            172,  2,  45,  2},
    {"AMS",                 174,  3,  45, 3 << 2},
    {"PMS",                 173,  6,  45, 6 << 4},
    {"transpose",           175, 48,  46, 48},
    {"pitch-bend range",    177, 12,  47, 12},
    {"portamento mode",     178,  1,  48,  1},
    {"sustain",             181,  1,  48, 1 << 2},
    {"poly/mono",           176,  1,  48, 1 << 3},
    {"chorus",              183,  1,  48, 1 << 4},
    {"portamento time",     179, 44,  49, 44},
    {"FC volume",           180, 40,  50, 40},
    {"MW pitch",            184, 50,  51, 50},
    {"MW amplitude",        185, 51,  52, 51},
    {"BC pitch",            186, 52,  53, 52},
    {"BC amplitude",        187, 53,  54, 53},
    {"BC pitch bias",       188, 98,  55, 98},
    {"BC EG bias",          189, 54,  56, 54},
    {"name 1",              190, 'A', 57, 'A'},
    {"name 10",             199, 'z', 66, 'z'},
    {"PEG rate 1",          200, 97,  67, 97},
    {"PEG level 3",         205, 49,  72, 49},
    {"op4 FIXRG",            83,  7,  73,  7},
    {"op4 FIX",              82,  1,  73, 1 << 3},
    {"op4 EG shift",         86,  3,  73, 3 << 4},
    {"op4 FIXRM",            58,  1,  73, 1 << 6},
    {"op2 FINE",             89, 15,  76, 15},
    {"op2 waveform",         90,  7,  76, 7 << 4},
    {"op3 FIXRG",            93,  5,  77,  5},
    {"op1 FIXRM",            61,  1,  79, 1 << 6},
    {"op1 waveform",        100,  6,  80, 6 << 4},
    {"reverb rate",         102,  7,  81,  7},
    {"FC pitch",            103, 21,  82, 21},
    {"FC amplitude",        104, 22,  83, 22},
    {"AT pitch",             54, 23,  84, 23},
    {"AT amplitude",         55, 24,  85, 24},
    {"AT pitch bias",        56, 100, 86, 100},
    {"AT EG bias",           57, 25,  87, 25},
    {"effect select",        16, 32,  94, 32},
    {"effect balance",       17, 100, 95, 100},
    {"effect output level",  18, 99,  96, 99},
    {"stereo mix",           19,  1,  97,  1},
    {"effect parameter 1",   20, 75,  98, 75},
    {"effect parameter 2",   21, 26,  99, 26},
    {"effect parameter 3",   22, 27, 100, 27},
};
// clang-format on

}  // namespace

// Fixes the baseline that the field test compares against. Operators take ten bytes each, in the
// order op4, op2, op3, op1, with RR at offset 3 of each.
TEST(PackedVoice, MinimumVoicePacksToRrAndSpaces) {
    const auto packed = Pack(MinimumVoice());
    for (std::size_t i = 0; i < PackedVoiceSize; ++i) {
        std::uint8_t expected = 0;
        if (i == 3 || i == 13 || i == 23 || i == 33)
            expected = 1;
        if (i >= 57 && i <= 66)
            expected = ' ';
        EXPECT_EQ(packed[i], expected) << "byte " << i;
    }
}

// Sets one field at a time and compares the whole slot with the minimum voice's, so a field that
// spills into a neighbour's byte fails as surely as one at the wrong place.
TEST(PackedVoice, EachFieldAtItsPlace) {
    const auto base = Pack(MinimumVoice());
    for (const FieldCase& c : FieldCases) {
        SCOPED_TRACE(c.field);
        std::vector<std::uint8_t> block = MinimumVoice();
        block[c.position] = c.value;
        const auto packed = Pack(block);
        for (std::size_t i = 0; i < PackedVoiceSize; ++i) {
            // KVS at position 122 is split over two bytes, so both may change. 13 is 8 + 5: the
            // magnitude 5 goes to byte 6 and the sign to bit 5 of byte 9, which is why it has two
            // rows in the table.
            const bool named = i == c.packedByte || (c.position == 122 && (i == 6 || i == 9));
            if (!named) {
                EXPECT_EQ(packed[i], base[i]) << "byte " << i << " changed too";
            }
        }
        // The unary plus makes the stream print the byte index as a number and not as a character.
        EXPECT_EQ(packed[c.packedByte], c.packedValue) << "packed byte " << +c.packedByte;

        // And back: the same block, checksums aside.
        std::vector<std::uint8_t> unpacked(VoiceLength());
        // The values in the table must all be ones the instrument accepts, or the clamp count
        // would not be 0.
        EXPECT_EQ(UnpackVoice(packed.data(), unpacked.data()), 0u);
        // A slot carries no checksums, and changing the block made its own stale. They are worked
        // out anew before all 208 bytes are compared.
        FixVoiceChecksums(block.data());
        EXPECT_EQ(unpacked, block);
    }
}

// Checks the field table itself, without packing anything: no two fields may claim the same bit of
// the slot, and no variable gene may lack room for its largest value.
TEST(PackedVoice, TableCoversEveryVariableGeneOnceAndNoBitTwice) {
    std::size_t count = 0;
    const PackedField* fields = PackedFields(&count);
    std::array<std::uint8_t, PackedVoiceSize> used{};
    std::array<unsigned, 208> blockBits{};
    for (std::size_t i = 0; i < count; ++i) {
        const PackedField& f = fields[i];
        // The mask is `width` ones moved up to the field's place: width 3 at shift 3 gives 7 << 3,
        // which is 38 hex.
        const unsigned mask = ((1u << f.width) - 1) << f.packedShift;
        // Must come before `used` is indexed with this byte; ASSERT ends the test where EXPECT
        // would go on.
        ASSERT_LT(f.packedByte, PackedVoiceSize);
        // Slots travel as system-exclusive data, where bit 7 has to stay clear, so shift plus
        // width may reach 7 at most.
        ASSERT_LE(f.packedShift + f.width, 7) << "field " << i << " uses bit 7";
        EXPECT_EQ(used[f.packedByte] & mask, 0u) << "packed byte " << +f.packedByte;
        used[f.packedByte] |= static_cast<std::uint8_t>(mask);
        // Bits are gathered by place in the block, so a gene split over several fields, as KVS is,
        // counts as covered by all of them together.
        blockBits[f.blockPosition] |= ((1u << f.width) - 1) << f.blockShift;
    }
    for (const GeneRecord* g = GeneTable(); g->byteIndex != GeneRecord::EndOfTable; ++g) {
        // A gene with equal limits is a fixed byte; unpacking can restore it from the table, so it
        // needs no room in the slot.
        if (g->minValue == g->maxValue)
            continue;
        // Every bit the gene's largest value needs has a place in the slot.
        EXPECT_EQ(g->maxValue & ~blockBits[g->byteIndex], 0u) << "position " << g->byteIndex;
    }
}

TEST(PackedVoice, ClampsWhatTheInstrumentDoesNotAccept) {
    struct Case {
        const char* what;
        // Where `value` equals `clamped`, the case checks that an accepted value is left alone.
        std::uint8_t position, value, clamped;
    };
    const Case cases[] = {
        {"RR 0", 116, 0, 1},
        {"AR above 31", 113, 99, 31},
        {"BC pitch bias 100", 188, 100, 99},
        {"op1 EG shift", 101, 2, 0},
        {"control character in the name", 193, 10, ' '},
        {"op2 EG shift stays", 91, 2, 2},
        {"AT pitch bias 100 stays", 56, 100, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::uint8_t> block = MinimumVoice();
        block[c.position] = c.value;
        // The count is exactly 1 or 0 because the rest of the minimum voice needs no clamping.
        EXPECT_EQ(ClampForInstrument(block.data()), c.value == c.clamped ? 0u : 1u);
        EXPECT_EQ(block[c.position], c.clamped);
        // The packed slot holds the clamped value too.
        std::vector<std::uint8_t> expected = MinimumVoice();
        expected[c.position] = c.clamped;
        // ClampForInstrument changed the block in place. The raw value goes back in, so that the
        // comparison shows PackVoice clamping by itself.
        block[c.position] = c.value;
        EXPECT_EQ(Pack(block), Pack(expected));
    }
}

TEST(PackedVoice, UnpackClampsAndRestoresFixedBytes) {
    std::array<std::uint8_t, PackedVoiceSize> packed{};
    packed.fill(0x7F);  // every bit of every byte set
    // AA is a marker: a position that UnpackVoice failed to write would keep it and fall outside
    // its gene's range below.
    std::vector<std::uint8_t> block(VoiceLength(), 0xAA);
    EXPECT_GT(UnpackVoice(packed.data(), block.data()), 0u);
    for (const GeneRecord* g = GeneTable(); g->byteIndex != GeneRecord::EndOfTable; ++g) {
        // Checksums depend on the other bytes and not on a gene's range; the comparison at the end
        // of the test covers them.
        if (g->byteIndex == 36 || g->byteIndex == 64 || g->byteIndex == 105 || g->byteIndex == 206)
            continue;  // checksums
        // For a fixed byte the two limits are equal, so this pair of checks demands that exact
        // value.
        EXPECT_GE(block[g->byteIndex], g->minValue) << "position " << g->byteIndex;
        EXPECT_LE(block[g->byteIndex], g->maxValue) << "position " << g->byteIndex;
    }
    EXPECT_EQ(block[122], 14);  // KVS magnitude 7 with its sign: 15, clamped
    EXPECT_EQ(block[188], 99);
    // The slot's bits ask for a shift on op1, but the instrument's only accepted value there is 0.
    EXPECT_EQ(block[101], 0);
    std::vector<std::uint8_t> fixed = block;
    FixVoiceChecksums(fixed.data());
    // Working out the checksums again changes nothing, so UnpackVoice had already set them
    // correctly.
    EXPECT_EQ(block, fixed);
}
