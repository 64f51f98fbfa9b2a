// Builds without RtMidi and JACK (the fuzzing build) have no MIDI system but the test device,
// and no ports of a program of its own.

#include "platform/midi_backend.h"
#include "platform/midi_endpoint.h"

std::unique_ptr<MidiBackend> MakeRtMidiBackend(MidiSystem api, std::string& error) {
    error = std::string(MidiSystemName(api)) + " is not part of this build";
    return nullptr;
}

std::unique_ptr<MidiBackend> MakeJackBackend(std::string& error, bool) {
    error = "JACK is not part of this build";
    return nullptr;
}

std::unique_ptr<MidiEndpoint> MakeRtMidiEndpoint(const std::string&, std::string& error) {
    error = std::string(MidiSystemName(MidiSystem::AlsaSequencer)) + " is not part of this build";
    return nullptr;
}

std::unique_ptr<MidiEndpoint> MakeJackMidiEndpoint(const std::string&, std::string& error) {
    error = "JACK is not part of this build";
    return nullptr;
}
