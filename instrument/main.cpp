// mutara-instrument: a virtual four-operator FM instrument on JACK or the ALSA sequencer, so
// that Mutara can be tried and tested without hardware; it plays its voice through the FM
// engine on an audio output. See --help.

#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <rtmidi/RtMidi.h>

#include "audio/audio_output.h"
#include "instrument/instrument.h"
#include "instrument/synth_instrument.h"
#include "lockfree/spsc_queue.h"
#include "platform/jack/jack_client.h"
#include "platform/jack/jack_midi_endpoint.h"
#include "platform/midi_library_messages.h"
#include "sysex/syx_file.h"

namespace {

const char* const Usage = R"(Usage: mutara-instrument [OPTION]...
A virtual FM instrument for Mutara. It opens one MIDI input and one MIDI output port, keeps one
voice, answers Mutara's voice dump request with that voice, takes in voices sent to it (each
message with a correct checksum), keeps 32 internal voices that the bank request fetches and a
bank dump replaces, logs every message it receives on standard output, one line each, and plays
the instrument's remote-control keys on command. It can be heard: every voice taken in is
played through its FM engine (C3, velocity 100, 0.8 s), and notes, sustain pedal, pitch bend,
modulation wheel, breath controller, foot controller and aftertouch sent to its input play the
current voice.

Options:
  --api alsa|jack       MIDI system (default: $MUTARA_MIDI_API, else the ALSA sequencer, or
                        JACK when there is no sequencer)
  --name NAME           client name (default "mutara-instrument"); the ports are NAME:in
                        (input) and NAME:out (output) on JACK, NAME:in and NAME-out:out on
                        the ALSA sequencer
  --connect-from PORT   connect the input from this output port (its full name, or a part of
                        it), for example "Mutara:out"
  --connect-to PORT     connect the output to this input port
  --channel N           MIDI channel 1-16 of the remote-control keys (default 1)
  --voice FILE          start with the 208-byte voice block in FILE (default "INIT VOICE")
  --bank FILE           start with the internal voices in FILE, a .syx file with a bank or
                        voices (default: 32 times "INIT VOICE")
  --message-gap MS      wait MS milliseconds between the messages of a voice dump it sends,
                        as a slow instrument does (default 0)
  --audio alsa|pulse|jack|none
                        audio output (default: JACK with --api jack, else the platform's
                        default output: PulseAudio or PipeWire, else ALSA); $MUTARA_AUDIO_API
                        overrides it. Over JACK it plays through NAME:out_L and NAME:out_R,
                        connected to the system's playback ports when there are any; when no
                        output answers, the instrument plays silently
  --timestamps          begin every log line with the monotonic clock, in seconds
  --list                list the MIDI system's ports and exit
  --help                show this help and exit

Commands on standard input, one a line:
  kill, previous, next  release key 94, 95 or 96 (note-on, velocity 0): the remote control
  keys                  release all three, in this order
  dump                  send the voice, as if started on the instrument by hand
  bank                  print the 32 internal voices as their bank dump
  voice                 print the current voice
  play                  play the audition of the current voice again
  quit                  end the program (so do Ctrl-C and SIGTERM)
When standard input ends, the instrument goes on until it is stopped.

Exit status: 0 when stopped, 1 when no MIDI system can be reached or a port cannot be opened,
2 for a wrong option.
)";

std::atomic<bool> stopRequested{false};

void OnSignal(int) {
    stopRequested = true;
}

struct Options {
    std::string api;
    std::string name = "mutara-instrument";
    std::string connectFrom;
    std::string connectTo;
    unsigned channel = 1;
    std::string voiceFile;
    std::string bankFile;
    bool timestamps = false;
    unsigned messageGap = 0;  // ms between the messages of a dump
    bool list = false;
    std::string audio;  // empty: by --api
};

double MonotonicSeconds() {
    auto since = std::chrono::steady_clock::now().time_since_epoch();
    return std::chrono::duration<double>(since).count();
}

// A message taken in by the MIDI thread, with its arrival time (seconds, monotonic clock).
struct Arrival {
    double when = 0;
    VirtualInstrument::Message message;
};

// Messages from the MIDI thread (RtMidi's, on the ALSA sequencer) to the main loop, through a
// queue that neither side locks, so that the MIDI thread never waits for the main loop. A
// message that finds the queue full is dropped.
using Inbox = lockfree::SpscQueue<Arrival, 4096>;

// On the main loop: appends every message that has arrived, in arrival order.
void TakeArrived(Inbox& inbox, std::deque<std::pair<double, VirtualInstrument::Message>>& into) {
    for (Arrival arrival; inbox.Pop(arrival);)
        into.emplace_back(arrival.when, std::move(arrival.message));
}

void OnMidi(double, std::vector<unsigned char>* message, void* user) {
    static_cast<Inbox*>(user)->Push(Arrival{MonotonicSeconds(), *message});
}

void KeepError(RtMidiError::Type, const std::string& text, void* user) {
    *static_cast<std::string*>(user) = text;
}

bool ParseOptions(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        auto value = [&](std::string& target) {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "mutara-instrument: %s needs a value\n", arg.c_str());
                return false;
            }
            target = argv[++i];
            return true;
        };
        std::string channel;
        if (arg == "--help" || arg == "-h") {
            std::fputs(Usage, stdout);
            std::exit(0);
        } else if (arg == "--api") {
            if (!value(options.api))
                return false;
            if (options.api != "alsa" && options.api != "jack") {
                std::fprintf(stderr, "mutara-instrument: --api takes alsa or jack\n");
                return false;
            }
        } else if (arg == "--name") {
            if (!value(options.name))
                return false;
        } else if (arg == "--connect-from") {
            if (!value(options.connectFrom))
                return false;
        } else if (arg == "--connect-to") {
            if (!value(options.connectTo))
                return false;
        } else if (arg == "--channel") {
            if (!value(channel))
                return false;
            char* end = nullptr;
            long n = std::strtol(channel.c_str(), &end, 10);
            if (*end || n < 1 || n > 16) {
                std::fprintf(stderr, "mutara-instrument: --channel takes 1 to 16\n");
                return false;
            }
            options.channel = static_cast<unsigned>(n);
        } else if (arg == "--voice") {
            if (!value(options.voiceFile))
                return false;
        } else if (arg == "--bank") {
            if (!value(options.bankFile))
                return false;
        } else if (arg == "--message-gap") {
            std::string gap;
            if (!value(gap))
                return false;
            char* end = nullptr;
            long n = std::strtol(gap.c_str(), &end, 10);
            if (gap.empty() || *end || n < 0 || n > 60000) {
                std::fprintf(stderr, "mutara-instrument: --message-gap takes 0 to 60000\n");
                return false;
            }
            options.messageGap = static_cast<unsigned>(n);
        } else if (arg == "--audio") {
            if (!value(options.audio))
                return false;
            if (options.audio != "alsa" && options.audio != "pulse" && options.audio != "jack" &&
                options.audio != "none") {
                std::fprintf(stderr,
                             "mutara-instrument: --audio takes alsa, pulse, jack or none\n");
                return false;
            }
        } else if (arg == "--timestamps") {
            options.timestamps = true;
        } else if (arg == "--list") {
            options.list = true;
        } else {
            std::fprintf(stderr, "mutara-instrument: unknown option %s\n", arg.c_str());
            return false;
        }
    }
    return true;
}

// The output port's full name. On JACK both ports are on one client of ours; RtMidi (the ALSA
// sequencer) makes one client for each direction.
std::string OutputPortName(const Options& options, RtMidi::Api api) {
    return api == RtMidi::UNIX_JACK ? options.name + ":out" : options.name + "-out:out";
}

// The MIDI system to use, by the same rule as Mutara's.
std::vector<RtMidi::Api> Candidates(const Options& options) {
    std::string wanted = options.api;
    if (wanted.empty()) {
        const char* env = std::getenv("MUTARA_MIDI_API");
        wanted = env ? env : "";
    }
    if (wanted == "jack")
        return {RtMidi::UNIX_JACK};
    if (wanted == "alsa")
        return {RtMidi::LINUX_ALSA};
    return {RtMidi::LINUX_ALSA, RtMidi::UNIX_JACK};
}

const char* ApiName(RtMidi::Api api) {
    return api == RtMidi::UNIX_JACK ? "JACK" : "ALSA sequencer";
}

// The port named `wanted`, or else the first whose name contains it; -1 when none does.
int FindPort(const std::vector<std::string>& names, const std::string& wanted) {
    for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i] == wanted)
            return static_cast<int>(i);
    for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i].find(wanted) != std::string::npos)
            return static_cast<int>(i);
    return -1;
}

template <class Midi> std::vector<std::string> PortNames(Midi& midi) {
    std::vector<std::string> names;
    for (unsigned i = 0; i < midi.getPortCount(); ++i)
        names.push_back(midi.getPortName(i));
    return names;
}

// Opens a port connected to port `number` (the ALSA sequencer connects at once).
template <class Midi> void ConnectAndWait(Midi& midi, unsigned number, const std::string& name) {
    midi.openPort(number, name);
}

// The instrument's two ports: on JACK, ports of our own JACK client (the platform's, named
// after --name); on the ALSA sequencer, RtMidi's.
class Midi {
public:
    std::unique_ptr<RtMidiIn> in;
    std::unique_ptr<RtMidiOut> out;
    std::unique_ptr<JackMidiEndpoint> jack;
    std::string inError, outError;
    RtMidi::Api api = RtMidi::UNSPECIFIED;

    void Send(const std::vector<std::uint8_t>& message) {
        if (jack)
            jack->Send(message.data(), message.size());
        else
            out->sendMessage(&message);
    }

    void Close() {
        jack.reset();
        if (in)
            in->closePort();
        if (out)
            out->closePort();
    }

    std::vector<std::string> Sources() {
        return jack ? JackMidiEndpoint::Sources() : PortNames(*in);
    }
    std::vector<std::string> Destinations() {
        return jack ? JackMidiEndpoint::Destinations() : PortNames(*out);
    }

    // Reaches a MIDI system: false with `why` when none of the candidates answers.
    bool Connect(const Options& options, std::string& why) {
        SilenceMidiLibraryMessages();
        for (RtMidi::Api candidate : Candidates(options)) {
            if (candidate == RtMidi::UNIX_JACK) {
                JackClient::SetClientName(options.name);
                std::string error;
                if (JackClient::Instance().Reach(error)) {
                    jack = std::make_unique<JackMidiEndpoint>();
                    api = candidate;
                    return true;
                }
                why += std::string(why.empty() ? "" : "; ") + "JACK: " + error;
                continue;
            }
            CaptureStandardError warnings;  // RtMidi's, before the error callbacks are set
            try {
                auto newIn = std::make_unique<RtMidiIn>(candidate, options.name, 1000);
                auto newOut = std::make_unique<RtMidiOut>(candidate, options.name + "-out");
                newIn->setErrorCallback(KeepError, &inError);
                newOut->setErrorCallback(KeepError, &outError);
                inError.clear();
                newIn->getPortCount();  // JACK: reaches the server now
                if (!inError.empty()) {
                    why +=
                        std::string(why.empty() ? "" : "; ") + ApiName(candidate) + ": " + inError;
                    continue;
                }
                in = std::move(newIn);
                out = std::move(newOut);
                api = candidate;
                return true;
            } catch (const RtMidiError& error) {
                why += std::string(why.empty() ? "" : "; ") + ApiName(candidate) + ": " +
                       error.getMessage();
            }
        }
        return false;
    }
};

// Step: the voice to start with, from --voice FILE. False (and says why) when it cannot be used.
bool LoadVoice(const Options& options, VirtualInstrument& instrument) {
    if (options.voiceFile.empty())
        return true;
    std::ifstream file(options.voiceFile, std::ios::binary);
    std::vector<std::uint8_t> block((std::istreambuf_iterator<char>(file)),
                                    std::istreambuf_iterator<char>());
    if (!file.good() && !file.eof()) {
        std::fprintf(stderr, "mutara-instrument: cannot read %s\n", options.voiceFile.c_str());
        return false;
    }
    if (!instrument.SetVoice(block)) {
        std::fprintf(stderr, "mutara-instrument: %s is not a 208-byte voice block\n",
                     options.voiceFile.c_str());
        return false;
    }
    return true;
}

// Step: the internal voices to start with, from --bank FILE: the first 32 voices of a .syx
// file, from a bank or single voices. False (and says why) when it cannot be used.
bool LoadBank(const Options& options, VirtualInstrument& instrument) {
    if (options.bankFile.empty())
        return true;
    std::ifstream file(options.bankFile, std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                                    std::istreambuf_iterator<char>());
    if (!file.good() && !file.eof()) {
        std::fprintf(stderr, "mutara-instrument: cannot read %s\n", options.bankFile.c_str());
        return false;
    }
    SyxContents contents;
    std::string error;
    if (!ReadSyx(bytes.data(), bytes.size(), SyxReadOptions{}, contents, error)) {
        std::fprintf(stderr, "mutara-instrument: %s: %s\n", options.bankFile.c_str(),
                     error.c_str());
        return false;
    }
    return instrument.SetBank(contents.voices);
}

// Step: a MIDI system. False (and says what to start) when none can be reached.
bool ReachMidiSystem(const Options& options, Midi& midi) {
    std::string why;
    if (midi.Connect(options, why))
        return true;
    std::fprintf(stderr,
                 "mutara-instrument: cannot reach a MIDI system (%s)\n"
                 "Start a JACK server (for example: jackd -d dummy) or load the ALSA "
                 "sequencer (modprobe snd-seq), or choose one with --api.\n",
                 why.c_str());
    return false;
}

// --list: the MIDI system's ports in both directions.
void ListPorts(Midi& midi) {
    std::printf("%s output ports (sources):\n", ApiName(midi.api));
    for (const std::string& name : midi.Sources())
        std::printf("  %s\n", name.c_str());
    std::printf("%s input ports (destinations):\n", ApiName(midi.api));
    for (const std::string& name : midi.Destinations())
        std::printf("  %s\n", name.c_str());
}

// The step below on JACK: both ports on the instrument's client, received messages kept in
// the endpoint's ring until the session takes them.
bool OpenJackPorts(const Options& options, Midi& midi) {
    std::string from, to;
    if (!options.connectFrom.empty()) {
        std::vector<std::string> sources = midi.Sources();
        int port = FindPort(sources, options.connectFrom);
        if (port < 0) {
            std::fprintf(stderr, "mutara-instrument: no output port \"%s\" to connect from\n",
                         options.connectFrom.c_str());
            return false;
        }
        from = sources[static_cast<std::size_t>(port)];
    }
    if (!options.connectTo.empty()) {
        std::vector<std::string> destinations = midi.Destinations();
        int port = FindPort(destinations, options.connectTo);
        if (port < 0) {
            std::fprintf(stderr, "mutara-instrument: no input port \"%s\" to connect to\n",
                         options.connectTo.c_str());
            return false;
        }
        to = destinations[static_cast<std::size_t>(port)];
    }
    std::string error;
    if (!midi.jack->Open(from, to, error)) {
        std::fprintf(stderr, "mutara-instrument: cannot open its ports: %s\n", error.c_str());
        return false;
    }
    return true;
}

// Step: the input port (delivering into `inbox`) and the output port, each a port of its own
// or connected to the one that --connect-from / --connect-to names. False (and says why) when
// either cannot be had.
bool OpenPorts(const Options& options, Midi& midi, Inbox& inbox) {
    if (midi.jack)
        return OpenJackPorts(options, midi);
    midi.in->ignoreTypes(false, true, true);
    midi.in->setCallback(OnMidi, &inbox);
    midi.inError.clear();
    midi.outError.clear();
    if (options.connectFrom.empty()) {
        midi.in->openVirtualPort("in");
    } else {
        int port = FindPort(PortNames(*midi.in), options.connectFrom);
        if (port < 0) {
            std::fprintf(stderr, "mutara-instrument: no output port \"%s\" to connect from\n",
                         options.connectFrom.c_str());
            return false;
        }
        ConnectAndWait(*midi.in, static_cast<unsigned>(port), "in");
    }
    if (options.connectTo.empty()) {
        midi.out->openVirtualPort("out");
    } else {
        int port = FindPort(PortNames(*midi.out), options.connectTo);
        if (port < 0) {
            std::fprintf(stderr, "mutara-instrument: no input port \"%s\" to connect to\n",
                         options.connectTo.c_str());
            return false;
        }
        ConnectAndWait(*midi.out, static_cast<unsigned>(port), "out");
    }
    if (!midi.inError.empty() || !midi.outError.empty()) {
        std::fprintf(stderr, "mutara-instrument: cannot open its ports: %s%s%s\n",
                     midi.inError.c_str(), midi.inError.empty() ? "" : " ", midi.outError.c_str());
        return false;
    }
    return true;
}

// The engine on an audio output, when there is one: its state goes to standard error, so that
// the log on standard output stays one line per message.
class InstrumentAudio final : public AudioRenderer {
public:
    explicit InstrumentAudio(SynthInstrument& synth) : synth_(synth) {}

    void Start(const Options& options, RtMidi::Api api) {
        AudioSettings settings;
        settings.api = options.audio.empty() && api == RtMidi::UNIX_JACK ? "jack" : options.audio;
        // JACK audio comes from the instrument's own client, also when MIDI is on the sequencer.
        JackClient::SetClientName(options.name);
        if (output_.Start(settings, *this))
            std::fprintf(stderr, "mutara-instrument: audio: %s\n", output_.Description().c_str());
        else
            std::fprintf(stderr, "mutara-instrument: no audio output: %s\n",
                         output_.Reason().c_str());
    }

    void PrepareRender(double sampleRate) override { synth_.PrepareRender(sampleRate); }
    void Render(float* left, float* right, std::size_t frames) override {
        synth_.Render(left, right, frames);
    }

private:
    SynthInstrument& synth_;
    AudioOutput output_;
};

void InstallSignalHandlers() {
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    std::signal(SIGPIPE, SIG_IGN);
}

// Step: the instrument at work, until it is stopped: commands from standard input, messages
// from MIDI in, and the messages of a dump that --message-gap spreads out.
class Session {
public:
    Session(const Options& options, Midi& midi, SynthInstrument& synth, Inbox& inbox)
        : options(options), midi(midi), synth(synth), instrument(synth.Instrument()), inbox(inbox),
          channel(static_cast<std::uint8_t>(options.channel - 1)) {}

    void Run() {
        Log(MonotonicSeconds(), "ready: " + options.name + ":in and " +
                                    OutputPortName(options, midi.api) + " on " + ApiName(midi.api) +
                                    ", voice \"" + instrument.VoiceName() + "\"");
        while (!stopRequested) {
            ReadStandardInput();
            RunCommands();
            AnswerArrivedMessages();
            SendDueDumpMessage();
        }
        midi.Close();
        Log(MonotonicSeconds(), "stopped");
    }

private:
    struct Key {
        const char* command;
        std::uint8_t key;
    };
    static constexpr Key Keys[] = {{"kill", 94}, {"previous", 95}, {"next", 96}};

    void Log(double when, const std::string& line) const {
        if (options.timestamps)
            std::printf("%.6f %s\n", when, line.c_str());
        else
            std::printf("%s\n", line.c_str());
    }

    void Send(const VirtualInstrument::Message& message) { midi.Send(message); }

    // All at once, or queued for SendDueDumpMessage when --message-gap asks for gaps.
    void SendDump(const std::vector<VirtualInstrument::Message>& messages) {
        if (options.messageGap == 0) {
            for (const auto& message : messages)
                Send(message);
            return;
        }
        if (dumpQueue.empty())
            nextDumpMessage = MonotonicSeconds();
        dumpQueue.insert(dumpQueue.end(), messages.begin(), messages.end());
    }

    // Waits up to 2 ms for standard input and keeps what came in `pending`.
    void ReadStandardInput() {
        pollfd fd{STDIN_FILENO, POLLIN, 0};
        int ready = poll(&fd, inputOpen ? 1 : 0, 2);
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
    void RunCommands() {
        for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
            std::string command = pending.substr(0, end);
            pending.erase(0, end + 1);
            while (!command.empty() && (command.back() == '\r' || command.back() == ' '))
                command.pop_back();
            if (!command.empty())
                RunCommand(command);
        }
    }

    void RunCommand(const std::string& command) {
        bool known = false;
        for (const Key& key : Keys) {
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
    void AnswerArrivedMessages() {
        std::deque<std::pair<double, VirtualInstrument::Message>> arrived;
        double when = 0;
        if (midi.jack)
            for (VirtualInstrument::Message message; midi.jack->Receive(message, when);)
                arrived.emplace_back(when, message);
        TakeArrived(inbox, arrived);  // the ALSA sequencer's messages
        for (const auto& [when, message] : arrived) {
            VirtualInstrument::Reaction reaction = synth.Receive(message);
            Log(when, reaction.log);
            SendDump(reaction.answer);
            // Channel messages play the voice; key releases are not answered here (the remote
            // control is typed on standard input).
            if (!message.empty() && message[0] != 0xF0)
                synth.ReceiveShort(message.data(), message.size());
        }
    }

    void SendDueDumpMessage() {
        if (dumpQueue.empty() || MonotonicSeconds() < nextDumpMessage)
            return;
        Send(dumpQueue.front());
        Log(MonotonicSeconds(),
            "sent dump message (" + std::to_string(dumpQueue.front().size()) + " bytes)");
        dumpQueue.pop_front();
        nextDumpMessage = MonotonicSeconds() + options.messageGap / 1000.0;
    }

    const Options& options;
    Midi& midi;
    SynthInstrument& synth;
    VirtualInstrument& instrument;  // synth's voice memory, touched on this thread only
    Inbox& inbox;
    const std::uint8_t channel;                        // 0-15, of the remote-control keys
    std::deque<VirtualInstrument::Message> dumpQueue;  // a dump's messages still to send
    double nextDumpMessage = 0;                        // when the next of them is due, seconds
    bool inputOpen = true;                             // standard input has not ended
    std::string pending;                               // standard input not yet run
};

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!ParseOptions(argc, argv, options)) {
        std::fprintf(stderr, "Try 'mutara-instrument --help'.\n");
        return 2;
    }
    std::setvbuf(stdout, nullptr, _IOLBF, 0);

    SynthInstrument synth;
    VirtualInstrument& instrument = synth.Instrument();
    if (!LoadVoice(options, instrument) || !LoadBank(options, instrument))
        return 1;
    synth.SetVoice(instrument.Voice());  // the engine plays the voice it starts with
    Midi midi;
    if (!ReachMidiSystem(options, midi))
        return 1;
    if (options.list) {
        ListPorts(midi);
        return 0;
    }
    auto inbox = std::make_unique<Inbox>();
    if (!OpenPorts(options, midi, *inbox))
        return 1;
    InstallSignalHandlers();
    InstrumentAudio audio(synth);
    audio.Start(options, midi.api);
    Session(options, midi, synth, *inbox).Run();
    return 0;
}
