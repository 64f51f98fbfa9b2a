/*
 * Carries MIDI messages between the program's thread and JACK's process cycle through two rings,
 * one for each direction, so neither side waits for the other. The factory names the client and
 * reaches the server, and Open then registers the ports, hooks the cycle and makes the
 * connections. From then on Process fills one ring and empties the other, while Receive and Send
 * work the opposite ends. What a failed Open has already set up stays until the destructor takes
 * it down.
 */
#include "platform/jack/jack_midi_endpoint.h"

#include <jack/midiport.h>

#include <chrono>
#include <cstring>

#include "platform/jack/jack_client.h"
#include "platform/midi_library_messages.h"
#include "platform/os/spsc_ring.h"

namespace {

constexpr std::size_t RingBytes = 256 * 1024;

// A received message in the ring: the arrival time, then the message.
constexpr std::size_t StampBytes = sizeof(std::int64_t);  // steady_clock nanoseconds

}  // namespace

struct JackMidiEndpoint::Ports final : JackProcessHook {
    jack_port_t* in = nullptr;            // CLIENT:in, null until opened
    jack_port_t* out = nullptr;           // CLIENT:out, null until opened
    std::uint64_t generation = 0;         // the client's, when the ports were registered
    SpscMessageRing received{RingBytes};  // process cycle -> program
    SpscMessageRing toSend{RingBytes};    // program -> process cycle
    bool hooked = false;                  // Process runs in the client's cycle

    // The clock read is the vDSO's, no system call.
    void Process(jack_nframes_t frames) override {
        void* input = jack_port_get_buffer(in, frames);
        const std::uint32_t count = jack_midi_get_event_count(input);
        // Read once per cycle, so all messages of one cycle carry the same arrival time.
        const std::int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count();
        std::uint8_t stamp[StampBytes];
        std::memcpy(stamp, &now, StampBytes);
        for (std::uint32_t i = 0; i < count; ++i) {
            jack_midi_event_t event;
            if (jack_midi_event_get(&event, input, i) == 0)  // dropped when the ring is full
                received.Push(stamp, StampBytes, event.buffer, event.size);
        }
        void* output = jack_port_get_buffer(out, frames);
        // The buffer must be emptied in every cycle before events are reserved in it, even when
        // nothing is queued.
        jack_midi_clear_buffer(output);
        while (std::size_t length = toSend.PeekLength()) {
            // Offset 0 puts each message at the start of the period; equal offsets keep the
            // queue's order.
            jack_midi_data_t* target = jack_midi_event_reserve(output, 0, length);
            // With no room left in this cycle's buffer, the message has only been peeked at, so it
            // stays first in line for the next cycle.
            if (!target)
                break;
            toSend.Pop(target);
        }
    }
};

std::unique_ptr<MidiEndpoint> MakeJackMidiEndpoint(const std::string& clientName,
                                                   std::string& error) {
    SilenceMidiLibraryMessages();
    // Has to come before Instance(), as the name can only be set before the client's first use.
    JackClient::SetClientName(clientName);
    if (!JackClient::Instance().Reach(error))
        return nullptr;
    return std::make_unique<JackMidiEndpoint>();
}

JackMidiEndpoint::JackMidiEndpoint() : ports_(std::make_unique<Ports>()) {}

JackMidiEndpoint::~JackMidiEndpoint() {
    JackClient& client = JackClient::Instance();
    // The hook goes first: once RemoveHook returns, no cycle can still be using the ports or the
    // rings.
    if (ports_->hooked)
        client.RemoveHook(ports_.get());
    client.UnregisterPort(ports_->in, ports_->generation);
    client.UnregisterPort(ports_->out, ports_->generation);
}

bool JackMidiEndpoint::Open(const std::string& from, const std::string& to, std::string& error) {
    JackClient& client = JackClient::Instance();
    if (!client.Reach(error))
        return false;
    ports_->in = client.RegisterMidiPort("in", true, ports_->generation, error);
    if (!ports_->in)
        return false;
    ports_->out = client.RegisterMidiPort("out", false, ports_->generation, error);
    if (!ports_->out)
        return false;
    // Hooked only after both ports exist, because Process uses them without a null check.
    ports_->hooked = client.AddHook(ports_.get());
    if (!ports_->hooked) {
        error = "too many JACK ports open";
        return false;
    }
    // Connect waits by default until the process cycle sees the connection, so a message sent
    // right after Open is not lost.
    if (!from.empty() &&
        !client.Connect(from, client.PortName(ports_->in, ports_->generation), error))
        return false;
    if (!to.empty() && !client.Connect(client.PortName(ports_->out, ports_->generation), to, error))
        return false;
    return true;
}

bool JackMidiEndpoint::Receive(std::vector<std::uint8_t>& message, double& arrival) {
    std::size_t length = ports_->received.PeekLength();
    // Every record holds at least its 8-byte stamp, so length 0 can only mean an empty ring.
    if (length == 0)
        return false;
    std::vector<std::uint8_t> stamped(length);
    ports_->received.Pop(stamped.data());
    std::int64_t nanoseconds = 0;
    std::memcpy(&nanoseconds, stamped.data(), StampBytes);
    arrival = static_cast<double>(nanoseconds) * 1e-9;
    // A 3-byte note-on, for example, was queued as 11 bytes; dropping the first 8 leaves the
    // message alone.
    message.assign(stamped.begin() + StampBytes, stamped.end());
    return true;
}

bool JackMidiEndpoint::Send(const std::uint8_t* bytes, std::size_t count) {
    return ports_->toSend.Push(bytes, count);
}

std::vector<std::string> JackMidiEndpoint::Sources() {
    // The flag describes the other client's port: its output is what we can read from.
    return JackClient::Instance().MidiPorts(JackPortIsOutput);
}

std::vector<std::string> JackMidiEndpoint::Destinations() {
    return JackClient::Instance().MidiPorts(JackPortIsInput);
}
