// The built-in synthesizer's back end: one input and one output port, no cable timing, and a
// delivery thread for what the synthesizer sends back. Also the device-number mapping that puts
// it behind the chosen back end's ports.

#include "platform/builtin/builtin_midi_device.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <semaphore>
#include <thread>

#include "platform/midi_device_route.h"
#include "platform/os/spsc_ring.h"

namespace {

class BuiltinBackend final : public MidiBackend {
public:
    static BuiltinBackend& Instance() {
        static BuiltinBackend backend;
        return backend;
    }

    void Register(BuiltinMidiDevice* device) {
        {
            std::lock_guard guard(deviceLock_);
            device_ = device;
        }
        FollowChoice();
    }
    bool Registered() {
        std::lock_guard guard(deviceLock_);
        return device_ != nullptr;
    }

    MidiSystem Api() const override {
        MidiBackend* chosen = ChosenMidiBackend();
        return chosen ? chosen->Api() : MidiSystem::AlsaSequencer;
    }
    std::vector<std::string> InputPorts() override { return {BuiltinSynthesizerName}; }
    std::vector<MidiOutputPortInfo> OutputPorts() override {
        // Counted as a port, so that MIDI setup offers it beside the instruments.
        return {{BuiltinSynthesizerName, MOD_MIDIPORT}};
    }
    bool CableTiming() const override { return false; }

    class Input final : public MidiBackendInput {
    public:
        explicit Input(MidiInputSink* sink) : sink_(sink) {
            std::lock_guard guard(Instance().sinksLock_);
            Instance().sinks_.push_back(sink_);
        }
        // No delivery to this sink runs after the erase: deliveries hold the same lock.
        ~Input() override {
            std::lock_guard guard(Instance().sinksLock_);
            auto& sinks = Instance().sinks_;
            sinks.erase(std::remove(sinks.begin(), sinks.end(), sink_), sinks.end());
        }

    private:
        MidiInputSink* sink_;
    };

    class Output final : public MidiBackendOutput {
    public:
        bool Send(const std::uint8_t* bytes, std::size_t count) override {
            std::vector<BuiltinMidiDevice::Message> answers;
            {
                BuiltinBackend& backend = Instance();
                std::lock_guard guard(backend.deviceLock_);
                if (!backend.device_)
                    return false;
                backend.device_->Take(bytes, count, answers);
            }
            if (!answers.empty())
                Instance().Answer(answers);
            return true;
        }
    };

    std::unique_ptr<MidiBackendInput> OpenInput(unsigned, MidiInputSink* sink,
                                                std::string&) override {
        return std::make_unique<Input>(sink);
    }
    std::unique_ptr<MidiBackendOutput> OpenOutput(unsigned, std::string&) override {
        return std::make_unique<Output>();
    }

    void Answer(const std::vector<BuiltinMidiDevice::Message>& messages) {
        std::lock_guard guard(queueLock_);
        if (!thread_.joinable())
            thread_ = std::thread([this] { Deliver(); });
        queue_.insert(queue_.end(), messages.begin(), messages.end());
        wake_.notify_all();
    }

    void WaitUntilDelivered() {
        std::unique_lock guard(queueLock_);
        wake_.wait(guard, [this] { return queue_.empty() && !delivering_; });
    }

    // Opens the keyboard port on the back end chosen now, or closes it when there is no device
    // or no back end. A port of a choice made before is closed first.
    void FollowChoice() {
        std::lock_guard guard(keyboardLock_);
        std::uint64_t choice = 0;
        MidiBackend* backend = PeekChosenMidiBackend(choice);
        if (!backend || !Registered()) {
            keyboardPort_.reset();
            keyboardChoice_ = 0;
            return;
        }
        if (keyboardChoice_ == choice)
            return;  // open on it, or tried and failed
        keyboardPort_.reset();
        keyboardChoice_ = choice;
        if (!keyboardThread_.joinable())
            keyboardThread_ = std::thread([this] { TakeKeyboard(); });
        std::string error;
        keyboardPort_ = backend->OpenOwnInput(BuiltinKeyboardPortName, &keyboard_, error);
        if (!keyboardPort_)
            ReportMidiError(std::string("cannot open the port ") + BuiltinKeyboardPortName + ": " +
                            error);
    }

    bool KeyboardOpen() {
        std::lock_guard guard(keyboardLock_);
        return keyboardPort_ != nullptr;
    }

    bool WaitForKeyboard(unsigned timeoutMs) {
        std::unique_lock guard(keyboardTakenLock_);
        const std::uint64_t target = keyboard_.arrived.load();
        return keyboardTakenWake_.wait_for(guard, std::chrono::milliseconds(timeoutMs),
                                           [&] { return keyboardTaken_ >= target; });
    }

    ~BuiltinBackend() override {
        {
            std::lock_guard guard(queueLock_);
            stopping_ = true;
            wake_.notify_all();
        }
        if (thread_.joinable())
            thread_.join();
        keyboard_.stopping.store(true);
        keyboard_.wake.release();
        if (keyboardThread_.joinable())
            keyboardThread_.join();
        // At the end of the process, a port still open is left to the system: the JACK client or
        // sequencer it belongs to may have been destroyed before this.
        (void)keyboardPort_.release();
    }

private:
    BuiltinBackend() = default;

    // What reaches the keyboard port, on the back end's thread (JACK: its process thread): no
    // lock, no allocation; the one system call is the taking thread's wake-up. Only channel
    // messages are kept: a keyboard plays, it sends no voices.
    struct KeyboardSink final : MidiInputSink {
        static constexpr std::size_t RingBytes = 16 * 1024;

        void Arrive(const std::uint8_t* bytes, std::size_t count) override {
            if (count == 0 || bytes[0] < 0x80 || bytes[0] >= 0xF0)
                return;
            if (!ring.Push(bytes, count))
                return;  // full: the taking thread has fallen far behind
            arrived.fetch_add(1);
            wake.release();
        }

        SpscMessageRing ring{RingBytes};
        std::counting_semaphore<> wake{0};
        std::atomic<std::uint64_t> arrived{0};  // messages put into the ring so far
        std::atomic<bool> stopping{false};
    };

    // The keyboard's thread: hands each message to the device, as a short message sent to it,
    // and its answers on to the inputs.
    void TakeKeyboard() {
        std::vector<std::uint8_t> message;
        std::vector<BuiltinMidiDevice::Message> answers;
        for (;;) {
            keyboard_.wake.acquire();
            if (keyboard_.stopping.load())
                return;
            while (std::size_t length = keyboard_.ring.PeekLength()) {
                message.resize(length);
                keyboard_.ring.Pop(message.data());
                answers.clear();
                {
                    std::lock_guard guard(deviceLock_);
                    if (device_)  // none: it was unregistered since the message came
                        device_->Take(message.data(), message.size(), answers);
                }
                if (!answers.empty())
                    Answer(answers);
                std::lock_guard guard(keyboardTakenLock_);
                ++keyboardTaken_;
                keyboardTakenWake_.notify_all();
            }
        }
    }

    void Deliver() {
        std::unique_lock guard(queueLock_);
        for (;;) {
            wake_.wait(guard, [this] { return stopping_ || !queue_.empty(); });
            if (stopping_)
                return;
            BuiltinMidiDevice::Message message = std::move(queue_.front());
            queue_.pop_front();
            delivering_ = true;
            guard.unlock();
            {
                std::lock_guard sinks(sinksLock_);
                for (MidiInputSink* sink : sinks_)
                    sink->Arrive(message.data(), message.size());
            }
            guard.lock();
            delivering_ = false;
            wake_.notify_all();
        }
    }

    std::mutex deviceLock_;  // the registered device; held while it takes a message
    BuiltinMidiDevice* device_ = nullptr;

    std::mutex sinksLock_;  // the open inputs; held while one is delivered to
    std::vector<MidiInputSink*> sinks_;

    std::mutex queueLock_;  // what follows
    std::condition_variable wake_;
    std::deque<BuiltinMidiDevice::Message> queue_;  // answers not yet delivered
    bool delivering_ = false;
    bool stopping_ = false;
    std::thread thread_;  // started with the first answer

    std::mutex keyboardLock_;  // the port, and the choice it was opened on
    std::unique_ptr<MidiBackendInput> keyboardPort_;
    std::uint64_t keyboardChoice_ = 0;  // 0: not tried on any choice
    KeyboardSink keyboard_;
    std::thread keyboardThread_;  // started with the first port

    std::mutex keyboardTakenLock_;  // what follows
    std::condition_variable keyboardTakenWake_;
    std::uint64_t keyboardTaken_ = 0;  // messages taken from the keyboard's ring so far
};

unsigned BackendCount(MidiBackend* backend, bool input) {
    if (!backend)
        return 0;
    return static_cast<unsigned>(input ? backend->InputPorts().size()
                                       : backend->OutputPorts().size());
}

}  // namespace

void RegisterBuiltinMidiDevice(BuiltinMidiDevice* device) {
    BuiltinBackend::Instance().Register(device);
}

bool BuiltinMidiDeviceRegistered() {
    return BuiltinBackend::Instance().Registered();
}

std::int16_t BuiltinMidiInDevice() {
    if (!BuiltinMidiDeviceRegistered())
        return NoDevice;
    return static_cast<std::int16_t>(BackendCount(ChosenMidiBackend(), true));
}

std::int16_t BuiltinMidiOutDevice() {
    if (!BuiltinMidiDeviceRegistered())
        return NoDevice;
    return static_cast<std::int16_t>(BackendCount(ChosenMidiBackend(), false));
}

void BuiltinMidiDeviceAnswer(const std::vector<BuiltinMidiDevice::Message>& messages) {
    BuiltinBackend::Instance().Answer(messages);
}

void WaitForBuiltinMidiDeviceAnswers() {
    BuiltinBackend::Instance().WaitUntilDelivered();
}

bool BuiltinKeyboardPortOpen() {
    return BuiltinBackend::Instance().KeyboardOpen();
}

bool WaitForBuiltinKeyboard(unsigned timeoutMs) {
    return BuiltinBackend::Instance().WaitForKeyboard(timeoutMs);
}

void FollowMidiBackendChoice() {
    BuiltinBackend::Instance().FollowChoice();
}

unsigned MidiDeviceCount(bool input) {
    return BackendCount(ChosenMidiBackend(), input) + (BuiltinMidiDeviceRegistered() ? 1 : 0);
}

MidiDeviceRoute RouteMidiDevice(bool input, unsigned deviceId) {
    MidiBackend* chosen = ChosenMidiBackend();
    const unsigned ports = BackendCount(chosen, input);
    if (deviceId < ports)
        return {chosen, deviceId};
    if (deviceId == ports && BuiltinMidiDeviceRegistered())
        return {&BuiltinBackend::Instance(), 0};
    return {};
}
