#pragma once
// What a controller keyboard plays on the built-in synthesizer, and how to tell that it reached
// the engine: each case has the messages played and the same without the one that matters; the
// synthesizer that took them must render what a core fed them directly renders, and not what
// the core fed the messages without it renders.

#include <string>
#include <vector>

#include "genetics/voice.h"
#include "instrument/synth_instrument.h"

namespace keyboard_cases {

using Bytes = std::vector<std::uint8_t>;
using Messages = std::vector<Bytes>;

struct Case {
    std::string name;
    Messages played;
    Messages without;
};

inline std::vector<Case> Cases() {
    const Bytes on{0x90, 60, 100}, off{0x80, 60, 0};
    return {
        {"note on", {on}, {}},
        {"velocity", {on}, {{0x90, 60, 20}}},
        {"note off", {on, off}, {on}},
        {"note on with velocity 0 releases", {on, {0x90, 60, 0}}, {on}},
        {"sustain pedal", {on, {0xB0, 64, 127}, off}, {on, off}},
        {"pitch bend", {{0xE0, 0, 100}, on}, {on}},
        {"modulation wheel", {{0xB0, 1, 127}, on}, {on}},
    };
}

// Operator 1 alone, held while the key is (no decay), sensitive to velocity, with a pitch-bend
// range, vibrato on the modulation wheel, and the sustain pedal on.
inline Bytes PlayedVoice() {
    VirtualInstrument source;
    Bytes voice = source.Voice();
    const std::size_t op1 = 113 + 13 * 3;
    voice[op1 + 0] = 31;   // AR
    voice[op1 + 3] = 8;    // RR
    voice[op1 + 4] = 15;   // D1L: no decay
    voice[op1 + 9] = 7;    // KVS
    voice[op1 + 10] = 99;  // OUT
    voice[op1 + 11] = 4;   // CRS: ratio 1
    voice[167] = 70;       // LFO speed
    voice[172] = 2;        // triangle
    voice[173] = 7;        // PMS
    voice[175] = 24;       // no transposition
    voice[177] = 12;       // pitch-bend range: an octave
    voice[181] = 1;        // sustain
    voice[184] = 99;       // modulation wheel on pitch
    for (std::size_t i = 200; i < 206; ++i)
        voice[i] = i < 203 ? 99 : 50;  // pitch EG: fast rates, levels at the centre
    FixVoiceChecksums(voice.data());
    return voice;
}

// What a core renders, in 256-frame blocks: 0.4 s at 48 kHz, long enough for a release.
inline std::vector<float> Rendered(SynthInstrument& core) {
    constexpr std::size_t Block = 256, Blocks = 75;
    std::vector<float> left(Block * Blocks), right(Block * Blocks);
    for (std::size_t b = 0; b < Blocks; ++b)
        core.Render(left.data() + b * Block, right.data() + b * Block, Block);
    return left;
}

// What a fresh core with the voice renders for `messages` handed to it directly.
inline std::vector<float> Reference(const Messages& messages) {
    SynthInstrument core(48000);
    core.SetVoice(PlayedVoice());
    for (const Bytes& m : messages)
        core.ReceiveShort(m.data(), m.size());
    return Rendered(core);
}

}  // namespace keyboard_cases
