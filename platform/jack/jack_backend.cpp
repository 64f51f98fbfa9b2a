// The back end over our own JACK client (jack_client.h): every open device is one MIDI port of
// ours, connected to the chosen port of another client. The process cycle hands an input
// port's events to the device layer as they are, and writes an output port's messages from a
// lock-free ring that Send fills.

#include <jack/midiport.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "platform/jack/jack_client.h"
#include "platform/midi_backend.h"
#include "platform/os/spsc_ring.h"

namespace {

// Bytes an output port's ring holds: the largest message, and more.
constexpr std::size_t OutputRingBytes = 256 * 1024;

// A port of ours connected to `other`, with the connection watched.
class JackPort {
public:
    bool Open(const char* shortName, bool input, std::string& error) {
        JackClient& client = JackClient::Instance();
        port_ = client.RegisterMidiPort(shortName, input, generation_, error);
        if (!port_)
            return false;
        own_ = client.PortName(port_, generation_);
        return true;
    }

    // Connects and starts watching the connection; false, with `error`, when it fails. It
    // does not wait for the connection to reach the process cycle: an output holds its
    // messages until then (JackOutput::Process), and no input is expected before.
    bool Connect(bool input, const std::string& other, std::string& error) {
        JackClient& client = JackClient::Instance();
        bool connected = input ? client.Connect(other, own_, error, false)
                               : client.Connect(own_, other, error, false);
        if (connected)
            client.Watch(port_, other, gone_);
        return connected;
    }

    void Close() {
        JackClient& client = JackClient::Instance();
        client.Unwatch(gone_);
        client.UnregisterPort(port_, generation_);
        port_ = nullptr;
    }

    bool Gone() const {
        return gone_->load() || JackClient::Instance().Generation() != generation_;
    }
    jack_port_t* Port() const { return port_; }

private:
    jack_port_t* port_ = nullptr;
    std::uint64_t generation_ = 0;  // of the client it belongs to
    std::string own_;               // its full name
    std::shared_ptr<std::atomic<bool>> gone_ = std::make_shared<std::atomic<bool>>(false);
};

class JackInput final : public MidiBackendInput, private JackProcessHook {
public:
    explicit JackInput(MidiInputSink* sink) : sink_(sink) {}
    ~JackInput() override {
        if (hooked_)
            JackClient::Instance().RemoveHook(this);
        port_.Close();
    }

    bool Open(const std::string& other, std::string& error) {
        if (!port_.Open("in", true, error))
            return false;
        hooked_ = JackClient::Instance().AddHook(this);
        if (!hooked_) {
            error = "too many JACK ports open";
            return false;
        }
        return port_.Connect(true, other, error);
    }

    bool Gone() const override { return port_.Gone(); }

private:
    void Process(jack_nframes_t frames) override {
        void* buffer = jack_port_get_buffer(port_.Port(), frames);
        const std::uint32_t count = jack_midi_get_event_count(buffer);
        for (std::uint32_t i = 0; i < count; ++i) {
            jack_midi_event_t event;
            if (jack_midi_event_get(&event, buffer, i) == 0 && event.size > 0)
                sink_->Arrive(event.buffer, event.size);
        }
        if (count == 0)
            sink_->Arrive(nullptr, 0);  // takes input that had to wait, if any
    }

    MidiInputSink* sink_;
    JackPort port_;
    bool hooked_ = false;
};

class JackOutput final : public MidiBackendOutput, private JackProcessHook {
public:
    JackOutput() : ring_(OutputRingBytes) {}
    ~JackOutput() override {
        if (hooked_)
            JackClient::Instance().RemoveHook(this);
        port_.Close();
    }

    bool Open(const std::string& other, std::string& error) {
        if (!port_.Open("out", false, error))
            return false;
        hooked_ = JackClient::Instance().AddHook(this);
        if (!hooked_) {
            error = "too many JACK ports open";
            return false;
        }
        return port_.Connect(false, other, error);
    }

    // One producer: the device layer sends under its device's lock.
    bool Send(const std::uint8_t* bytes, std::size_t count) override {
        return !port_.Gone() && ring_.Push(bytes, count);
    }

    bool Gone() const override { return port_.Gone(); }

private:
    // Writes the waiting messages into this cycle's buffer, as many as fit; the rest wait
    // for the next cycle, and all of them while the new connection has not reached the cycle
    // yet (jack_port_connected reads the graph the cycle runs on, without a lock). A message
    // larger than an empty buffer takes is dropped.
    void Process(jack_nframes_t frames) override {
        void* buffer = jack_port_get_buffer(port_.Port(), frames);
        jack_midi_clear_buffer(buffer);
        if (!jack_port_connected(port_.Port()))
            return;
        bool first = true;
        while (std::size_t length = ring_.PeekLength()) {
            jack_midi_data_t* target = jack_midi_event_reserve(buffer, 0, length);
            if (!target) {
                if (first && length > jack_midi_max_event_size(buffer)) {
                    ring_.Drop();
                    continue;
                }
                break;
            }
            ring_.Pop(target);
            first = false;
        }
    }

    SpscMessageRing ring_;
    JackPort port_;
    bool hooked_ = false;
};

// An input port of our own that other clients connect to (the built-in synthesizer's keyboard
// port): there whenever the client is, registered again each time the client comes back with a
// server. The client's change listener (JackBackend::Changed) revives every one of them.
class JackOwnInput final : public MidiBackendInput, private JackProcessHook {
public:
    JackOwnInput(std::string name, MidiInputSink* sink) : name_(std::move(name)), sink_(sink) {
        std::lock_guard guard(AllLock());
        All().push_back(this);
    }
    ~JackOwnInput() override {
        {
            std::lock_guard guard(AllLock());  // no revive runs on it after this
            std::erase(All(), this);
        }
        JackClient& client = JackClient::Instance();
        if (hooked_)
            client.RemoveHook(this);
        client.UnregisterPort(port_, generation_.load());
    }

    // Registers the port and hooks it into the process cycle, unless the client it holds a port
    // of is still the one open.
    void Revive() {
        std::lock_guard guard(AllLock());
        ReviveLocked();
    }

    // Every port of ours of this kind, for the change listener.
    static void ReviveAll() {
        std::lock_guard guard(AllLock());
        for (JackOwnInput* input : All())
            input->ReviveLocked();
    }

private:
    static std::mutex& AllLock() {
        static std::mutex lock;
        return lock;
    }
    static std::vector<JackOwnInput*>& All() {
        static std::vector<JackOwnInput*> all;
        return all;
    }

    // Revives are serialised by AllLock. The hook is taken out of the cycle first (a client that
    // closed took it out already, JackClient::CloseLocked), so that no cycle reads the port while
    // it changes; AddHook publishes the new one.
    void ReviveLocked() {
        JackClient& client = JackClient::Instance();
        if (!client.Available() || (port_ && generation_.load() == client.Generation()))
            return;
        std::string error;
        std::uint64_t generation = 0;
        jack_port_t* port = client.RegisterMidiPort(name_, true, generation, error);
        if (!port) {
            ReportMidiError(error);
            return;
        }
        client.RemoveHook(this);
        port_ = port;
        generation_.store(generation);
        hooked_ = client.AddHook(this);
        if (!hooked_)
            ReportMidiError("too many JACK ports open");
    }

    void Process(jack_nframes_t frames) override {
        if (JackClient::Instance().Generation() != generation_.load())
            return;  // a port of a client that has closed
        void* buffer = jack_port_get_buffer(port_, frames);
        const std::uint32_t count = jack_midi_get_event_count(buffer);
        for (std::uint32_t i = 0; i < count; ++i) {
            jack_midi_event_t event;
            if (jack_midi_event_get(&event, buffer, i) == 0 && event.size > 0)
                sink_->Arrive(event.buffer, event.size);
        }
    }

    const std::string name_;
    MidiInputSink* sink_;
    // Written by Revive while the hook is out of the cycle; AddHook publishes them to it.
    jack_port_t* port_ = nullptr;
    std::atomic<std::uint64_t> generation_{0};
    bool hooked_ = false;
};

class JackBackend final : public MidiBackend {
public:
    JackBackend() {
        JackClient::Instance().SetChangeListener([this] { Changed(); });
        inputs_ = JackClient::Instance().MidiPorts(JackPortIsOutput);
        outputs_ = JackClient::Instance().MidiPorts(JackPortIsInput);
    }
    ~JackBackend() override { JackClient::Instance().SetChangeListener(nullptr); }

    MidiSystem Api() const override { return MidiSystem::Jack; }
    bool Available() override { return JackClient::Instance().Available(); }

    std::vector<std::string> InputPorts() override { return Ports(JackPortIsOutput); }

    std::vector<MidiOutputPortInfo> OutputPorts() override {
        std::vector<MidiOutputPortInfo> ports;
        for (std::string& name : Ports(JackPortIsInput))
            ports.push_back({std::move(name), MOD_MIDIPORT});
        return ports;
    }

    std::unique_ptr<MidiBackendInput> OpenInput(unsigned device, MidiInputSink* sink,
                                                std::string& error) override {
        std::vector<std::string> ports = InputPorts();
        if (device >= ports.size()) {
            error = "no such input device";
            return nullptr;
        }
        auto input = std::make_unique<JackInput>(sink);
        if (!input->Open(ports[device], error))
            return nullptr;
        return input;
    }

    std::unique_ptr<MidiBackendOutput> OpenOutput(unsigned device, std::string& error) override {
        std::vector<MidiOutputPortInfo> ports = OutputPorts();
        if (device >= ports.size()) {
            error = "no such output device";
            return nullptr;
        }
        auto output = std::make_unique<JackOutput>();
        if (!output->Open(ports[device].name, error))
            return nullptr;
        return output;
    }

    // Over a server that is away, the port comes when the client has reached one.
    std::unique_ptr<MidiBackendInput> OpenOwnInput(const std::string& name, MidiInputSink* sink,
                                                   std::string&) override {
        auto input = std::make_unique<JackOwnInput>(name, sink);
        input->Revive();
        return input;
    }

    bool CableTiming() const override { return true; }

private:
    // The other clients' ports; while no server answers, none, and the last error says why.
    std::vector<std::string> Ports(unsigned long flags) {
        JackClient& client = JackClient::Instance();
        std::string error;
        if (!client.Available() && !client.Reach(error)) {
            SetMidiLastErrorText(error);
            return {};
        }
        return client.MidiPorts(flags);
    }

    // On the client's service thread: tells the port watcher when the lists or the server's
    // presence changed, or a watched connection broke.
    void Changed() {
        JackOwnInput::ReviveAll();  // after a server came back, our own ports are new
        JackClient& client = JackClient::Instance();
        std::vector<std::string> inputs = client.MidiPorts(JackPortIsOutput);
        std::vector<std::string> outputs = client.MidiPorts(JackPortIsInput);
        const bool available = client.Available();
        const std::uint64_t broken = client.BrokenConnections();
        {
            std::lock_guard guard(lock_);
            if (inputs == inputs_ && outputs == outputs_ && available == available_ &&
                broken == broken_)
                return;
            inputs_ = std::move(inputs);
            outputs_ = std::move(outputs);
            available_ = available;
            broken_ = broken;
        }
        NotifyMidiPortsChanged();
    }

    std::mutex lock_;  // guards the lists last told
    std::vector<std::string> inputs_, outputs_;
    bool available_ = true;
    std::uint64_t broken_ = 0;
};

}  // namespace

std::unique_ptr<MidiBackend> MakeJackBackend(std::string& error, bool evenWithoutServer) {
    JackClient& client = JackClient::Instance();
    if (!client.Reach(error) && !evenWithoutServer)
        return nullptr;
    client.KeepReaching();
    return std::make_unique<JackBackend>();
}
