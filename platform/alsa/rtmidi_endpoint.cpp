// RtMidiEndpoint (rtmidi_endpoint.h): a program's own two ports on the ALSA sequencer, over
// RtMidi.

#include "platform/alsa/rtmidi_endpoint.h"

#include <chrono>
#include <utility>

#include <rtmidi/RtMidi.h>

#include "lockfree/spsc_queue.h"
#include "platform/midi_library_messages.h"

namespace {

constexpr RtMidi::Api Sequencer = RtMidi::LINUX_ALSA;

// A message taken in by RtMidi's thread, with its arrival time (seconds, monotonic clock).
struct Arrival {
    double when = 0;                    // seconds on std::chrono::steady_clock
    std::vector<std::uint8_t> message;  // one complete message
};

// Messages from RtMidi's thread to the program, through a queue that neither side locks. A
// message that finds the queue full is dropped.
using Inbox = lockfree::SpscQueue<Arrival, 4096>;

double MonotonicSeconds() {
    auto since = std::chrono::steady_clock::now().time_since_epoch();
    return std::chrono::duration<double>(since).count();
}

void OnMidi(double, std::vector<unsigned char>* message, void* user) {
    static_cast<Inbox*>(user)->Push(Arrival{MonotonicSeconds(), *message});
}

void KeepError(RtMidiError::Type, const std::string& text, void* user) {
    *static_cast<std::string*>(user) = text;
}

template <class Midi> std::vector<std::string> PortNames(Midi& midi) {
    std::vector<std::string> names;
    for (unsigned i = 0; i < midi.getPortCount(); ++i)
        names.push_back(midi.getPortName(i));
    return names;
}

// The number of the port named `name` in `midi`'s list now; false when it is not there (it
// went since it was listed).
template <class Midi> bool FindPort(Midi& midi, const std::string& name, unsigned& number) {
    for (unsigned i = 0; i < midi.getPortCount(); ++i) {
        if (midi.getPortName(i) == name) {
            number = i;
            return true;
        }
    }
    return false;
}

// Opens a port connected to port `number` (the ALSA sequencer connects at once).
template <class Midi> void ConnectAndWait(Midi& midi, unsigned number, const std::string& name) {
    midi.openPort(number, name);
}

// Opens `midi`'s port `name`: a port of its own when `peer` is "", else connected to the port
// of that full name. What goes wrong is in `error`, through the error callback or here.
template <class Midi>
void OpenPort(Midi& midi, const std::string& peer, const std::string& name, std::string& error) {
    if (peer.empty()) {
        midi.openVirtualPort(name);
        return;
    }
    unsigned number = 0;
    if (FindPort(midi, peer, number))
        ConnectAndWait(midi, number, name);
    else
        error = "no port \"" + peer + "\" any more";
}

}  // namespace

// The error texts come before the RtMidi objects, so that they outlive the callbacks that
// write them.
struct RtMidiEndpoint::Ports {
    Inbox inbox;                     // what `in` has received; first, so that it outlives `in`
    std::string inError, outError;   // RtMidi's last error on each
    std::unique_ptr<RtMidiIn> in;    // client CLIENT, port "in"
    std::unique_ptr<RtMidiOut> out;  // client CLIENT-out, port "out"
};

std::unique_ptr<MidiEndpoint> MakeRtMidiEndpoint(const std::string& clientName,
                                                 std::string& error) {
    SilenceMidiLibraryMessages();
    auto endpoint = std::make_unique<RtMidiEndpoint>();
    if (!endpoint->Reach(clientName, error))
        return nullptr;
    return endpoint;
}

RtMidiEndpoint::RtMidiEndpoint() : ports_(std::make_unique<Ports>()) {}

RtMidiEndpoint::~RtMidiEndpoint() {
    if (ports_->in)
        ports_->in->closePort();
    if (ports_->out)
        ports_->out->closePort();
}

bool RtMidiEndpoint::Reach(const std::string& clientName, std::string& error) {
    Ports& midi = *ports_;
    CaptureStandardError warnings;  // RtMidi's, before the error callbacks are set
    try {
        auto newIn = std::make_unique<RtMidiIn>(Sequencer, clientName, 1000);
        auto newOut = std::make_unique<RtMidiOut>(Sequencer, clientName + "-out");
        newIn->setErrorCallback(KeepError, &midi.inError);
        newOut->setErrorCallback(KeepError, &midi.outError);
        midi.inError.clear();
        newIn->getPortCount();  // a sequencer that cannot be used says so here
        if (!midi.inError.empty()) {
            error = midi.inError;
            return false;
        }
        midi.in = std::move(newIn);
        midi.out = std::move(newOut);
        return true;
    } catch (const RtMidiError& failure) {
        error = failure.getMessage();
        return false;
    }
}

bool RtMidiEndpoint::Open(const std::string& from, const std::string& to, std::string& error) {
    Ports& midi = *ports_;
    midi.in->ignoreTypes(false, true, true);
    midi.in->setCallback(OnMidi, &midi.inbox);
    midi.inError.clear();
    midi.outError.clear();
    OpenPort(*midi.in, from, "in", midi.inError);
    OpenPort(*midi.out, to, "out", midi.outError);
    if (!midi.inError.empty() || !midi.outError.empty()) {
        error = midi.inError + (midi.inError.empty() ? "" : " ") + midi.outError;
        return false;
    }
    return true;
}

bool RtMidiEndpoint::Receive(std::vector<std::uint8_t>& message, double& arrival) {
    Arrival next;
    if (!ports_->inbox.Pop(next))
        return false;
    arrival = next.when;
    message = std::move(next.message);
    return true;
}

bool RtMidiEndpoint::Send(const std::uint8_t* bytes, std::size_t count) {
    ports_->outError.clear();
    ports_->out->sendMessage(bytes, count);
    return ports_->outError.empty();
}

std::vector<std::string> RtMidiEndpoint::Sources() {
    return PortNames(*ports_->in);
}

std::vector<std::string> RtMidiEndpoint::Destinations() {
    return PortNames(*ports_->out);
}
