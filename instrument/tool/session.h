#pragma once
// mutara-instrument at work, until it is stopped: commands from standard input, messages from
// MIDI in, and the messages of a dump that --message-gap spreads out.
//
//   command                what it does
//   kill, previous, next   sends the release of remote-control key 94, 95 or 96
//   keys                   sends all three, in this order
//   dump                   sends the voice (all at once, or spread out by --message-gap)
//   bank, voice            prints the 32 internal voices' bank dump, or the current voice
//   play                   plays the audition of the current voice again
//   quit                   ends the session (so do SIGINT and SIGTERM)
//
// Every message from MIDI in is logged (one line, at its arrival time) and answered; channel
// messages also play the voice.

#include <atomic>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "instrument/instrument.h"
#include "instrument/synth_instrument.h"
#include "instrument/tool/link.h"
#include "instrument/tool/options.h"

namespace tool {

// Set by quit, SIGINT and SIGTERM; the session ends at its next turn.
extern std::atomic<bool> stopRequested;

// SIGINT and SIGTERM stop the session; a reader that has gone (SIGPIPE) does not end it.
void InstallSignalHandlers();

class Session {
public:
    Session(const Options& options, MidiLink& midi, SynthInstrument& synth);

    // Logs "ready", runs until stopped, closes the ports and logs "stopped".
    void Run();

private:
    void Log(double when, const std::string& line) const;
    void Send(const VirtualInstrument::Message& message) { midi.Send(message); }
    void SendDump(const std::vector<VirtualInstrument::Message>& messages);
    void ReadStandardInput();
    void RunCommands();
    void RunCommand(const std::string& command);
    void AnswerArrivedMessages();
    void SendDueDumpMessage();

    const Options& options;
    MidiLink& midi;
    SynthInstrument& synth;
    VirtualInstrument& instrument;  // synth's voice memory, touched on this thread only
    const std::uint8_t channel;     // 0-15, of the remote-control keys
    std::deque<VirtualInstrument::Message> dumpQueue;  // a dump's messages still to send
    double nextDumpMessage = 0;                        // when the next of them is due, seconds
    bool inputOpen = true;                             // standard input has not ended
    std::string pending;                               // standard input not yet run
};

}  // namespace tool
