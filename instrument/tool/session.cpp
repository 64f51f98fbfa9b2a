/*
 * Runs the instrument as a loop on one thread until stopRequested is set by a signal or by quit.
 * Each turn reads standard input into pending, runs the complete lines in it, answers the MIDI
 * messages that have arrived, and sends at most one message of a spaced-out dump. The wait of up
 * to 2 ms in ReadStandardInput paces the whole loop, so no other step may block for long. Dumps
 * asked for by command and by MIDI share dumpQueue and its due time.
 */
#include "instrument/tool/session.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <utility>

namespace tool {

std::atomic<bool> stopRequested{false};

namespace {

// Only stores the flag; the ports are closed and the last line is logged by Run, since neither
// belongs in a signal handler.
void OnSignal(int) {
    stopRequested = true;
}

struct Key {
    const char* command;
    std::uint8_t key;
};
// The order here is the order in which "keys" sends them. A new entry becomes a command by itself,
// but the list in the unknown-command message is written out separately.
constexpr Key Keys[] = {{"kill", 94}, {"previous", 95}, {"next", 96}};

}  // namespace

void InstallSignalHandlers() {
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    std::signal(SIGPIPE, SIG_IGN);
}

// Keeps references to all three arguments, so they must outlive the session. The channel goes from
// 1-16 to the 0-15 that MIDI status bytes carry: channel 1 becomes 0. It has to be in range
// already, as ParseOptions ensures.
Session::Session(const Options& options, MidiLink& midi, SynthInstrument& synth)
    : options(options), midi(midi), synth(synth), instrument(synth.Instrument()),
      channel(static_cast<std::uint8_t>(options.channel - 1)) {}

void Session::Run() {
    Log(MonotonicSeconds(), "ready: " + options.name + ":in and " + midi.OutputPortName(options) +
                                " on " + midi.SystemName() + ", voice \"" + instrument.VoiceName() +
                                "\"");
    // The flag is tested once a turn: after "quit" the rest of that turn still runs, and dump
    // messages still queued after it are not sent.
    while (!stopRequested) {
        ReadStandardInput();
        RunCommands();
        AnswerArrivedMessages();
        SendDueDumpMessage();
    }
    midi.Close();
    Log(MonotonicSeconds(), "stopped");
}

void Session::Log(double when, const std::string& line) const {
    if (options.timestamps)
        std::printf("%.6f %s\n", when, line.c_str());
    else
        std::printf("%s\n", line.c_str());
}

// All at once, or queued for SendDueDumpMessage when --message-gap asks for gaps.
void Session::SendDump(const std::vector<VirtualInstrument::Message>& messages) {
    if (options.messageGap == 0) {
        for (const auto& message : messages)
            Send(message);
        return;
    }
    // Only an empty queue starts a new schedule, with its first message due at once. A dump added
    // behind another keeps the running due time, so the gap also holds between the two.
    if (dumpQueue.empty())
        nextDumpMessage = MonotonicSeconds();
    dumpQueue.insert(dumpQueue.end(), messages.begin(), messages.end());
}

// Waits up to 2 ms for standard input and keeps what came in `pending`.
void Session::ReadStandardInput() {
    pollfd fd{STDIN_FILENO, POLLIN, 0};
    // After the end of input poll watches no descriptor and merely sleeps 2 ms, which keeps the
    // loop from spinning.
    int ready = poll(&fd, inputOpen ? 1 : 0, 2);
    // A pipe whose writer has gone can report POLLHUP without POLLIN. The read is then what finds
    // the end; without it poll would return at once in every turn.
    if (ready > 0 && (fd.revents & (POLLIN | POLLHUP | POLLERR))) {
        char chunk[256];
        ssize_t got = read(STDIN_FILENO, chunk, sizeof chunk);
        if (got <= 0) {
            inputOpen = false;
        } else {
            pending.append(chunk, static_cast<std::size_t>(got));
        }
    } else if (ready < 0 && errno != EINTR) {
        inputOpen = false;
    }
}

// Every complete line of `pending`, one command each.
void Session::RunCommands() {
    // An unfinished line waits for its rest: from "dump\r\nqu" this runs "dump" and keeps "qu".
    for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
        std::string command = pending.substr(0, end);
        pending.erase(0, end + 1);
        while (!command.empty() && (command.back() == '\r' || command.back() == ' '))
            command.pop_back();
        if (!command.empty())
            RunCommand(command);
    }
}

void Session::RunCommand(const std::string& command) {
    bool known = false;
    for (const Key& key : Keys) {
        // "keys" matches every entry, so the loop sends all of them; any other command matches one
        // at most.
        if (command == key.command || command == "keys") {
            Send(VirtualInstrument::KeyRelease(channel, key.key));
            Log(MonotonicSeconds(),
                "sent key release " + std::to_string(key.key) + " (" + key.command + ")");
            known = true;
        }
    }
    if (command == "dump") {
        SendDump(instrument.VoiceDump());
        Log(MonotonicSeconds(), "sent voice \"" + instrument.VoiceName() + "\"");
    } else if (command == "bank") {
        Log(MonotonicSeconds(), "bank: " + VirtualInstrument::Hex(instrument.BankDump()));
    } else if (command == "voice") {
        Log(MonotonicSeconds(), "voice \"" + instrument.VoiceName() +
                                    "\": " + VirtualInstrument::Hex(instrument.Voice()));
    } else if (command == "play") {
        synth.PlayAudition();
        Log(MonotonicSeconds(), "playing voice \"" + instrument.VoiceName() + "\"");
    } else if (command == "quit") {
        stopRequested = true;
    } else if (!known) {
        Log(MonotonicSeconds(), "unknown command \"" + command +
                                    "\" (kill, previous, next, keys, dump, bank, voice, play, "
                                    "quit)");
    }
}

// The messages that came from MIDI in since the last turn: logged, and answered.
void Session::AnswerArrivedMessages() {
    std::deque<std::pair<double, VirtualInstrument::Message>> arrived;
    midi.TakeArrived(arrived);
    for (const auto& [when, message] : arrived) {
        VirtualInstrument::Reaction reaction = synth.Receive(message);
        // Uses the arrival time, so with --timestamps this line can carry an earlier time than the
        // one above it.
        Log(when, reaction.log);
        SendDump(reaction.answer);
        // Channel messages play the voice; key releases are not answered here (the remote
        // control is typed on standard input).
        if (!message.empty() && message[0] != 0xF0)
            synth.ReceiveShort(message.data(), message.size());
    }
}

void Session::SendDueDumpMessage() {
    if (dumpQueue.empty() || MonotonicSeconds() < nextDumpMessage)
        return;
    Send(dumpQueue.front());
    Log(MonotonicSeconds(),
        "sent dump message (" + std::to_string(dumpQueue.front().size()) + " bytes)");
    dumpQueue.pop_front();
    // Counted from after the send, so the gap is a minimum: with 50 the next message is due 0.05 s
    // later and goes out in the first turn after that.
    nextDumpMessage = MonotonicSeconds() + options.messageGap / 1000.0;
}

}  // namespace tool
