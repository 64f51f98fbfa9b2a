#pragma once
// For tests over a JACK server: a client standing in for a controller keyboard, with one MIDI
// output port "out" that sends what Play queued, one message per event, in the next cycle that
// has the port connected (MIDI written before a new connection reaches the cycle is lost). It
// can also stand in for an instrument that streams a system-exclusive message without end.

#include <jack/jack.h>
#include <jack/midiport.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/spsc_ring.h"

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
    jack_client_t* Client() const { return client_; }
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
    // Connects "out" to `destination` (a full port name) and waits, at most `timeoutMs`, until
    // a cycle has run with the port connected.
    bool Connect(const std::string& destination, unsigned timeoutMs = 5000) {
        connectedCycles_.store(0);
        if (int failed = jack_connect(client_, PortName().c_str(), destination.c_str());
            failed != 0 && failed != EEXIST)
            return false;
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (connectedCycles_.load() == 0) {
            if (std::chrono::steady_clock::now() > until)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
    bool Disconnect(const std::string& destination) {
        return jack_disconnect(client_, PortName().c_str(), destination.c_str()) == 0;
    }
    // Queues the messages; they go out in the next cycle, in order.
    bool Play(const std::vector<std::vector<std::uint8_t>>& messages) {
        for (const auto& message : messages)
            if (!ring_.Push(message.data(), message.size()))
                return false;
        return true;
    }
    bool Sent() const { return ring_.Empty(); }
    std::uint64_t Cycles() const { return cycles_.load(); }
    // Connections of "out" as this thread reads the graph now.
    int Connections() const { return jack_port_connected(port_); }

    // The full names of the ports connected to `port` (a full port name).
    std::vector<std::string> ConnectionsOf(const std::string& port) const {
        std::vector<std::string> names;
        jack_port_t* p = jack_port_by_name(client_, port.c_str());
        if (!p)
            return names;
        if (const char** connected = jack_port_get_all_connections(client_, p)) {
            for (const char** name = connected; *name; ++name)
                names.emplace_back(*name);
            jack_free(connected);
        }
        return names;
    }

    // Streams `total` bytes of one system-exclusive message that never ends: 0xF0, then data
    // bytes, at most `perCycle` of them an event, one event a cycle, ahead of what Play queued.
    void Stream(std::size_t total, std::size_t perCycle) {
        perCycle_.store(perCycle);
        streamed_.store(0);
        streamTotal_.store(total);
    }
    std::size_t Streamed() const { return streamed_.load(); }

private:
    // This cycle's piece of the stream, as large as the buffer takes.
    void StreamPiece(void* buffer) {
        const std::size_t total = streamTotal_.load(), streamed = streamed_.load();
        if (streamed >= total)
            return;
        const std::size_t length = std::min(
            {perCycle_.load(), total - streamed, std::size_t{jack_midi_max_event_size(buffer)}});
        jack_midi_data_t* target = length ? jack_midi_event_reserve(buffer, 0, length) : nullptr;
        if (!target)
            return;
        std::memset(target, 0x55, length);
        if (streamed == 0)
            target[0] = 0xF0;
        streamed_.store(streamed + length);
    }

    static int OnProcess(jack_nframes_t frames, void* self) {
        auto* k = static_cast<Keyboard*>(self);
        void* buffer = jack_port_get_buffer(k->port_, frames);
        jack_midi_clear_buffer(buffer);
        k->cycles_.fetch_add(1);
        if (jack_port_connected(k->port_) == 0)
            return 0;
        k->connectedCycles_.fetch_add(1);
        k->StreamPiece(buffer);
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
    std::atomic<std::size_t> streamTotal_{0}, streamed_{0}, perCycle_{0};
    std::atomic<std::uint64_t> cycles_{0};           // cycles run
    std::atomic<std::uint64_t> connectedCycles_{0};  // of them with the port connected
};

}  // namespace jack_keyboard
