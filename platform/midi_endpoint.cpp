// The endpoint of the system asked for (midi_endpoint.h).

#include "platform/midi_endpoint.h"

// Hands the client name and error text to the maker for the system asked for and returns its
// result; the test device gets null and an error naming the system.
std::unique_ptr<MidiEndpoint> MakeMidiEndpoint(MidiSystem system, const std::string& clientName,
                                               std::string& error) {
    switch (system) {
    case MidiSystem::AlsaSequencer:
        return MakeRtMidiEndpoint(clientName, error);
    case MidiSystem::Jack:
        return MakeJackMidiEndpoint(clientName, error);
    case MidiSystem::Test:
        break;
    }
    error = std::string("no ports of a program of its own on the ") + MidiSystemName(system);
    return nullptr;
}
