#pragma once
// mutara-instrument's MIDI link: its two ports on JACK or on the ALSA sequencer, and the
// messages that cross them. The ports are the platform's ports of a program of its own
// (platform/midi_endpoint.h), made for the system reached.
//
//   system          the ports                               received messages
//   JACK            NAME:in and NAME:out, ports of our own  the endpoint's ring, filled by the
//                   JACK client (platform/jack/)             process cycle
//   ALSA sequencer  NAME:in and NAME-out:out, RtMidi's      a lock-free queue, filled by
//                   clients NAME and NAME-out               RtMidi's thread (platform/alsa/)
//
// Either way the receiving thread never waits for the main loop: a JACK process thread that
// missed its cycle would lose that cycle's MIDI.

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "instrument/tool/options.h"

namespace tool {

using Message = std::vector<std::uint8_t>;

// Seconds on the monotonic clock (std::chrono::steady_clock), as arrival times are given.
double MonotonicSeconds();

class MidiLink {
public:
    MidiLink();
    ~MidiLink();
    MidiLink(const MidiLink&) = delete;
    MidiLink& operator=(const MidiLink&) = delete;

    // Reaches a MIDI system, by the same rule as Mutara's (--api, else $MUTARA_MIDI_API, else
    // the ALSA sequencer, else JACK): false with `why` when none of the candidates answers.
    bool Connect(const Options& options, std::string& why);

    bool Jack() const;               // the ports are on JACK (else on the ALSA sequencer)
    const char* SystemName() const;  // "JACK" or "ALSA sequencer"
    // The output port's full name. On JACK both ports are on one client of ours; RtMidi (the
    // ALSA sequencer) makes one client for each direction.
    std::string OutputPortName(const Options& options) const;

    // Other clients' ports: those that send (Sources) and those that receive.
    std::vector<std::string> Sources();
    std::vector<std::string> Destinations();

    // The input port and the output port, each a port of its own or connected to the one that
    // --connect-from / --connect-to names. False (and says why) when either cannot be had.
    bool OpenPorts(const Options& options);

    void Send(const Message& message);
    // Appends every message that has arrived since the last call, with its arrival time.
    void TakeArrived(std::deque<std::pair<double, Message>>& into);
    void Close();

private:
    struct Ports;
    std::unique_ptr<Ports> ports_;  // the endpoint and the system it is on
};

// Step: a MIDI system. False (and says what to start) when none can be reached.
bool ReachMidiSystem(const Options& options, MidiLink& midi);

// --list: the MIDI system's ports in both directions.
void ListPorts(MidiLink& midi);

}  // namespace tool
