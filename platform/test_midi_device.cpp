/*
 * Plays a MIDI system within the process: TestBackend lists configurable ports and opens inputs
 * and outputs that touch no hardware, while the TestMidiDevice methods set it up and inspect it.
 * Both work on one shared TestState. Bytes given to DeliverInput go to the sinks of the open
 * inputs; bytes sent to an output are recorded and passed to the responder, if one is set. Notices
 * picked out by the faults are kept until ReleaseWithheldNotices runs them.
 */
#include "test_midi_device.h"

#include <algorithm>
#include <mutex>
#include <utility>

#include "midi_backend.h"

namespace {

struct TestState {
    std::mutex lock;  // guards everything but `sinks`
    std::vector<std::string> inputs;
    std::vector<TestMidiDevice::OutputDevice> outputs;
    TestMidiDevice::Faults faults;
    TestMidiDevice::Responder responder;
    std::vector<std::vector<std::uint8_t>> sent;
    std::vector<std::function<void()>> withheld;
    std::vector<unsigned> openInputs;
    std::vector<unsigned> openOutputs;

    // Open inputs; DeliverInput holds sinksLock while it feeds them, so an input cannot go
    // away under it.
    std::recursive_mutex sinksLock;
    std::vector<MidiInputSink*> sinks;

    TestState() { Defaults(); }

    // Leaves the sinks and the open-device lists alone, since inputs and outputs may still be
    // open: ~TestInput erases its sink without checking that it is there. Notices still withheld
    // are dropped unrun.
    void Defaults() {
        inputs = {"Test In 1", "Test In 2"};
        outputs = {{"Test Out 1", MOD_MIDIPORT}, {"Test Out 2", MOD_MIDIPORT}};
        faults = {};
        responder = nullptr;
        sent.clear();
        withheld.clear();
    }
};

TestState& State() {
    static TestState state;
    return state;
}

class TestInput final : public MidiBackendInput {
public:
    explicit TestInput(MidiInputSink* sink) : sink_(sink) {
        TestState& state = State();
        std::lock_guard guard(state.sinksLock);
        state.sinks.push_back(sink_);
    }
    ~TestInput() override {
        TestState& state = State();
        std::lock_guard guard(state.sinksLock);
        state.sinks.erase(std::find(state.sinks.begin(), state.sinks.end(), sink_));
    }

private:
    MidiInputSink* sink_;
};

class TestOutput final : public MidiBackendOutput {
public:
    bool Send(const std::uint8_t* bytes, std::size_t count) override {
        TestState& state = State();
        std::vector<std::uint8_t> message(bytes, bytes + count);
        TestMidiDevice::Responder responder;
        {
            std::lock_guard guard(state.lock);
            state.sent.push_back(message);
            responder = state.responder;
        }
        // Called on a copy and with the lock let go, so that the responder may itself use
        // TestMidiDevice, whose methods take the same non-recursive lock.
        if (responder)
            responder(message);
        return true;
    }
};

class TestBackend final : public MidiBackend {
public:
    MidiSystem Api() const override { return MidiSystem::Test; }

    std::vector<std::string> InputPorts() override {
        TestState& state = State();
        std::lock_guard guard(state.lock);
        return state.inputs;
    }

    std::vector<MidiOutputPortInfo> OutputPorts() override {
        TestState& state = State();
        std::lock_guard guard(state.lock);
        std::vector<MidiOutputPortInfo> ports;
        for (const auto& output : state.outputs)
            ports.push_back({output.name, output.technology});
        return ports;
    }

    // The device number is not used or checked here: an open input gets what DeliverInput feeds,
    // whichever port it was opened on.
    std::unique_ptr<MidiBackendInput> OpenInput(unsigned, MidiInputSink* sink,
                                                std::string&) override {
        return std::make_unique<TestInput>(sink);
    }

    std::unique_ptr<MidiBackendOutput> OpenOutput(unsigned, std::string&) override {
        return std::make_unique<TestOutput>();
    }

    bool CableTiming() const override { return false; }

    // Keeps a copy of `deliver` when the fault for this kind of notice is set; the result tells
    // the caller whether that happened. With only withholdDone set, Done is kept while DoneOnReset
    // still passes, as each has its own flag.
    bool Withhold(MidiNotice notice, std::function<void()>& deliver) override {
        TestState& state = State();
        std::lock_guard guard(state.lock);
        const TestMidiDevice::Faults& f = state.faults;
        bool withhold = false;
        switch (notice) {
        case MidiNotice::InputOpen:
            withhold = f.withholdInputOpen;
            break;
        case MidiNotice::InputClose:
            withhold = f.withholdInputClose;
            break;
        case MidiNotice::OutputOpen:
            withhold = f.withholdOutputOpen;
            break;
        case MidiNotice::OutputClose:
            withhold = f.withholdOutputClose;
            break;
        case MidiNotice::Done:
            withhold = f.withholdDone;
            break;
        case MidiNotice::DoneOnReset:
            withhold = f.withholdDoneOnReset;
            break;
        }
        if (withhold)
            state.withheld.push_back(deliver);
        return withhold;
    }

    // The open lists are fed by the Opened and Closed calls, not by the life of TestInput and
    // TestOutput, so the counts that tests read depend on the caller reporting both.
    void Opened(bool input, unsigned device) override {
        TestState& state = State();
        std::lock_guard guard(state.lock);
        (input ? state.openInputs : state.openOutputs).push_back(device);
    }

    void Closed(bool input, unsigned device) override {
        TestState& state = State();
        std::lock_guard guard(state.lock);
        auto& open = input ? state.openInputs : state.openOutputs;
        // Takes out one entry only, so a device opened twice, {1, 1}, is still listed once after
        // one close; an unknown number changes nothing.
        auto found = std::find(open.begin(), open.end(), device);
        if (found != open.end())
            open.erase(found);
    }
};

}  // namespace

MidiBackend& TestMidiBackend() {
    static TestBackend backend;
    return backend;
}

TestMidiDevice& TestMidiDevice::Instance() {
    static TestMidiDevice device;
    return device;
}

void TestMidiDevice::Reset() {
    TestState& state = State();
    std::lock_guard guard(state.lock);
    state.Defaults();
}

void TestMidiDevice::SetInputDevices(std::vector<std::string> names) {
    TestState& state = State();
    std::lock_guard guard(state.lock);
    state.inputs = std::move(names);
}

void TestMidiDevice::SetOutputDevices(std::vector<OutputDevice> devices) {
    TestState& state = State();
    std::lock_guard guard(state.lock);
    state.outputs = std::move(devices);
}

// Replaces the whole set; to change one fault, start from GetFaults. Notices already withheld stay
// so when their fault is cleared.
void TestMidiDevice::SetFaults(const Faults& faults) {
    TestState& state = State();
    std::lock_guard guard(state.lock);
    state.faults = faults;
}

TestMidiDevice::Faults TestMidiDevice::GetFaults() const {
    TestState& state = State();
    std::lock_guard guard(state.lock);
    return state.faults;
}

void TestMidiDevice::SetResponder(Responder responder) {
    TestState& state = State();
    std::lock_guard guard(state.lock);
    state.responder = std::move(responder);
}

// Feeds the bytes to the open inputs in pieces: 10 bytes with chunkSize 4 arrive as 4, 4 and 2.
void TestMidiDevice::DeliverInput(std::span<const std::uint8_t> bytes, std::size_t chunkSize) {
    TestState& state = State();
    std::lock_guard guard(state.sinksLock);
    // Zero means one piece. The minimum of 1 keeps the step nonzero for empty input, where the
    // loop delivers nothing.
    if (chunkSize == 0)
        chunkSize = std::max<std::size_t>(bytes.size(), 1);
    for (std::size_t at = 0; at < bytes.size(); at += chunkSize) {
        std::size_t count = std::min(chunkSize, bytes.size() - at);
        // A copy, because the recursive lock lets a sink open or close an input on this thread
        // while being fed, which would change the vector under the loop. The next piece goes to
        // the inputs open by then.
        std::vector<MidiInputSink*> sinks = state.sinks;
        for (MidiInputSink* sink : sinks)
            sink->Arrive(bytes.data() + at, count);
    }
}

void TestMidiDevice::ReleaseWithheldNotices() {
    TestState& state = State();
    std::vector<std::function<void()>> withheld;
    {
        std::lock_guard guard(state.lock);
        // Taken out first and run without the lock, because a notice may lead back into this
        // class; one withheld meanwhile lands in the emptied list and waits for the next release.
        withheld.swap(state.withheld);
    }
    for (auto& deliver : withheld)
        deliver();
}

std::size_t TestMidiDevice::WithheldNoticeCount() const {
    TestState& state = State();
    std::lock_guard guard(state.lock);
    return state.withheld.size();
}

std::vector<std::vector<std::uint8_t>> TestMidiDevice::SentMessages() const {
    TestState& state = State();
    std::lock_guard guard(state.lock);
    return state.sent;
}

void TestMidiDevice::ClearSentMessages() {
    TestState& state = State();
    std::lock_guard guard(state.lock);
    state.sent.clear();
}

std::size_t TestMidiDevice::OpenInputCount() const {
    TestState& state = State();
    std::lock_guard guard(state.lock);
    return state.openInputs.size();
}

std::size_t TestMidiDevice::OpenOutputCount() const {
    TestState& state = State();
    std::lock_guard guard(state.lock);
    return state.openOutputs.size();
}

std::vector<unsigned> TestMidiDevice::OpenInputDevices() const {
    TestState& state = State();
    std::lock_guard guard(state.lock);
    return state.openInputs;
}

std::vector<unsigned> TestMidiDevice::OpenOutputDevices() const {
    TestState& state = State();
    std::lock_guard guard(state.lock);
    return state.openOutputs;
}
