#pragma once
// For tests over a JACK server: a client standing in for a controller keyboard, with one MIDI
// output port "out" that sends what Play queued, one message per event, in the next cycle.

#include <jack/jack.h>
#include <jack/midiport.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/spsc_ring.h"

namespace jack_keyboard {

class Keyboard {
public:
    explicit Keyboard(const char* name = "mutara-test-keyboard") {
        client_ = jack_client_open(name, JackNoStartServer, nullptr);
        if (!client_)
            return;
        port_ = jack_port_register(client_, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
        jack_set_process_callback(client_, &Keyboard::OnProcess, this);
        if (!port_ || jack_activate(client_) != 0) {
            jack_client_close(client_);
            client_ = nullptr;
        }
    }
    ~Keyboard() {
        if (client_)
            jack_client_close(client_);
    }
    Keyboard(const Keyboard&) = delete;
    Keyboard& operator=(const Keyboard&) = delete;

    bool Open() const { return client_ != nullptr; }
    std::string PortName() const { return jack_port_name(port_); }
    bool HasPort(const std::string& name) const {
        return jack_port_by_name(client_, name.c_str()) != nullptr;
    }
    // The flags of the port of that name, 0 when there is none.
    int PortFlags(const std::string& name) const {
        jack_port_t* port = jack_port_by_name(client_, name.c_str());
        return port ? jack_port_flags(port) : 0;
    }
    std::string PortType(const std::string& name) const {
        jack_port_t* port = jack_port_by_name(client_, name.c_str());
        return port ? jack_port_type(port) : "";
    }
    // Connects "out" to `destination` (a full port name).
    bool Connect(const std::string& destination) {
        return jack_connect(client_, PortName().c_str(), destination.c_str()) == 0;
    }
    // Queues the messages; they go out in the next cycle, in order.
    bool Play(const std::vector<std::vector<std::uint8_t>>& messages) {
        for (const auto& message : messages)
            if (!ring_.Push(message.data(), message.size()))
                return false;
        return true;
    }
    bool Sent() const { return ring_.Empty(); }

private:
    static int OnProcess(jack_nframes_t frames, void* self) {
        auto* k = static_cast<Keyboard*>(self);
        void* buffer = jack_port_get_buffer(k->port_, frames);
        jack_midi_clear_buffer(buffer);
        while (std::size_t length = k->ring_.PeekLength()) {
            jack_midi_data_t* target = jack_midi_event_reserve(buffer, 0, length);
            if (!target)
                break;
            k->ring_.Pop(target);
        }
        return 0;
    }

    jack_client_t* client_ = nullptr;
    jack_port_t* port_ = nullptr;
    SpscMessageRing ring_{64 * 1024};
};

}  // namespace jack_keyboard
