/*
 * Reads the JACK graph through a short-lived client that each function opens for itself and closes
 * on return. The two waiting functions keep one client for the whole wait and poll about every
 * millisecond until a steady-clock deadline.
 */
#include "testing/jack_connections.h"

#include <jack/jack.h>

#include <chrono>
#include <thread>

namespace {

// A client without ports, only to read the graph; closed again with the object.
class GraphReader {
public:
    GraphReader() {
        jack_status_t status;
        // JackNoStartServer makes the open fail when no server runs, instead of launching one;
        // client_ is then null, which Reached and Connections test.
        client_ = jack_client_open("Mutara-graph", JackNoStartServer, &status);
    }
    ~GraphReader() {
        if (client_)
            jack_client_close(client_);
    }
    GraphReader(const GraphReader&) = delete;
    GraphReader& operator=(const GraphReader&) = delete;

    bool Reached() const { return client_ != nullptr; }

    // The frame at which the server's current process cycle began.
    jack_nframes_t CycleStart() const { return jack_last_frame_time(client_); }
    jack_nframes_t Period() const { return jack_get_buffer_size(client_); }
    jack_nframes_t SampleRate() const { return jack_get_sample_rate(client_); }

    std::size_t Connections(const std::string& name) const {
        if (!client_)
            return 0;
        jack_port_t* port = jack_port_by_name(client_, name.c_str());
        if (!port)
            return 0;
        // Null when nothing is connected, otherwise a null-terminated array that the caller
        // releases with jack_free.
        const char** connections = jack_port_get_all_connections(client_, port);
        std::size_t count = 0;
        if (connections) {
            while (connections[count])
                ++count;
            jack_free(connections);
        }
        return count;
    }

private:
    jack_client_t* client_ = nullptr;
};

}  // namespace

std::size_t JackConnectionCount(const std::string& port) {
    return GraphReader().Connections(port);
}

bool WaitForJackConnections(const std::string& port, std::size_t count, unsigned timeoutMs) {
    GraphReader reader;
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // A port that does not exist yet reads as zero connections, so this also waits for one still
    // to be registered.
    while (reader.Connections(port) < count) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

void LetJackCyclesPass(unsigned timeoutMs) {
    GraphReader reader;
    if (!reader.Reached())
        return;
    const jack_nframes_t period = reader.Period();
    const jack_nframes_t rate = reader.SampleRate();
    // If this is 4294966784 and the cycle start later reads 1536, the wrapped difference is 2048,
    // two periods of 1024.
    const jack_nframes_t start = reader.CycleStart();
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // 1024 frames at 48000 Hz give 21333 microseconds. The ull factor keeps the product from
    // overflowing 32 bits with large periods.
    if (rate > 0)
        std::this_thread::sleep_for(std::chrono::microseconds(1000000ull * period / rate));
    // Frame counts wrap around: the difference is taken modulo 2^32.
    while (static_cast<jack_nframes_t>(reader.CycleStart() - start) < 2 * period) {
        if (std::chrono::steady_clock::now() > until)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}
