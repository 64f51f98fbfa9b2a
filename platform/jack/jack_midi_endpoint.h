#pragma once
// Two MIDI ports on the process's JACK client (jack_client.h) for a program that stands in for
// an instrument, as mutara-instrument does: "CLIENT:in", which receives, and "CLIENT:out",
// which sends. Each is left unconnected or connected to another client's port. The process
// cycle puts received messages into a lock-free ring that the program drains, and writes the
// messages that Send queued.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class JackMidiEndpoint {
public:
    JackMidiEndpoint();
    ~JackMidiEndpoint();
    JackMidiEndpoint(const JackMidiEndpoint&) = delete;
    JackMidiEndpoint& operator=(const JackMidiEndpoint&) = delete;

    // Opens both ports; `from` and `to` name the ports to connect them to ("" leaves one
    // unconnected). False, with `error`, when a port cannot be had.
    bool Open(const std::string& from, const std::string& to, std::string& error);

    // The next message received, if any, and when it arrived (seconds on the monotonic
    // clock, std::chrono::steady_clock, read in the process cycle that took it in).
    bool Receive(std::vector<std::uint8_t>& message, double& arrival);
    // Queues one message to send; false when it does not fit.
    bool Send(const std::uint8_t* bytes, std::size_t count);

    // Other clients' ports: those that send (Sources) and those that receive.
    static std::vector<std::string> Sources();
    static std::vector<std::string> Destinations();

private:
    struct Ports;
    std::unique_ptr<Ports> ports_;
};
