// The built-in synthesizer's back end: one input and one output port, no cable timing, and a
// delivery thread for what the synthesizer sends back. Also the device-number mapping that puts
// it behind the chosen back end's ports.

#include "builtin_midi_device.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "midi_device_route.h"

namespace {

// The answer path uses three locks one after another, none taken while another is held: Send lets
// go of deviceLock_ before it queues answers under queueLock_, and Deliver lets go of queueLock_
// before it takes sinksLock_. Keep it so, or a slow sink would hold up senders.
class BuiltinBackend final : public MidiBackend {
public:
    static BuiltinBackend& Instance() {
        static BuiltinBackend backend;
        return backend;
    }

    // Waits for a Take that Send has in progress, so once this returns Send no longer uses the
    // previous device.
    void Register(BuiltinMidiDevice* device) {
        std::lock_guard guard(deviceLock_);
        device_ = device;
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
        // Deliver reads the list of sinks only as it hands a message out, so an input opened while
        // answers wait in the queue receives those as well.
        explicit Input(MidiInputSink* sink) : sink_(sink) {
            std::lock_guard guard(Instance().sinksLock_);
            Instance().sinks_.push_back(sink_);
        }
        // No delivery to this sink runs after the erase: deliveries hold the same lock.
        ~Input() override {
            // An input must not be destroyed from inside a sink's Arrive: Deliver holds this lock
            // during that call, and the mutex is not recursive.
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
                // Take must not ask for the device count or a route, nor register a device: each
                // of these locks deviceLock_, which this thread already holds.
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
    // Opening succeeds even with no device registered; it is Send that then returns false.
    std::unique_ptr<MidiBackendOutput> OpenOutput(unsigned, std::string&) override {
        return std::make_unique<Output>();
    }

    // The messages of one call go in under a single lock, so those of another thread cannot come
    // between them.
    void Answer(const std::vector<BuiltinMidiDevice::Message>& messages) {
        std::lock_guard guard(queueLock_);
        if (!thread_.joinable())
            thread_ = std::thread([this] { Deliver(); });
        queue_.insert(queue_.end(), messages.begin(), messages.end());
        // Deliver and WaitUntilDelivered sleep on the same condition, so waking just one thread
        // could pick the wrong one.
        wake_.notify_all();
    }

    // Also waits for answers queued meanwhile. Called from a sink's Arrive it would never return,
    // since delivering_ stays true until Arrive does.
    void WaitUntilDelivered() {
        std::unique_lock guard(queueLock_);
        wake_.wait(guard, [this] { return queue_.empty() && !delivering_; });
    }

    ~BuiltinBackend() override {
        {
            std::lock_guard guard(queueLock_);
            stopping_ = true;
            wake_.notify_all();
        }
        // Joined with queueLock_ released, because Deliver needs that lock to wake and see
        // stopping_.
        if (thread_.joinable())
            thread_.join();
    }

private:
    BuiltinBackend() = default;

    void Deliver() {
        std::unique_lock guard(queueLock_);
        for (;;) {
            wake_.wait(guard, [this] { return stopping_ || !queue_.empty(); });
            // Tested before the queue, so answers still waiting at shutdown are dropped.
            if (stopping_)
                return;
            BuiltinMidiDevice::Message message = std::move(queue_.front());
            queue_.pop_front();
            // Set under the same lock as the pop: with one message queued, the queue is empty from
            // here on although no sink has seen it yet, and this flag keeps WaitUntilDelivered
            // waiting.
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
    // Not owned: the object must stay alive until another device or null is registered.
    BuiltinMidiDevice* device_ = nullptr;

    std::mutex sinksLock_;  // the open inputs; held while one is delivered to
    std::vector<MidiInputSink*> sinks_;

    std::mutex queueLock_;  // what follows
    std::condition_variable wake_;
    std::deque<BuiltinMidiDevice::Message> queue_;  // answers not yet delivered
    bool delivering_ = false;
    bool stopping_ = false;
    std::thread thread_;  // started with the first answer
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
    // With three back end inputs, numbered 0 to 2, this gives 3; the number moves when ports come
    // or go.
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

unsigned MidiDeviceCount(bool input) {
    return BackendCount(ChosenMidiBackend(), input) + (BuiltinMidiDeviceRegistered() ? 1 : 0);
}

// With three ports and a device registered, 0 to 2 go to the chosen back end, 3 to port 0 of the
// built-in one, and 4 gets an empty route. With no back end, device 0 is the built-in one.
MidiDeviceRoute RouteMidiDevice(bool input, unsigned deviceId) {
    MidiBackend* chosen = ChosenMidiBackend();
    const unsigned ports = BackendCount(chosen, input);
    if (deviceId < ports)
        return {chosen, deviceId};
    if (deviceId == ports && BuiltinMidiDeviceRegistered())
        return {&BuiltinBackend::Instance(), 0};
    return {};
}
