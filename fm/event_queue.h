#pragma once
// Events for a Synth from another thread: a lock-free queue with one producer (say the MIDI
// thread) and one consumer (the audio thread, which applies what it pops before rendering).
// Push and Pop never allocate, lock or make a system call.

#include <array>
#include <atomic>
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

class SynthEventQueue {
public:
    static constexpr std::size_t Capacity = 256;  // events waiting at most

    // Producer: false when the queue is full (the event is dropped).
    bool Push(const SynthEvent& e) {
        const std::size_t tail = tail_.load(std::memory_order_relaxed);
        const std::size_t next = (tail + 1) % (Capacity + 1);
        if (next == head_.load(std::memory_order_acquire))
            return false;
        slots_[tail] = e;
        tail_.store(next, std::memory_order_release);
        return true;
    }

    // Consumer: false when nothing is waiting.
    bool Pop(SynthEvent* e) {
        const std::size_t head = head_.load(std::memory_order_relaxed);
        if (head == tail_.load(std::memory_order_acquire))
            return false;
        *e = slots_[head];
        head_.store((head + 1) % (Capacity + 1), std::memory_order_release);
        return true;
    }

    // Consumer: applies every waiting event to synth, oldest first.
    void ApplyAll(Synth& synth) {
        SynthEvent e;
        while (Pop(&e))
            Apply(synth, e);
    }

private:
    std::array<SynthEvent, Capacity + 1> slots_{};  // one slot stays free: full != empty
    std::atomic<std::size_t> head_{0};              // next to pop (consumer writes)
    std::atomic<std::size_t> tail_{0};              // next to push (producer writes)
};

}  // namespace fm
