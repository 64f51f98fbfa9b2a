/*
 * Stands in for a MIDI system: one shared state holds the ports, recorded messages and queued
 * notices, the back-end classes serve the code under test from it, and the TestMidiDevice methods
 * let a test script it. Output bytes go through Send into the record and on to the responder;
 * scripted input goes from DeliverInput or DeliverToOwnInput straight into the open sinks. Two
 * mutexes guard the state, and nothing here takes sinksLock while holding lock, since a sink fed
 * under sinksLock may call back into code that needs lock. Callbacks and change notices run with
 * lock released, because it is not recursive.
 */
#include "testing/test_midi_device.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <utility>

#include "platform/midi_backend.h"

namespace {

// An open port: the name it was opened on, and whether that port has gone since.
struct OpenPort {
    std::string name;
    bool input;
    // Shared with the back-end object for the port, which reads it without a lock. The pointer
    // also identifies the entry, so two ports opened under the same name stay distinct.
    std::shared_ptr<std::atomic<bool>> gone;
};

// The port lists say what exists, openPorts follows the live back-end objects, and openInputs and
// openOutputs hold the device numbers reported through Opened and Closed. The helpers below take
// no lock themselves: their callers must hold lock already.
struct TestState {
    std::mutex lock;  // guards everything but `sinks`
    std::vector<std::string> inputs;
    std::vector<TestMidiDevice::OutputDevice> outputs;
    // Kept apart from the lists so that a restored port reappears at its old position and with its
    // old device number, provided the list has not changed meanwhile.
    std::set<std::string> removed;  // ports not listed now (RemovePort)
    bool available = true;          // SetBackendAvailable
    std::vector<OpenPort> openPorts;
    TestMidiDevice::Faults faults;
    TestMidiDevice::Responder responder;
    std::vector<std::vector<std::uint8_t>> sent;
    // Copies of the notices held back, oldest first.
    std::vector<std::function<void()>> withheld;
    std::vector<unsigned> openInputs;
    std::vector<unsigned> openOutputs;

    // Open inputs; DeliverInput holds sinksLock while it feeds them, so an input cannot go
    // away under it.
    struct Sink {
        MidiInputSink* sink;
        std::shared_ptr<std::atomic<bool>> gone;
    };
    // Recursive because Arrive runs under it and may lead back here on the same thread, for
    // instance when a sink sends a message and the responder answers with DeliverInput.
    std::recursive_mutex sinksLock;
    std::vector<Sink> sinks;
    // Input ports of our own (OpenOwnInput), by name; guarded by sinksLock too.
    std::vector<std::pair<std::string, MidiInputSink*>> ownInputs;

    TestState() { Defaults(); }

    // Leaves openPorts, the open device numbers and the sinks alone, since the objects behind them
    // are still alive and take their own entries out later. Withheld notices are dropped without
    // being delivered.
    void Defaults() {
        inputs = {"Test In 1", "Test In 2"};
        outputs = {{"Test Out 1", MOD_MIDIPORT}, {"Test Out 2", MOD_MIDIPORT}};
        faults = {};
        responder = nullptr;
        sent.clear();
        withheld.clear();
        removed.clear();
        available = true;
    }

    // A device number is an index into this filtered list, not into inputs. With "Test In 1"
    // removed, "Test In 2" becomes device 0.
    std::vector<std::string> ListedInputs() const {
        std::vector<std::string> listed;
        if (available)
            for (const auto& name : inputs)
                if (!removed.count(name))
                    listed.push_back(name);
        return listed;
    }

    std::vector<TestMidiDevice::OutputDevice> ListedOutputs() const {
        std::vector<TestMidiDevice::OutputDevice> listed;
        if (available)
            for (const auto& output : outputs)
                if (!removed.count(output.name))
                    listed.push_back(output);
        return listed;
    }

    // Marks the open ports that are no longer listed as gone.
    void RecheckOpenPorts() {
        // Ports are matched by name, so an open port survives a mere renumbering. The flag is set
        // but not cleared here: a port that comes back needs a fresh open, which gets a new flag.
        std::vector<std::string> in = ListedInputs();
        std::vector<TestMidiDevice::OutputDevice> out = ListedOutputs();
        for (OpenPort& port : openPorts) {
            bool listed = port.input ? std::find(in.begin(), in.end(), port.name) != in.end()
                                     : std::any_of(out.begin(), out.end(), [&](const auto& o) {
                                           return o.name == port.name;
                                       });
            if (!listed)
                port.gone->store(true);
        }
    }

    // Registers an open port; its gone flag.
    std::shared_ptr<std::atomic<bool>> AddOpenPort(const std::string& name, bool input) {
        // The flag starts false because the callers take the name from the current listing under
        // the same lock.
        auto gone = std::make_shared<std::atomic<bool>>(false);
        openPorts.push_back({name, input, gone});
        return gone;
    }

    // Compares pointers, not flag values, so exactly the entry made for this open goes.
    void RemoveOpenPort(const std::shared_ptr<std::atomic<bool>>& gone) {
        openPorts.erase(std::remove_if(openPorts.begin(), openPorts.end(),
                                       [&](const OpenPort& port) { return port.gone == gone; }),
                        openPorts.end());
    }
};

TestState& State() {
    static TestState state;
    return state;
}

// Registers its sink for DeliverInput for as long as it lives. The constructor takes sinksLock, so
// it must not run while lock is held.
class TestInput final : public MidiBackendInput {
public:
    TestInput(MidiInputSink* sink, std::shared_ptr<std::atomic<bool>> gone)
        : sink_(sink), gone_(std::move(gone)) {
        TestState& state = State();
        std::lock_guard guard(state.sinksLock);
        state.sinks.push_back({sink_, gone_});
    }
    ~TestInput() override {
        TestState& state = State();
        {
            // The sink goes first: once this block is left, no other thread is inside Arrive for
            // this entry or can start it, so the sink's owner may go on to destroy it. The erase
            // relies on the constructor having added the entry.
            std::lock_guard guard(state.sinksLock);
            state.sinks.erase(std::find_if(state.sinks.begin(), state.sinks.end(),
                                           [&](const auto& s) { return s.sink == sink_; }));
        }
        // Taken after sinksLock has been released; the two are not needed together here.
        std::lock_guard guard(state.lock);
        state.RemoveOpenPort(gone_);
    }
    bool Gone() const override { return gone_->load(); }

private:
    MidiInputSink* sink_;
    std::shared_ptr<std::atomic<bool>> gone_;
};

// Has no gone flag and no entry in openPorts, so removing ports or taking the back end away does
// not touch it. Its sink is reached through DeliverToOwnInput and not through DeliverInput.
class TestOwnInput final : public MidiBackendInput {
public:
    TestOwnInput(std::string name, MidiInputSink* sink) : sink_(sink) {
        TestState& state = State();
        std::lock_guard guard(state.sinksLock);
        state.ownInputs.emplace_back(std::move(name), sink_);
    }
    ~TestOwnInput() override {
        TestState& state = State();
        std::lock_guard guard(state.sinksLock);
        std::erase_if(state.ownInputs, [&](const auto& own) { return own.second == sink_; });
    }

private:
    MidiInputSink* sink_;
};

class TestOutput final : public MidiBackendOutput {
public:
    // Takes no lock, which is what allows OpenOutput to construct it while holding lock.
    explicit TestOutput(std::shared_ptr<std::atomic<bool>> gone) : gone_(std::move(gone)) {}
    ~TestOutput() override {
        TestState& state = State();
        std::lock_guard guard(state.lock);
        state.RemoveOpenPort(gone_);
    }
    bool Gone() const override { return gone_->load(); }

    // Reports success even when the port has gone; a caller learns of that through Gone.
    bool Send(const std::uint8_t* bytes, std::size_t count) override {
        TestState& state = State();
        std::vector<std::uint8_t> message(bytes, bytes + count);
        TestMidiDevice::Responder responder;
        {
            std::lock_guard guard(state.lock);
            state.sent.push_back(message);
            // Copied so that it can be called without the lock. A responder may then read
            // SentMessages, deliver input or replace itself without deadlock, and the copy stays
            // alive until the call returns.
            responder = state.responder;
        }
        if (responder)
            responder(message);
        return true;
    }

private:
    std::shared_ptr<std::atomic<bool>> gone_;
};

// Holds no data of its own; everything lives in State(), so a test's changes show at the next
// call.
class TestBackend final : public MidiBackend {
public:
    MidiSystem Api() const override { return MidiSystem::Test; }

    bool Available() override {
        TestState& state = State();
        std::lock_guard guard(state.lock);
        return state.available;
    }

    std::vector<std::string> InputPorts() override {
        TestState& state = State();
        std::lock_guard guard(state.lock);
        return state.ListedInputs();
    }

    std::vector<MidiOutputPortInfo> OutputPorts() override {
        TestState& state = State();
        std::lock_guard guard(state.lock);
        std::vector<MidiOutputPortInfo> ports;
        for (const auto& output : state.ListedOutputs())
            ports.push_back({output.name, output.technology});
        return ports;
    }

    std::unique_ptr<MidiBackendInput> OpenInput(unsigned device, MidiInputSink* sink,
                                                std::string& error) override {
        TestState& state = State();
        std::shared_ptr<std::atomic<bool>> gone;
        {
            std::lock_guard guard(state.lock);
            // While the back end is away this list is empty, so every device number fails the
            // check below and only the error text differs.
            std::vector<std::string> listed = state.ListedInputs();
            if (device >= listed.size()) {
                error = state.available ? "no such input device" : "the test device is away";
                return nullptr;
            }
            gone = state.AddOpenPort(listed[device], true);
        }
        // Built after lock is released because the constructor takes sinksLock. Holding both in
        // this order could deadlock with a delivery whose sink is waiting for lock.
        return std::make_unique<TestInput>(sink, std::move(gone));
    }

    std::unique_ptr<MidiBackendOutput> OpenOutput(unsigned device, std::string& error) override {
        TestState& state = State();
        std::lock_guard guard(state.lock);
        std::vector<TestMidiDevice::OutputDevice> listed = state.ListedOutputs();
        if (device >= listed.size()) {
            error = state.available ? "no such output device" : "the test device is away";
            return nullptr;
        }
        return std::make_unique<TestOutput>(state.AddOpenPort(listed[device].name, false));
    }

    // Succeeds whatever the availability, and does not refuse a name that is already in use.
    std::unique_ptr<MidiBackendInput> OpenOwnInput(const std::string& name, MidiInputSink* sink,
                                                   std::string&) override {
        return std::make_unique<TestOwnInput>(name, sink);
    }

    bool CableTiming() const override { return false; }

    // Returns true when the notice has been queued here, so that the caller leaves it undelivered.
    // The flag counts at the moment of the notice: clearing it later does not release what is
    // already queued.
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
        // Tested apart from withholdDone, so either kind of done notice can be held back while the
        // other passes.
        case MidiNotice::DoneOnReset:
            withhold = f.withholdDoneOnReset;
            break;
        }
        if (withhold)
            state.withheld.push_back(deliver);
        return withhold;
    }

    // A number is added per open, so a device opened twice is listed twice.
    void Opened(bool input, unsigned device) override {
        TestState& state = State();
        std::lock_guard guard(state.lock);
        (input ? state.openInputs : state.openOutputs).push_back(device);
    }

    void Closed(bool input, unsigned device) override {
        TestState& state = State();
        std::lock_guard guard(state.lock);
        auto& open = input ? state.openInputs : state.openOutputs;
        // Removes one occurrence, leaving a second open of the same device counted. The number is
        // the one used at opening, even if the port list has shifted since; an unknown number is
        // ignored.
        auto found = std::find(open.begin(), open.end(), device);
        if (found != open.end())
            open.erase(found);
    }
};

MidiBackend& TestMidiBackend() {
    // Constructed on first use, which makes it ready for the static initializer below whatever the
    // initialization order.
    static TestBackend backend;
    return backend;
}

// A test program offers the device to MUTARA_MIDI_API=test as it starts.
[[maybe_unused]] const bool offered = [] {
    ProvideTestMidiBackend(&TestMidiBackend());
    return true;
}();

}  // namespace

void UseTestMidiDevice() {
    UseMidiBackend(TestMidiBackend());
}

TestMidiDevice& TestMidiDevice::Instance() {
    static TestMidiDevice device;
    return device;
}

// Posts no port change and does not recheck the open ports, unlike the setters that go through
// ChangePorts.
void TestMidiDevice::Reset() {
    TestState& state = State();
    std::lock_guard guard(state.lock);
    state.Defaults();
}

namespace {

// Changes what is listed, then tells the open ports and the port watcher.
template <class Change> void ChangePorts(Change change) {
    TestState& state = State();
    {
        std::lock_guard guard(state.lock);
        change(state);
        // Done under the same lock as the change and before the notice, so whoever reacts to the
        // notice already finds the gone flags set.
        state.RecheckOpenPorts();
    }
    // Called without the lock, since a listener may list or open ports at once and those calls
    // take it.
    NotifyMidiPortsChanged();
}

}  // namespace

// Names hidden by RemovePort stay hidden even when the new list contains them. Open inputs whose
// name is missing from it become gone.
void TestMidiDevice::SetInputDevices(std::vector<std::string> names) {
    ChangePorts([&](TestState& state) { state.inputs = std::move(names); });
}

void TestMidiDevice::SetOutputDevices(std::vector<OutputDevice> devices) {
    ChangePorts([&](TestState& state) { state.outputs = std::move(devices); });
}

// Accepts a name that is not listed; it would then hide a port of that name added later.
void TestMidiDevice::RemovePort(const std::string& name) {
    ChangePorts([&](TestState& state) { state.removed.insert(name); });
}

void TestMidiDevice::RestorePort(const std::string& name) {
    ChangePorts([&](TestState& state) { state.removed.erase(name); });
}

// Going away empties both listings, which marks every open port gone. Individually removed ports
// stay removed when it returns.
void TestMidiDevice::SetBackendAvailable(bool available) {
    ChangePorts([&](TestState& state) { state.available = available; });
}

// Replaces the whole set of flags; to change one, start from GetFaults.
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

// An empty responder turns answering off. A Send on another thread that has already copied the old
// one may still call it.
void TestMidiDevice::SetResponder(Responder responder) {
    TestState& state = State();
    std::lock_guard guard(state.lock);
    state.responder = std::move(responder);
}

void TestMidiDevice::DeliverInput(std::span<const std::uint8_t> bytes, std::size_t chunkSize) {
    TestState& state = State();
    std::lock_guard guard(state.sinksLock);
    // Keeps the loop's step above zero, even for empty input, where the loop does not run at all.
    if (chunkSize == 0)
        chunkSize = std::max<std::size_t>(bytes.size(), 1);
    // Ten bytes with a chunkSize of 4 arrive as 4, 4 and 2. Every sink gets a chunk before the
    // next one starts, and the gone flag is read afresh for each, so a port removed midway misses
    // the rest.
    for (std::size_t at = 0; at < bytes.size(); at += chunkSize) {
        std::size_t count = std::min(chunkSize, bytes.size() - at);
        for (const TestState::Sink& sink : state.sinks)
            if (!sink.gone->load())  // a port that has gone delivers nothing
                sink.sink->Arrive(bytes.data() + at, count);
    }
}

bool TestMidiDevice::DeliverToOwnInput(const std::string& name,
                                       std::span<const std::uint8_t> bytes) {
    TestState& state = State();
    std::lock_guard guard(state.sinksLock);
    bool found = false;
    // Goes on after a match, so ports sharing the name all receive the message, each in a single
    // arrival.
    for (const auto& [own, sink] : state.ownInputs)
        if (own == name) {
            sink->Arrive(bytes.data(), bytes.size());
            found = true;
        }
    return found;
}

std::vector<std::string> TestMidiDevice::OwnInputs() const {
    TestState& state = State();
    std::lock_guard guard(state.sinksLock);
    std::vector<std::string> names;
    for (const auto& own : state.ownInputs)
        names.push_back(own.first);
    return names;
}

void TestMidiDevice::ReleaseWithheldNotices() {
    TestState& state = State();
    std::vector<std::function<void()>> withheld;
    {
        std::lock_guard guard(state.lock);
        // Emptied before anything is called: a notice may take the lock again, and one withheld
        // during this delivery joins the new queue and waits for the next release.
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

// Counts devices reported open and not yet closed, so one whose port has gone still counts.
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
