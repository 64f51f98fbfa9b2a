#pragma once
// A MidiEndpoint (midi_endpoint.h) on the ALSA sequencer, over RtMidi: two RtMidi clients, one
// for each direction, as RtMidi makes them.
//
//   client       port   its RtMidi object   what it does
//   CLIENT       in     RtMidiIn            receives; RtMidi's thread queues each message,
//                                           with its arrival time, in a lock-free queue
//   CLIENT-out   out    RtMidiOut           sends each message at once
//
// Each port is a port of its own ("virtual") or connected to the one Open names; the ALSA
// sequencer connects at once. RtMidi reports errors through an error callback, kept one for
// each client; what it prints on standard error before the callbacks are set is kept back.
// Sources() and Destinations() are RtMidi's lists, as RtMidi names the ports
// ("client:port 128:0"). MakeRtMidiEndpoint makes both clients and reaches the sequencer.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/midi_endpoint.h"

class RtMidiEndpoint final : public MidiEndpoint {
public:
    RtMidiEndpoint();
    ~RtMidiEndpoint() override;
    RtMidiEndpoint(const RtMidiEndpoint&) = delete;
    RtMidiEndpoint& operator=(const RtMidiEndpoint&) = delete;

    // Makes the clients CLIENT and CLIENT-out; false, with RtMidi's words in `error`, when the
    // sequencer cannot be reached.
    bool Reach(const std::string& clientName, std::string& error);

    bool Open(const std::string& from, const std::string& to, std::string& error) override;
    bool Receive(std::vector<std::uint8_t>& message, double& arrival) override;
    bool Send(const std::uint8_t* bytes, std::size_t count) override;
    std::vector<std::string> Sources() override;
    std::vector<std::string> Destinations() override;

private:
    struct Ports;
    std::unique_ptr<Ports> ports_;  // RtMidi's two clients and what they have received
};
