#pragma once
// Two MIDI ports of a program of its own, for a program that stands in for an instrument, as
// mutara-instrument does: "in", which receives, and "out", which sends, each left unconnected
// or connected to another client's port. Unlike the device layer (midi_devices.h), which opens
// other programs' ports, these are ports that other programs connect to.
//
//   system          implementation              the ports                 what arrives waits in
//   JACK            jack/jack_midi_endpoint.h   CLIENT:in, CLIENT:out     a lock-free ring, filled
//                                               on the process's JACK     by the process cycle
//                                               client (jack_client.h)
//   ALSA sequencer  alsa/rtmidi_endpoint.h      CLIENT:in, CLIENT-out:out a lock-free queue,
//                                               on RtMidi's clients       filled by RtMidi's
//                                               CLIENT and CLIENT-out     thread
//
//   call                    what it does
//   Open(from, to, error)   opens both ports; `from` and `to` are full port names as Sources()
//                           and Destinations() give them, "" leaves that port unconnected;
//                           false, with `error`, when a port cannot be had
//   Receive(message, when)  the next message received, if any, and its arrival time (seconds
//                           on the monotonic clock, std::chrono::steady_clock)
//   Send(bytes, count)      hands one complete message to the MIDI system; false when refused
//   Sources()               other clients' ports that send, full names
//   Destinations()          other clients' ports that receive, full names
//
// Either way the receiving thread never waits for the program: a JACK process thread that
// missed its cycle would lose that cycle's MIDI. Destroying the endpoint closes its ports.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/midi_devices.h"

class MidiEndpoint {
public:
    virtual ~MidiEndpoint() = default;

    virtual bool Open(const std::string& from, const std::string& to, std::string& error) = 0;
    virtual bool Receive(std::vector<std::uint8_t>& message, double& arrival) = 0;
    virtual bool Send(const std::uint8_t* bytes, std::size_t count) = 0;
    virtual std::vector<std::string> Sources() = 0;
    virtual std::vector<std::string> Destinations() = 0;
};

// Reaches `system` for an endpoint whose client is named `clientName`: null, with `error` (the
// system's own words, without its name), when that system cannot be reached. The test device
// has no ports of a program of its own.
std::unique_ptr<MidiEndpoint> MakeMidiEndpoint(MidiSystem system, const std::string& clientName,
                                               std::string& error);

// The two that MakeMidiEndpoint chooses between. Builds without RtMidi and JACK (the fuzzing
// build) have neither: they say that the system is not part of the build.
std::unique_ptr<MidiEndpoint> MakeRtMidiEndpoint(const std::string& clientName,
                                                 std::string& error);  // the ALSA sequencer
std::unique_ptr<MidiEndpoint> MakeJackMidiEndpoint(const std::string& clientName,
                                                   std::string& error);
