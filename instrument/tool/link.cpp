#include "instrument/tool/link.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include <rtmidi/RtMidi.h>

#include "lockfree/spsc_queue.h"
#include "platform/jack/jack_client.h"
#include "platform/jack/jack_midi_endpoint.h"
#include "platform/midi_library_messages.h"

namespace tool {

namespace {

// A message taken in by RtMidi's thread, with its arrival time (seconds, monotonic clock).
struct Arrival {
    double when = 0;
    Message message;
};

// Messages from RtMidi's thread to the main loop, through a queue that neither side locks. A
// message that finds the queue full is dropped.
using Inbox = lockfree::SpscQueue<Arrival, 4096>;

void OnMidi(double, std::vector<unsigned char>* message, void* user) {
    static_cast<Inbox*>(user)->Push(Arrival{MonotonicSeconds(), *message});
}

void KeepError(RtMidiError::Type, const std::string& text, void* user) {
    *static_cast<std::string*>(user) = text;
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

}  // namespace

// On JACK, ports of our own JACK client (the platform's, named after --name); on the ALSA
// sequencer, RtMidi's.
struct MidiLink::Ports {
    Inbox inbox;  // what `in` has received; first, so that it outlives `in`
    std::unique_ptr<RtMidiIn> in;
    std::unique_ptr<RtMidiOut> out;
    std::unique_ptr<JackMidiEndpoint> jack;  // set on JACK, in place of in and out
    std::string inError, outError;           // RtMidi's last error on each
    RtMidi::Api api = RtMidi::UNSPECIFIED;   // the system reached
};

double MonotonicSeconds() {
    auto since = std::chrono::steady_clock::now().time_since_epoch();
    return std::chrono::duration<double>(since).count();
}

MidiLink::MidiLink() : ports_(std::make_unique<Ports>()) {}

MidiLink::~MidiLink() = default;

bool MidiLink::Jack() const {
    return ports_->api == RtMidi::UNIX_JACK;
}

const char* MidiLink::SystemName() const {
    return ApiName(ports_->api);
}

std::string MidiLink::OutputPortName(const Options& options) const {
    return Jack() ? options.name + ":out" : options.name + "-out:out";
}

void MidiLink::Send(const Message& message) {
    if (ports_->jack)
        ports_->jack->Send(message.data(), message.size());
    else
        ports_->out->sendMessage(&message);
}

void MidiLink::TakeArrived(std::deque<std::pair<double, Message>>& into) {
    double when = 0;
    if (ports_->jack)
        for (Message message; ports_->jack->Receive(message, when);)
            into.emplace_back(when, message);
    for (Arrival arrival; ports_->inbox.Pop(arrival);)  // the ALSA sequencer's messages
        into.emplace_back(arrival.when, std::move(arrival.message));
}

void MidiLink::Close() {
    ports_->jack.reset();
    if (ports_->in)
        ports_->in->closePort();
    if (ports_->out)
        ports_->out->closePort();
}

std::vector<std::string> MidiLink::Sources() {
    return ports_->jack ? ports_->jack->Sources() : PortNames(*ports_->in);
}

std::vector<std::string> MidiLink::Destinations() {
    return ports_->jack ? ports_->jack->Destinations() : PortNames(*ports_->out);
}

bool MidiLink::Connect(const Options& options, std::string& why) {
    Ports& midi = *ports_;
    SilenceMidiLibraryMessages();
    for (RtMidi::Api candidate : Candidates(options)) {
        if (candidate == RtMidi::UNIX_JACK) {
            JackClient::SetClientName(options.name);
            std::string error;
            if (JackClient::Instance().Reach(error)) {
                midi.jack = std::make_unique<JackMidiEndpoint>();
                midi.api = candidate;
                return true;
            }
            why += std::string(why.empty() ? "" : "; ") + "JACK: " + error;
            continue;
        }
        CaptureStandardError warnings;  // RtMidi's, before the error callbacks are set
        try {
            auto newIn = std::make_unique<RtMidiIn>(candidate, options.name, 1000);
            auto newOut = std::make_unique<RtMidiOut>(candidate, options.name + "-out");
            newIn->setErrorCallback(KeepError, &midi.inError);
            newOut->setErrorCallback(KeepError, &midi.outError);
            midi.inError.clear();
            newIn->getPortCount();  // JACK: reaches the server now
            if (!midi.inError.empty()) {
                why +=
                    std::string(why.empty() ? "" : "; ") + ApiName(candidate) + ": " + midi.inError;
                continue;
            }
            midi.in = std::move(newIn);
            midi.out = std::move(newOut);
            midi.api = candidate;
            return true;
        } catch (const RtMidiError& error) {
            why += std::string(why.empty() ? "" : "; ") + ApiName(candidate) + ": " +
                   error.getMessage();
        }
    }
    return false;
}

namespace {

// The step below on JACK: both ports on the instrument's client, received messages kept in
// the endpoint's ring until the session takes them.
bool OpenJackPorts(const Options& options, MidiLink& link, JackMidiEndpoint& jack) {
    std::string from, to;
    if (!options.connectFrom.empty()) {
        std::vector<std::string> sources = link.Sources();
        int port = FindPort(sources, options.connectFrom);
        if (port < 0) {
            std::fprintf(stderr, "mutara-instrument: no output port \"%s\" to connect from\n",
                         options.connectFrom.c_str());
            return false;
        }
        from = sources[static_cast<std::size_t>(port)];
    }
    if (!options.connectTo.empty()) {
        std::vector<std::string> destinations = link.Destinations();
        int port = FindPort(destinations, options.connectTo);
        if (port < 0) {
            std::fprintf(stderr, "mutara-instrument: no input port \"%s\" to connect to\n",
                         options.connectTo.c_str());
            return false;
        }
        to = destinations[static_cast<std::size_t>(port)];
    }
    std::string error;
    if (!jack.Open(from, to, error)) {
        std::fprintf(stderr, "mutara-instrument: cannot open its ports: %s\n", error.c_str());
        return false;
    }
    return true;
}

}  // namespace

bool MidiLink::OpenPorts(const Options& options) {
    Ports& midi = *ports_;
    if (midi.jack)
        return OpenJackPorts(options, *this, *midi.jack);
    midi.in->ignoreTypes(false, true, true);
    midi.in->setCallback(OnMidi, &midi.inbox);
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

bool ReachMidiSystem(const Options& options, MidiLink& midi) {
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

void ListPorts(MidiLink& midi) {
    std::printf("%s output ports (sources):\n", midi.SystemName());
    for (const std::string& name : midi.Sources())
        std::printf("  %s\n", name.c_str());
    std::printf("%s input ports (destinations):\n", midi.SystemName());
    for (const std::string& name : midi.Destinations())
        std::printf("  %s\n", name.c_str());
}

}  // namespace tool
