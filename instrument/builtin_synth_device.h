#pragma once
// The instrument core as the program's built-in synthesizer: the MIDI device that
// platform/builtin/builtin_midi_device.h lists last in both device lists. Long messages sent to it
// go to the core, whose answers (the dump) come back through the device's input; short messages
// play the voice (the platform hands a keyboard's messages from the synthesizer's own port to
// Take as short messages), and the keyboard's remote-control keys come back as key releases.

#include "instrument/synth_instrument.h"
#include "platform/builtin/builtin_midi_device.h"

class BuiltinSynthDevice final : public BuiltinMidiDevice {
public:
    explicit BuiltinSynthDevice(SynthInstrument& core) : core_(core) {}

    void Take(const std::uint8_t* bytes, std::size_t count, std::vector<Message>& answers) override;

    // Messages from a keyboard that plays the synthesizer, its answers handed to the device's
    // input at once (any thread but the audio thread).
    void Keyboard(const std::uint8_t* bytes, std::size_t count);

private:
    SynthInstrument& core_;  // what the messages reach
};
