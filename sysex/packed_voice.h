#pragma once
// One voice of a 32-voice bank: the 128-byte packed voice, and its conversion to and from our
// 208-byte voice block (genetics/voice.h). k is the operator block 0-3 (slots 4, 2, 3, 1, the
// order of the voice block); P = 113 + 13k and Q = 82 + 5k are the block's operator blocks in
// messages 4 and 3. Bits are numbered b0 (lowest) to b6; every packed byte is 7-bit.
//
//   packed byte  bits                                    block position
//   10k+0        AR b0-4                                 P+0
//   10k+1        D1R b0-4                                P+1
//   10k+2        D2R b0-4                                P+2
//   10k+3        RR b0-3                                 P+3
//   10k+4        D1L b0-3                                P+4
//   10k+5        LS b0-6                                 P+5
//   10k+6        AME b6, EBS b3-5, KVS magnitude b0-2    P+8, P+7, P+9 bits 0-2
//   10k+7        OUT b0-6                                P+10
//   10k+8        CRS b0-5                                P+11
//   10k+9        LS sign b6, KVS sign b5, RS b3-4,       62 bit k, P+9 bit 3, P+6,
//                DET b0-2                                P+12
//   40           LFO sync b6, feedback b3-5, alg b0-2    171, 166, 165
//   41-44        LFO speed, delay, PMD, AMD              167-170
//   45           PMS b4-6, AMS b2-3, LFO wave b0-1       173, 174, 172
//   46           transpose b0-5                          175
//   47           pitch-bend range b0-3                   177
//   48           chorus b4, poly/mono b3, sustain b2,    183, 176, 181,
//                portamento b1, portamento mode b0       182, 178
//   49-56        portamento time, FC volume, MW pitch,   179, 180, 184, 185, 186, 187, 188, 189
//                MW amp, BC pitch, BC amp, BC pitch
//                bias, BC EG bias
//   57-66        name, 10 characters                     190-199
//   67-72        PEG rates 1-3, levels 1-3               200-205
//   73+2k        FIXRM b6, EG shift b4-5, FIX b3,        58+k, Q+4, Q+0,
//                FIXRG b0-2                              Q+1
//   74+2k        waveform b4-6, FINE b0-3                Q+3, Q+2
//   81           reverb rate b0-2                        102
//   82-83        FC pitch, FC amplitude                  103, 104
//   84-87        AT pitch, AT amp, AT pitch bias,        54-57
//                AT EG bias
//   88-93        0 (reserved; effects of another model)  -
//   94-100       effect select, balance, output level,   16-22
//                stereo mix, effect parameters 1-3
//   101-127      0                                       -
//
// Our KVS (P+9, 0-14) is read as a magnitude 0-7 with a sign in bit 3; the bank keeps the
// magnitude in 10k+6 and the sign in b5 of 10k+9. The level-scaling signs of position 62 go one
// bit per operator block: bit k of 62 is block k's sign.
//
// What a bank slot cannot hold: only the fixed bytes of the voice block — headers, identifiers,
// counts, checksums, end bytes, the reserved bytes 23-35 of message 1 and 63 of message 2 (all
// 0) and the portamento foot switch 182 (0 in our voices). UnpackVoice puts there what the gene
// table fixes (which is what the instrument sends: device byte 0, reserved bytes 0) and
// computes the four checksums. Every variable gene of the block has its place in the slot.
//
// Values outside what the instrument accepts are clamped, both ways (ClampForInstrument):
//   - every byte into its gene's range (RR 0 becomes 1; a voice name character below 32 a
//     space; a field of the slot wider than its gene, e.g. KVS 15, its gene's largest value);
//   - breath-controller pitch bias (188) 100 becomes 99, the instrument's largest;
//   - op1's EG shift (101) becomes 0: the instrument keeps op1 unshifted.

#include <cstddef>
#include <cstdint>

constexpr std::size_t PackedVoiceSize = 128;  // bytes of one voice in a bank

// One field of the packed voice: `width` bits at bit `packedShift` of packed byte
// `packedByte` hold the bits from `blockShift` up of the voice block's byte `blockPosition`.
struct PackedField {
    std::uint8_t packedByte;
    std::uint8_t packedShift;
    std::uint8_t width;
    std::uint8_t blockPosition;
    std::uint8_t blockShift;
};

// The table drawn above, one row per field, in packed-byte order.
const PackedField* PackedFields(std::size_t* count);

// Clamps the voice block's values into what the instrument accepts (see above), in place, and
// puts the gene table's value into every fixed byte (the checksums become 0: fix them after).
// Returns the number of variable values that changed; the fixed bytes are not counted.
std::size_t ClampForInstrument(std::uint8_t* block);

// Packs a 208-byte voice block into a 128-byte slot. The block is read, not changed; the slot
// holds the clamped values.
void PackVoice(const std::uint8_t* block, std::uint8_t* packed);

// Unpacks a 128-byte slot into a 208-byte voice block: the fixed bytes from the gene table,
// every field from the slot, clamped, and correct checksums. Never reads past 128 bytes nor
// writes past 208. Returns the number of values that clamping changed.
std::size_t UnpackVoice(const std::uint8_t* packed, std::uint8_t* block);
