#pragma once
// Events for a Synth from another thread: the producer (say the MIDI thread) pushes them into a
// lockfree::SpscQueue<SynthEvent, N> (lockfree/spsc_queue.h), the consumer (the audio thread)
// pops them and applies each before rendering. An event is of fixed size, so neither side
// allocates, locks or makes a system call.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fm/synth.h"
#include "fm/voice_parameters.h"

namespace fm {

struct SynthEvent {
    enum class Type : std::uint8_t {
        LoadVoice,
        NoteOn,
        NoteOff,
        Sustain,
        PitchBend,
        ModWheel,
        Aftertouch,
        BreathController,
        FootController,
        ResetControllers,
        AllNotesOff
    };
    Type type = Type::AllNotesOff;
    // Key (note events), pedal down (1/0), bend -8192..8191, wheel, pressure, breath, foot 0-127.
    int value = 0;
    int velocity = 0;          // note on
    std::uint16_t length = 0;  // LoadVoice: bytes of block in use
    std::array<std::uint8_t, VoiceBlockLength> block{};

    static SynthEvent Voice(const std::uint8_t* data, std::size_t size) {
        SynthEvent e;
        e.type = Type::LoadVoice;
        e.length = static_cast<std::uint16_t>(size < VoiceBlockLength ? size : VoiceBlockLength);
        std::memcpy(e.block.data(), data, e.length);
        return e;
    }
};

// Applies one event to the synth (on the thread that renders).
inline void Apply(Synth& synth, const SynthEvent& e) {
    switch (e.type) {
    case SynthEvent::Type::LoadVoice:
        synth.LoadVoice(e.block.data(), e.length);
        break;
    case SynthEvent::Type::NoteOn:
        synth.NoteOn(e.value, e.velocity);
        break;
    case SynthEvent::Type::NoteOff:
        synth.NoteOff(e.value);
        break;
    case SynthEvent::Type::Sustain:
        synth.SustainPedal(e.value != 0);
        break;
    case SynthEvent::Type::PitchBend:
        synth.PitchBend(e.value);
        break;
    case SynthEvent::Type::ModWheel:
        synth.ModWheel(e.value);
        break;
    case SynthEvent::Type::Aftertouch:
        synth.Aftertouch(e.value);
        break;
    case SynthEvent::Type::BreathController:
        synth.BreathController(e.value);
        break;
    case SynthEvent::Type::FootController:
        synth.FootController(e.value);
        break;
    case SynthEvent::Type::ResetControllers:
        synth.ResetControllers();
        break;
    case SynthEvent::Type::AllNotesOff:
        synth.AllNotesOff();
        break;
    }
}

}  // namespace fm
