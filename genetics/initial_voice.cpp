#include "genetics/initial_voice.h"

#include <iterator>

#include "genetics/voice.h"

namespace {

struct Setting {
    std::uint16_t position;  // in the voice block, or in an operator's block
    std::uint8_t value;
};

// The operator blocks of slots 4, 2, 3, 1 (the block's order) in messages 4 and 3.
constexpr std::uint16_t EnvelopeBlocks[] = {113, 126, 139, 152};
constexpr std::uint16_t FrequencyBlocks[] = {82, 87, 92, 97};

// Offsets in message 4's 13-byte operator block, the same for every operator.
constexpr Setting OperatorSettings[] = {
    {0, 31},  // attack rate: fastest
    {1, 31},  // decay 1 rate
    {2, 0},   // decay 2 rate: hold
    {3, 7},   // release rate: moderate
    {4, 15},  // decay 1 level: 0 dB
    {11, 4},  // coarse frequency: ratio 1.00
    {12, 3},  // detune: centre
};
constexpr std::uint8_t WaveformOffset = 3;  // in message 3's 5-byte block; W1 is 0

constexpr Setting VoiceSettings[] = {
    {162, 99},  // op1 output level: full
    {165, 0},   // algorithm 1
    {166, 0},   // feedback off
    {167, 35},  // LFO speed
    {172, 2},   // LFO wave: triangle
    {173, 6},   // pitch-modulation sensitivity
    {175, 24},  // transpose: none
    {177, 4},   // pitch-bend range
    {181, 1},   // sustain foot switch
    {184, 50},  // mod-wheel pitch
    {188, 50},  // breath pitch bias: none
    {56, 50},   // aftertouch pitch bias: none
    {200, 99},  // pitch EG rate 1
    {201, 99},  // pitch EG rate 2
    {202, 99},  // pitch EG rate 3
    {203, 50},  // pitch EG level 1: no offset
    {204, 50},  // pitch EG level 2: no offset
    {205, 50},  // pitch EG level 3: no offset
};

}  // namespace

std::vector<std::uint8_t> InitialVoiceBlock() {
    std::vector<std::uint8_t> block(VoiceLength(), 0);
    for (const GeneRecord* gene = GeneTable(); gene->byteIndex != GeneRecord::EndOfTable; ++gene)
        block[gene->byteIndex] = static_cast<std::uint8_t>(gene->minValue);
    for (std::size_t k = 0; k < std::size(EnvelopeBlocks); ++k) {
        for (const Setting& s : OperatorSettings)
            block[EnvelopeBlocks[k] + s.position] = s.value;
        block[FrequencyBlocks[k] + WaveformOffset] = 0;
    }
    for (const Setting& s : VoiceSettings)
        block[s.position] = s.value;
    PutVoiceName(block.data(), "INIT VOICE");
    FixVoiceChecksums(block.data());
    return block;
}
