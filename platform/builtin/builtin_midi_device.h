#pragma once
// The built-in synthesizer as one more MIDI device: listed last in both the input and the
// output list (its number is the back end's port count, 0 when there is no back end), whatever
// back end is in use, and also when no MIDI system can be reached at all.
//
// The platform knows nothing of the synthesizer itself: the program registers an object with
// this interface at start. Output to the device hands each long message to Take on the sending
// thread; its done notice follows at once (there is no cable). What the synthesizer sends back
// (its dump answer, the remote-control keys of its keyboard) goes to Answer, and from there to
// every open input of the device, on a delivery thread of its own, through the same buffers
// and callbacks as any port.
//
// The built-in synthesizer also has an input port of its own on the back end, named
// `Mutara synthesizer` ("Mutara:Mutara synthesizer" on JACK; a port of a sequencer client
// "Mutara" on ALSA), for a controller keyboard to play it: the channel messages that reach it
// go to Take, on a thread of their own (the back end's thread, JACK's process thread among them,
// only puts them into a lock-free ring), and what Take answers (the remote-control keys) goes
// to Answer as above. The port is there as long as a device is registered, whatever devices are
// chosen in MIDI setup: a keyboard connected to it stays connected when the devices change (MIDI
// setup closes and opens them), and it plays the voice the synthesizer holds; it is heard while
// the built-in synthesizer is the output device, which is when its audio plays. It follows the
// back end (another one chosen, or a JACK server that comes back) and is never listed among the
// devices: its client is our own.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/midi_devices.h"

constexpr const char* BuiltinSynthesizerName = "Built-in synthesizer";
constexpr const char* BuiltinKeyboardPortName = "Mutara synthesizer";

class BuiltinMidiDevice {
public:
    using Message = std::vector<std::uint8_t>;

    // A message sent to the device: a long one (system exclusive) or a short one. The answers
    // appended go back to the program as with Answer.
    virtual void Take(const std::uint8_t* bytes, std::size_t count,
                      std::vector<Message>& answers) = 0;

protected:
    ~BuiltinMidiDevice() = default;
};

// Makes `device` the built-in synthesizer (null: there is none, and it leaves the lists), and
// opens its keyboard port on the back end once one is chosen (closes it for null). Call it while
// no device is open.
void RegisterBuiltinMidiDevice(BuiltinMidiDevice* device);

// Whether a built-in synthesizer is registered, and its device number in each list now
// (NoDevice when none is registered).
bool BuiltinMidiDeviceRegistered();
std::int16_t BuiltinMidiInDevice();
std::int16_t BuiltinMidiOutDevice();

// Hands messages to every open input of the built-in device, as if it had sent them; from any
// thread. They arrive on the delivery thread, in order.
void BuiltinMidiDeviceAnswer(const std::vector<BuiltinMidiDevice::Message>& messages);

// Waits until every answer handed over so far has been delivered (for tests and for a close).
void WaitForBuiltinMidiDeviceAnswers();

// Whether the keyboard port is open now (for tests).
bool BuiltinKeyboardPortOpen();

// Waits until every message that reached the keyboard port so far has been taken (and its
// answers handed to Answer), at most `timeoutMs`; false when the time passed first.
bool WaitForBuiltinKeyboard(unsigned timeoutMs = 5000);
