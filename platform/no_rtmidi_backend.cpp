// Builds without RtMidi and JACK (the fuzzing build) have no MIDI system but the test device.

#include "platform/midi_backend.h"

std::unique_ptr<MidiBackend> MakeRtMidiBackend(MidiSystem api, std::string& error) {
    error = std::string(MidiSystemName(api)) + " is not part of this build";
    return nullptr;
}

std::unique_ptr<MidiBackend> MakeJackBackend(std::string& error, bool) {
    error = "JACK is not part of this build";
    return nullptr;
}
