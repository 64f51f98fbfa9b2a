#pragma once
// A MidiEndpoint (midi_endpoint.h) on JACK: two MIDI ports on the process's JACK client
// (jack_client.h), "CLIENT:in", which receives, and "CLIENT:out", which sends. The process
// cycle puts received messages into a lock-free ring that the program drains, and writes the
// messages that Send queued. MakeJackMidiEndpoint names the client and reaches the server.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/midi_endpoint.h"

class JackMidiEndpoint final : public MidiEndpoint {
public:
    JackMidiEndpoint();
    ~JackMidiEndpoint() override;
    JackMidiEndpoint(const JackMidiEndpoint&) = delete;
    JackMidiEndpoint& operator=(const JackMidiEndpoint&) = delete;

    // Opens both ports; `from` and `to` name the ports to connect them to ("" leaves one
    // unconnected). False, with `error`, when a port cannot be had.
    bool Open(const std::string& from, const std::string& to, std::string& error) override;

    // The next message received, if any, and when it arrived (seconds on the monotonic
    // clock, std::chrono::steady_clock, read in the process cycle that took it in).
    bool Receive(std::vector<std::uint8_t>& message, double& arrival) override;
    // Queues one message to send; false when it does not fit.
    bool Send(const std::uint8_t* bytes, std::size_t count) override;

    // Other clients' ports: those that send (Sources) and those that receive.
    std::vector<std::string> Sources() override;
    std::vector<std::string> Destinations() override;

private:
    struct Ports;
    std::unique_ptr<Ports> ports_;  // the ports, their process hook and their rings
};
