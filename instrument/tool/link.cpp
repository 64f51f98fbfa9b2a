/*
 * Connects the tool to a MIDI system and moves messages through one endpoint. Connect tries the
 * candidate systems in order and keeps the first endpoint that can be made; OpenPorts then turns
 * the requested port names into full ones and opens the endpoint with them. After that Send passes
 * messages out and TakeArrived drains those received. Everything but TakeArrived, Close and the
 * naming methods dereferences the endpoint unchecked, so a successful Connect must come first.
 */
#include "instrument/tool/link.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "platform/midi_endpoint.h"

namespace tool {

namespace {

// The MIDI system to use, by the same rule as Mutara's.
std::vector<MidiSystem> Candidates(const Options& options) {
    std::string wanted = options.api;
    if (wanted.empty()) {
        // The environment counts only when the option is empty; an unset variable becomes an empty
        // string, since a std::string cannot be built from null.
        const char* env = std::getenv("MUTARA_MIDI_API");
        wanted = env ? env : "";
    }
    if (wanted == "jack")
        return {MidiSystem::Jack};
    if (wanted == "alsa")
        return {MidiSystem::AlsaSequencer};
    // Order is preference: Connect stops at the first that works, so JACK is tried only when the
    // sequencer fails.
    return {MidiSystem::AlsaSequencer, MidiSystem::Jack};
}

// The port named `wanted`, or else the first whose name contains it; -1 when none does.
int FindPort(const std::vector<std::string>& names, const std::string& wanted) {
    // Exact names get a full pass first, so a longer name listed earlier cannot win: for
    // "synth:in" among "synth:in2" and "synth:in" the result is 1, not 0.
    for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i] == wanted)
            return static_cast<int>(i);
    for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i].find(wanted) != std::string::npos)
            return static_cast<int>(i);
    return -1;
}

}  // namespace

// The platform's ports of a program of its own, on the system reached.
struct MidiLink::Ports {
    std::unique_ptr<MidiEndpoint> endpoint;         // null before Connect and after Close
    // Close leaves this as it is, so the naming methods still answer afterwards.
    MidiSystem system = MidiSystem::AlsaSequencer;  // the system reached
};

double MonotonicSeconds() {
    auto since = std::chrono::steady_clock::now().time_since_epoch();
    return std::chrono::duration<double>(since).count();
}

MidiLink::MidiLink() : ports_(std::make_unique<Ports>()) {}

// Defined here, where Ports is complete, because unique_ptr needs the full type to delete it.
MidiLink::~MidiLink() = default;

bool MidiLink::Jack() const {
    return ports_->system == MidiSystem::Jack;
}

const char* MidiLink::SystemName() const {
    return MidiSystemName(ports_->system);
}

std::string MidiLink::OutputPortName(const Options& options) const {
    // With the name "fm" this gives "fm:out" on JACK and "fm-out:out" on the sequencer.
    return Jack() ? options.name + ":out" : options.name + "-out:out";
}

void MidiLink::Send(const Message& message) {
    ports_->endpoint->Send(message.data(), message.size());
}

void MidiLink::TakeArrived(std::deque<std::pair<double, Message>>& into) {
    double when = 0;
    // Receive returns false once nothing is waiting, which ends the loop; after Close nothing is
    // appended.
    if (ports_->endpoint)
        for (Message message; ports_->endpoint->Receive(message, when);)
            into.emplace_back(when, std::move(message));
}

void MidiLink::Close() {
    ports_->endpoint.reset();
}

std::vector<std::string> MidiLink::Sources() {
    return ports_->endpoint->Sources();
}

std::vector<std::string> MidiLink::Destinations() {
    return ports_->endpoint->Destinations();
}

bool MidiLink::Connect(const Options& options, std::string& why) {
    for (MidiSystem candidate : Candidates(options)) {
        std::string error;
        if (auto endpoint = MakeMidiEndpoint(candidate, options.name, error)) {
            ports_->endpoint = std::move(endpoint);
            ports_->system = candidate;
            return true;
        }
        // Failures accumulate as "system: error", joined by "; ", so the caller can report each
        // system tried.
        why += std::string(why.empty() ? "" : "; ") + MidiSystemName(candidate) + ": " + error;
    }
    return false;
}

bool MidiLink::OpenPorts(const Options& options) {
    // Both names are looked up before anything is opened, so an unknown one fails with no port
    // made. One left empty asks for no connection on that side.
    std::string from, to;
    if (!options.connectFrom.empty()) {
        std::vector<std::string> sources = Sources();
        int port = FindPort(sources, options.connectFrom);
        if (port < 0) {
            std::fprintf(stderr, "mutara-instrument: no output port \"%s\" to connect from\n",
                         options.connectFrom.c_str());
            return false;
        }
        from = sources[static_cast<std::size_t>(port)];
    }
    if (!options.connectTo.empty()) {
        std::vector<std::string> destinations = Destinations();
        int port = FindPort(destinations, options.connectTo);
        if (port < 0) {
            std::fprintf(stderr, "mutara-instrument: no input port \"%s\" to connect to\n",
                         options.connectTo.c_str());
            return false;
        }
        to = destinations[static_cast<std::size_t>(port)];
    }
    std::string error;
    if (!ports_->endpoint->Open(from, to, error)) {
        std::fprintf(stderr, "mutara-instrument: cannot open its ports: %s\n", error.c_str());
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
