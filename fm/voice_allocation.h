#pragma once
// Voice allocation: which of the engine's notes plays a key, and which keys are held. Poly
// voices: a key played again while held keeps its note; any other key takes a note that has
// ended, or else the oldest one, which it steals. Mono voices play one note; the keys held are
// listed, oldest first (up to MaxHeldKeys), so that releasing the newest returns to the one
// held before it. Keys are MIDI keys 0-127. Notes are numbered in the order they start (a
// 64-bit count, which does not wrap).

#include <algorithm>
#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>

namespace fm {

// What voice allocation knows of a note; the engine's notes derive from it.
struct NoteSlot {
    bool active = false;      // sounding (held, sustained or releasing)
    bool keyDown = false;     // the key is still held
    bool sustained = false;   // released while the pedal holds it
    int key = 0;              // MIDI key as played
    std::uint64_t order = 0;  // its number in the order notes started: smaller = older
};

template <class Note>
concept AllocatedNote = std::derived_from<Note, NoteSlot>;

class VoiceAllocation {
public:
    static constexpr int MaxHeldKeys = 16;  // mono: keys listed at most

    // Poly: the note that plays `key` while it is held, or null.
    template <AllocatedNote Note, std::size_t N>
    static Note* FindHeld(std::array<Note, N>& notes, int key) {
        for (Note& note : notes)
            if (note.active && note.keyDown && note.key == key)
                return &note;
        return nullptr;
    }
    // Poly: the note that a key not held takes: the first that has ended, else the oldest.
    template <AllocatedNote Note, std::size_t N>
    static Note& ForNewKey(std::array<Note, N>& notes) {
        for (Note& note : notes)
            if (!note.active)
                return note;
        Note* oldest = &notes[0];
        for (Note& note : notes)
            if (note.order < oldest->order)
                oldest = &note;
        return *oldest;
    }

    // The keys held: poly counts them, mono lists them too.
    void PressPoly() { ++held_; }
    void ReleasePoly() { held_ = std::max(0, held_ - 1); }
    void PressMono(int key);    // listed while there is room
    bool ReleaseMono(int key);  // false when it was not listed
    void ReleaseAll() { held_ = 0; }
    int HeldCount() const { return held_; }
    int NewestHeld() const { return keys_[held_ - 1]; }  // mono, while HeldCount() > 0

    // The number of the next note to start, and whether any has started yet.
    std::uint64_t NextOrder() { return ++started_; }
    bool AnyStarted() const { return started_ != 0; }

private:
    std::array<int, MaxHeldKeys> keys_{};  // mono: the keys held, oldest first
    int held_ = 0;                         // keys held (mono: the first held_ of keys_)
    std::uint64_t started_ = 0;            // notes started so far
};

}  // namespace fm
