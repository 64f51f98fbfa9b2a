#pragma once
// The library's state record. Not part of the library's interface (the version script keeps
// it inside libmtmidi.so); tests that build mtmidi.cpp into themselves use it to put the state
// where they need it, say the done counter just before its wrap.

#include <atomic>
#include <cstdint>

#include "mtmidi/mtmidi.h"

namespace mtmidi_detail {

struct LibraryState {
    std::atomic<std::uint16_t> inputOpen{0};       // between the input's open and close notices
    std::atomic<std::uint16_t> closeRequested{0};  // set: delivered buffers are not put back
    std::atomic<MidiBuffer*> installedBuffer{nullptr};
    std::atomic<std::uint16_t> outputOpen{0};  // between the output's open and close notices
    std::atomic<std::uint32_t> doneCount{0};   // long messages done, modulo 2^32
    std::atomic<unsigned> deliveries{0};       // MIDI-in callbacks touching the ring now
};

extern LibraryState state;

}  // namespace mtmidi_detail
