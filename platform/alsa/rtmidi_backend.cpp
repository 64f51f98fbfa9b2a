// The back end over RtMidi: the ports of the ALSA sequencer (JACK has a back end of our own,
// jack_backend.cpp). Every open port is an RtMidi object of its own, with the client name
// "Mutara"; ports of clients of that name are the program's own and are not listed.

#include <algorithm>
#include <mutex>
#include <regex>
#include <string_view>
#include <type_traits>

#include <rtmidi/RtMidi.h>

#include "platform/alsa/alsa_port_watch.h"
#include "platform/midi_backend.h"
#include "platform/midi_library_messages.h"

namespace {

constexpr const char* ClientName = "Mutara";

constexpr RtMidi::Api Sequencer = RtMidi::LINUX_ALSA;

// RtMidi reports errors and warnings through this callback instead of throwing or printing.
void KeepError(RtMidiError::Type, const std::string& text, void* user) {
    *static_cast<std::string*>(user) = text;
}

// The client part of a port name: "client:port 128:0".
std::string_view ClientOf(std::string_view portName) {
    auto colon = portName.find(':');
    return colon == std::string_view::npos ? portName : portName.substr(0, colon);
}

// A second client of the same name may be made unique as "Mutara-01".
bool IsOwnPort(const std::string& portName) {
    static const std::regex own(std::string(ClientName) + "(-[0-9]+)?");
    std::string_view client = ClientOf(portName);
    return std::regex_match(client.begin(), client.end(), own);
}

template <class Midi> std::vector<std::string> ListPorts(Midi& midi) {
    std::vector<std::string> ports;
    unsigned count = midi.getPortCount();
    for (unsigned i = 0; i < count; ++i) {
        std::string name = midi.getPortName(i);
        if (!name.empty() && !IsOwnPort(name))
            ports.push_back(name);
    }
    return ports;
}

// The RtMidi port number of the `device`-th listed port, looked up by name in `midi`, which
// may count the ports differently from the lister if they changed in between.
template <class Midi> bool FindPort(Midi& midi, const std::string& name, unsigned& portNumber) {
    unsigned count = midi.getPortCount();
    for (unsigned i = 0; i < count; ++i) {
        if (midi.getPortName(i) == name) {
            portNumber = i;
            return true;
        }
    }
    return false;
}

class RtInput final : public MidiBackendInput {
public:
    RtInput(std::unique_ptr<RtMidiIn> midi, std::unique_ptr<std::string> error)
        : midi_(std::move(midi)), error_(std::move(error)) {}
    // No cancelCallback(): the process thread reads the callback's address without a lock,
    // and a cycle in flight could find it cleared. The sink outlives midi_, whose destructor
    // closes its client, so no delivery comes after that.
    ~RtInput() override { midi_->closePort(); }

private:
    std::unique_ptr<RtMidiIn> midi_;
    std::unique_ptr<std::string> error_;  // where midi_ reports errors
};

class RtOutput final : public MidiBackendOutput {
public:
    RtOutput(std::unique_ptr<RtMidiOut> midi, std::unique_ptr<std::string> error)
        : midi_(std::move(midi)), error_(std::move(error)) {}
    ~RtOutput() override { midi_->closePort(); }

    bool Send(const std::uint8_t* bytes, std::size_t count) override {
        error_->clear();
        midi_->sendMessage(bytes, count);
        return error_->empty();
    }

private:
    std::unique_ptr<RtMidiOut> midi_;
    std::unique_ptr<std::string> error_;
};

void Deliver(double /*deltaTime*/, std::vector<unsigned char>* message, void* user) {
    if (message && !message->empty())
        static_cast<MidiInputSink*>(user)->Arrive(message->data(), message->size());
}

class RtBackend final : public MidiBackend {
public:
    RtBackend(MidiSystem api, std::unique_ptr<RtMidiIn> inputs, std::unique_ptr<RtMidiOut> outputs)
        : api_(api), inputs_(std::move(inputs)), outputs_(std::move(outputs)) {
        inputs_->setErrorCallback(KeepError, &listError_);
        outputs_->setErrorCallback(KeepError, &listError_);
        watch_ = std::make_unique<AlsaPortWatch>(
            [this](const std::string& name, bool input) { return Listed(name, input); });
    }

    MidiSystem Api() const override { return api_; }

    std::vector<std::string> InputPorts() override {
        std::lock_guard guard(lock_);
        std::vector<std::string> ports = ListPorts(*inputs_);
        KeepListError();
        return ports;
    }

    std::vector<MidiOutputPortInfo> OutputPorts() override {
        std::lock_guard guard(lock_);
        std::vector<MidiOutputPortInfo> ports;
        for (std::string& name : ListPorts(*outputs_))
            ports.push_back({std::move(name), MOD_MIDIPORT});
        KeepListError();
        return ports;
    }

    std::unique_ptr<MidiBackendInput> OpenInput(unsigned device, MidiInputSink* sink,
                                                std::string& error) override {
        std::lock_guard guard(lock_);
        std::vector<std::string> ports = ListPorts(*inputs_);
        if (device >= ports.size()) {
            error = "no such input device";
            return nullptr;
        }
        auto text = std::make_unique<std::string>();
        auto prepare = [sink](RtMidiIn& midi) {
            midi.ignoreTypes(false, true, true);  // system exclusive in; clock and sensing out
            midi.setCallback(Deliver, sink);
        };
        auto midi = Connect<RtMidiIn>(ports[device], "input", text.get(), prepare, error);
        if (!midi)
            return nullptr;
        std::unique_ptr<MidiBackendInput> input =
            std::make_unique<RtInput>(std::move(midi), std::move(text));
        return watch_ ? watch_->Watch(std::move(input), ports[device]) : std::move(input);
    }

    std::unique_ptr<MidiBackendOutput> OpenOutput(unsigned device, std::string& error) override {
        std::lock_guard guard(lock_);
        std::vector<std::string> ports = ListPorts(*outputs_);
        if (device >= ports.size()) {
            error = "no such output device";
            return nullptr;
        }
        auto text = std::make_unique<std::string>();
        auto midi = Connect<RtMidiOut>(
            ports[device], "output", text.get(), [](RtMidiOut&) {}, error);
        if (!midi)
            return nullptr;
        std::unique_ptr<MidiBackendOutput> output =
            std::make_unique<RtOutput>(std::move(midi), std::move(text));
        return watch_ ? watch_->Watch(std::move(output), ports[device]) : std::move(output);
    }

    // A virtual port: a port of a client "Mutara" of its own, which other programs connect to
    // (aconnect, a patch bay). Its client's name keeps it out of our own lists.
    std::unique_ptr<MidiBackendInput> OpenOwnInput(const std::string& name, MidiInputSink* sink,
                                                   std::string& error) override {
        auto text = std::make_unique<std::string>();
        std::unique_ptr<RtMidiIn> midi;
        try {
            CaptureStandardError warnings;
            midi = std::make_unique<RtMidiIn>(Sequencer, ClientName);
        } catch (const RtMidiError& failure) {
            error = failure.getMessage();
            return nullptr;
        }
        midi->setErrorCallback(KeepError, text.get());
        midi->ignoreTypes(true, true, true);  // a keyboard plays: no system exclusive, no clock
        midi->setCallback(Deliver, sink);
        midi->openVirtualPort(name);
        if (!text->empty()) {
            error = *text;
            midi->cancelCallback();
            return nullptr;
        }
        return std::make_unique<RtInput>(std::move(midi), std::move(text));
    }

    bool CableTiming() const override { return true; }

private:
    // A port of our own, connected to the listed port `name`. `prepare` runs just before
    // connecting; RtMidi's errors go to `text`. On failure: null, and `error` says why.
    template <class Midi, class Prepare>
    std::unique_ptr<Midi> Connect(const std::string& name, const char* ownPort, std::string* text,
                                  Prepare prepare, std::string& error) {
        std::unique_ptr<Midi> midi;
        try {
            CaptureStandardError warnings;
            midi = std::make_unique<Midi>(Sequencer, ClientName);
        } catch (const RtMidiError& failure) {
            error = failure.getMessage();
            return nullptr;
        }
        midi->setErrorCallback(KeepError, text);
        unsigned portNumber = 0;
        if (!FindPort(*midi, name, portNumber)) {
            error = name + " has gone";
            return nullptr;
        }
        prepare(*midi);
        midi->openPort(portNumber, ownPort);
        if (!midi->isPortOpen()) {
            error = text->empty() ? "cannot connect to " + name : *text;
            if constexpr (std::is_same_v<Midi, RtMidiIn>)
                midi->cancelCallback();
            return nullptr;
        }
        return midi;
    }

    // Whether the port of that name is listed now (for the ALSA port watch).
    bool Listed(const std::string& name, bool input) {
        if (input) {
            std::vector<std::string> ports = InputPorts();
            return std::find(ports.begin(), ports.end(), name) != ports.end();
        }
        std::vector<MidiOutputPortInfo> ports = OutputPorts();
        return std::any_of(ports.begin(), ports.end(),
                           [&](const MidiOutputPortInfo& port) { return port.name == name; });
    }

    // A failure while listing becomes the last error text.
    void KeepListError() {
        if (!listError_.empty())
            SetMidiLastErrorText(listError_);
        listError_.clear();
    }

    MidiSystem api_;
    std::mutex lock_;                   // the lister objects are not thread-safe
    std::unique_ptr<RtMidiIn> inputs_;  // lists the input ports
    std::unique_ptr<RtMidiOut> outputs_;
    std::string listError_;
    std::unique_ptr<AlsaPortWatch> watch_;  // ALSA: open ports whose other end goes
};

}  // namespace

std::unique_ptr<MidiBackend> MakeRtMidiBackend(MidiSystem api, std::string& error) {
    if (api != MidiSystem::AlsaSequencer) {
        error = std::string(MidiSystemName(api)) + " is not served through RtMidi";
        return nullptr;
    }
    std::vector<RtMidi::Api> compiled;
    RtMidi::getCompiledApi(compiled);
    if (std::find(compiled.begin(), compiled.end(), Sequencer) == compiled.end()) {
        error = std::string(MidiSystemName(api)) + " is not supported by this RtMidi";
        return nullptr;
    }
    SilenceMidiLibraryMessages();
    CaptureStandardError warnings;  // RtMidi's, before its error callback can be set
    try {
        auto inputs = std::make_unique<RtMidiIn>(Sequencer, ClientName);
        auto outputs = std::make_unique<RtMidiOut>(Sequencer, ClientName);
        return std::make_unique<RtBackend>(api, std::move(inputs), std::move(outputs));
    } catch (const RtMidiError& failure) {
        error = std::string(MidiSystemName(api)) + ": " + failure.getMessage();
        return nullptr;
    }
}
