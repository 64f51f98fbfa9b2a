#pragma once
// The driver-callback library, libmtmidi.so: the two MIDI callbacks and the little state they
// share with the program. The MIDI-in callback copies every system-exclusive buffer the input
// device hands back into the receive ring that the program installs, puts the buffer back, and
// turns three keys of the instrument into posted commands (the remote control); the MIDI-out
// callback counts completed long messages. The callbacks run on the MIDI layer's thread: they
// never block or allocate.
//
// Receive ring (10246 bytes, owned by the program, filled by the MIDI-in callback):
//
//   offset  field       width     meaning
//   0       ring        10240     received bytes in arrival order, circular
//   10240   readIndex   16 bits   next byte to take out, 0..10239; moved by the program only
//   10242   writeIndex  16 bits   next byte to store, 0..10239; moved by the callback only
//   10244   count       16 bits   bytes held, 0..10240; +1 by the callback, -1 by the program,
//                                 each with one atomic step
//
// While the ring is not full, count == (writeIndex - readIndex) mod 10240; when it is full,
// count is 10240 and the indices are equal. The indices are atomics too, only so that a reset
// during a stray delivery is not a data race; they are used with plain (relaxed) loads and stores.
//
// Remote control: a note-on with velocity 0 (a key release) on any channel, key 94, 95 or 96,
// posts WM_REMOTECONTROL with command 202 (kill), 1006 (previous) or 1005 (next) to the window
// whose handle is in the low 16 bits of the instance value given to midiInOpen.

#include <atomic>
#include <cstdint>

#include "platform/midi_devices.h"

struct MidiBuffer {
    static constexpr std::uint16_t Size = 10240;  // bytes the ring holds

    std::uint8_t ring[Size];
    std::atomic<std::uint16_t> readIndex;
    std::atomic<std::uint16_t> writeIndex;
    std::atomic<std::uint16_t> count;
};
static_assert(sizeof(MidiBuffer) == 10246, "the receive ring is 10246 bytes");
static_assert(std::atomic<std::uint16_t>::is_always_lock_free);

extern "C" {

// The library's exit procedure; always 1.
std::int16_t WEP(std::int16_t exitCode);

// The MIDI-in callback, handed to midiInOpen (instance: the remote-control window in bits 0-15).
void MIHANDLER(HMIDIIN device, std::uint16_t message, std::uintptr_t instance,
               std::uintptr_t param1, std::uintptr_t param2);

// Installs the ring the MIDI-in callback fills (null: none) and, when there is one, sets its
// readIndex, writeIndex and count to 0. Does not return while a delivery into the previously
// installed ring is still running, so the caller may free that ring right after installing null.
void miSetBuffer(MidiBuffer* buffer);

// 1 between the input device's open notice and its close notice, else 0.
std::uint16_t miIsOpen();

// From now until the next open notice, delivered buffers are copied but not put back.
void miRequestClose();

// The MIDI-out callback, handed to midiOutOpen (instance unused, 0).
void MOHANDLER(HMIDIOUT device, std::uint16_t message, std::uintptr_t instance,
               std::uintptr_t param1, std::uintptr_t param2);

// Long output messages reported done so far, modulo 2^32; never reset.
std::uint32_t moGetLastMsgID();

// 1 between the output device's open notice and its close notice, else 0.
std::uint16_t moIsOpen();
}
