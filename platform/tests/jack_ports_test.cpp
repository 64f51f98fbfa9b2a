// Ports by name over JACK, with mutara-instrument on the other side: a decoy listed first does
// not take the named instrument's messages; an instrument that goes is seen to go (its device
// gone, sends failing at once, the watcher told) and, started again, is found and works; a
// JACK server that stops and starts again: our client comes back by itself. The built-in
// synthesizer's keyboard port: named so on our client, not listed, playing what a keyboard
// client connected to it sends, and back with the client after a server restart.

#include <gtest/gtest.h>
#include <jack/jack.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/builtin/builtin_midi_device.h"
#include "platform/jack/jack_client.h"
#include "platform/midi_devices.h"
#include "platform/os/window_messages.h"
#include "testing/eventually.h"
#include "testing/instrument_process.h"
#include "testing/jack_keyboard.h"
#include "testing/jack_server.h"

namespace {

using namespace std::chrono_literals;

std::atomic<unsigned> done{0};  // done notices of the output devices

void CountDone(std::uint16_t, std::uint16_t message, std::uintptr_t, std::uintptr_t,
               std::uintptr_t) {
    if (message == MOM_DONE)
        done.fetch_add(1);
}

// An output device opened by the name of its port.
class NamedOutput {
public:
    explicit NamedOutput(const std::string& port) {
        const std::int16_t device = FindMidiOutDevice(port);
        EXPECT_NE(device, NoDevice) << port << " is not listed";
        if (device == NoDevice)
            return;
        EXPECT_EQ(midiOutOpen(&handle, device, CountDone, 0, CALLBACK_FUNCTION), MMSYSERR_NOERROR);
        header.lpData = message;
        header.dwBufferLength = sizeof message;
        EXPECT_EQ(midiOutPrepareHeader(handle, &header, MidiHeaderSize), MMSYSERR_NOERROR);
    }
    ~NamedOutput() {
        if (!handle)
            return;
        Eventually([&] { return midiOutUnprepareHeader(handle, &header, MidiHeaderSize) == 0; });
        EXPECT_EQ(midiOutClose(handle), MMSYSERR_NOERROR);
    }

    // Sends the dump request; the result of midiOutLongMsg.
    MMRESULT Send() { return midiOutLongMsg(handle, &header, MidiHeaderSize); }

    HMIDIOUT handle = 0;
    MIDIHDR header{};
    std::uint8_t message[15] = {0xF0, 0x43, 0x20, 0x7E, 'L', 'M', ' ', ' ',
                                '8',  '0',  '7',  '3',  'A', 'E', 0xF7};
};

class JackPorts : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(CurrentMidiSystem(), MidiSystem::Jack) << "MUTARA_MIDI_API=jack is not set";
        watcher = RegisterWindow([this](HWND, unsigned message, WPARAM, LPARAM) {
            if (message == WM_MIDIPORTSCHANGED)
                changes.fetch_add(1);
            return true;
        });
        SetMidiPortWatcher(watcher);
    }
    void TearDown() override {
        SetMidiPortWatcher(0);
        UnregisterWindow(watcher);
    }

    HWND watcher = 0;
    std::atomic<unsigned> changes{0};
};

TEST_F(JackPorts, ADecoyListedFirstDoesNotTakeTheNamedInstrumentsMessages) {
    InstrumentProcess decoy;
    ASSERT_TRUE(decoy.WaitReady());
    InstrumentProcess real;
    ASSERT_TRUE(real.WaitReady());
    ASSERT_TRUE(Eventually([&] { return FindMidiOutDevice(real.InputPort()) != NoDevice; }));
    ASSERT_LT(FindMidiOutDevice(decoy.InputPort()), FindMidiOutDevice(real.InputPort()));
    EXPECT_EQ(MidiOutDeviceName(FindMidiOutDevice(real.InputPort())), real.InputPort());
    EXPECT_EQ(MidiInDeviceName(FindMidiInDevice(real.OutputPort())), real.OutputPort());
    NamedOutput out(real.InputPort());
    ASSERT_EQ(out.Send(), MMSYSERR_NOERROR);
    EXPECT_FALSE(real.WaitForLine("dump request").empty());
    EXPECT_TRUE(decoy.WaitForLine("dump request", 300ms).empty()) << "the decoy took it";
}

TEST_F(JackPorts, AnInstrumentThatGoesIsGoneAndFoundAgainWhenItIsBack) {
    auto instrument = std::make_unique<InstrumentProcess>();
    ASSERT_TRUE(instrument->WaitReady());
    const std::string name = instrument->Name(), port = instrument->InputPort();
    ASSERT_TRUE(Eventually([&] { return FindMidiOutDevice(port) != NoDevice; }));
    {
        NamedOutput out(port);
        ASSERT_EQ(out.Send(), MMSYSERR_NOERROR);
        ASSERT_FALSE(instrument->WaitForLine("dump request").empty());
        const unsigned before = changes;
        instrument->Kill();
        ASSERT_TRUE(Eventually([&] { return MidiOutHandleGone(out.handle); }));
        EXPECT_TRUE(Eventually([&] { return changes > before; })) << "the watcher was not told";
        // The server ends the connection and then takes the port away, each with its own
        // notice: the handle goes at the first, the port leaves the list at the second.
        EXPECT_TRUE(Eventually([&] { return FindMidiOutDevice(port) == NoDevice; }))
            << "the port is still listed";
        Eventually([&] { return out.Send() != MIDIERR_STILLPLAYING; });
        const unsigned doneBefore = done;
        EXPECT_EQ(out.Send(), MMSYSERR_ERROR) << "a send to a gone port fails at once";
        std::this_thread::sleep_for(50ms);
        EXPECT_EQ(done, doneBefore) << "and gives no done notice";
    }
    const unsigned before = changes;
    instrument = std::make_unique<InstrumentProcess>(std::vector<std::string>{"--name", name});
    ASSERT_TRUE(instrument->WaitReady());
    ASSERT_TRUE(Eventually([&] { return FindMidiOutDevice(port) != NoDevice; }));
    EXPECT_TRUE(Eventually([&] { return changes > before; })) << "the watcher was not told";
    NamedOutput again(port);
    EXPECT_FALSE(MidiOutHandleGone(again.handle));
    ASSERT_EQ(again.Send(), MMSYSERR_NOERROR);
    EXPECT_FALSE(instrument->WaitForLine("dump request").empty());
}

// A client whose next cycle takes `ms` when told: the server switches to a changed graph only
// once every client has finished its cycle, so a new connection stays out of the graph that
// long, as it does on a busy machine.
class SlowClient {
public:
    SlowClient() {
        client_ = jack_client_open("mutara-test-slow", JackNoStartServer, nullptr);
        if (client_ && (jack_set_process_callback(client_, &SlowClient::OnProcess, this) != 0 ||
                        jack_activate(client_) != 0)) {
            jack_client_close(client_);
            client_ = nullptr;
        }
    }
    ~SlowClient() {
        if (client_)
            jack_client_close(client_);
    }
    bool Open() const { return client_ != nullptr; }
    // Returns once the slow cycle has begun.
    void HoldNextCycle(unsigned ms) {
        hold_.store(ms);
        Eventually([&] { return holding_.load(); }, 2s);
    }

private:
    static int OnProcess(jack_nframes_t, void* self) {
        auto* slow = static_cast<SlowClient*>(self);
        if (const unsigned ms = slow->hold_.exchange(0)) {
            slow->holding_.store(true);
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            slow->holding_.store(false);
        }
        return 0;
    }

    jack_client_t* client_ = nullptr;
    std::atomic<unsigned> hold_{0};
    std::atomic<bool> holding_{false};
};

// A connection made while the graph cannot change yet is not in the graph the first checks of
// it read: it is not taken for broken, and what was sent meanwhile arrives once it is there.
TEST_F(JackPorts, AConnectionThatReachesTheGraphLateIsNotTakenForBroken) {
    InstrumentProcess instrument;
    ASSERT_TRUE(instrument.WaitReady());
    const std::string port = instrument.InputPort();
    ASSERT_TRUE(Eventually([&] { return FindMidiOutDevice(port) != NoDevice; }));
    SlowClient slow;
    ASSERT_TRUE(slow.Open());
    slow.HoldNextCycle(400);
    NamedOutput out(port);
    ASSERT_EQ(out.Send(), MMSYSERR_NOERROR);
    std::this_thread::sleep_for(200ms);  // the connection is checked meanwhile
    EXPECT_FALSE(MidiOutHandleGone(out.handle));
    EXPECT_FALSE(instrument.WaitForLine("dump request").empty());
    EXPECT_FALSE(MidiOutHandleGone(out.handle));
}

using Bytes = std::vector<std::uint8_t>;

// A built-in synthesizer that keeps what it takes.
class KeptDevice final : public BuiltinMidiDevice {
public:
    void Take(const std::uint8_t* bytes, std::size_t count, std::vector<Message>&) override {
        std::lock_guard guard(lock_);
        taken_.emplace_back(bytes, bytes + count);
    }
    std::vector<Bytes> Taken() {
        std::lock_guard guard(lock_);
        return taken_;
    }

private:
    std::mutex lock_;
    std::vector<Bytes> taken_;
};

const std::string KeyboardPort = std::string("Mutara:") + BuiltinKeyboardPortName;

// Connects a keyboard client to the synthesizer's port and plays `messages` on it; true when
// the device took `expected` in that order.
bool PlaysThrough(KeptDevice& device, const std::vector<Bytes>& messages,
                  const std::vector<Bytes>& expected) {
    jack_keyboard::Keyboard keyboard;
    EXPECT_TRUE(keyboard.Open());
    EXPECT_TRUE(Eventually([&] { return keyboard.HasPort(KeyboardPort); }))
        << "no " << KeyboardPort;
    if (!keyboard.Connect(KeyboardPort)) {
        const std::uint64_t cycles = keyboard.Cycles();
        std::this_thread::sleep_for(500ms);
        ADD_FAILURE() << "the connection did not reach the cycle; the keyboard's cycles in 500 ms: "
                      << keyboard.Cycles() - cycles
                      << "; its connections now: " << keyboard.Connections()
                      << "; departed clients' semaphores: "
                      << ::testing::PrintToString(DepartedJackSemaphores());
    }
    // A marker after them, in the same cycle: the port passes messages on in order, so once the
    // marker is in, whatever they brought is in before it.
    const Bytes marker{0x80, 127, 0};  // the note off of a key no case plays
    std::vector<Bytes> played = messages;
    played.push_back(marker);
    const auto from = static_cast<std::ptrdiff_t>(device.Taken().size());
    keyboard.Play(played);
    const bool marked = Eventually(
        [&] {
            const std::vector<Bytes> taken = device.Taken();
            return std::find(taken.begin() + from, taken.end(), marker) != taken.end();
        },
        5s);
    EXPECT_TRUE(marked) << "the marker after them did not come";
    const std::vector<Bytes> taken = device.Taken();
    const std::vector<Bytes> got(taken.begin() + from,
                                 std::find(taken.begin() + from, taken.end(), marker));
    EXPECT_EQ(got, expected) << "the keyboard sent them: " << keyboard.Sent();
    return marked && got == expected;
}

TEST_F(JackPorts, TheSynthesizersKeyboardPortPlaysWhatAKeyboardSendsAndIsNoDevice) {
    KeptDevice device;
    RegisterBuiltinMidiDevice(&device);
    ASSERT_TRUE(Eventually([] { return BuiltinKeyboardPortOpen(); }));
    jack_keyboard::Keyboard probe("mutara-test-probe");
    ASSERT_TRUE(probe.Open());
    ASSERT_TRUE(Eventually([&] { return probe.HasPort(KeyboardPort); }));
    EXPECT_EQ(probe.PortType(KeyboardPort), JACK_DEFAULT_MIDI_TYPE);
    EXPECT_TRUE(probe.PortFlags(KeyboardPort) & JackPortIsInput);
    for (unsigned i = 0; i < midiInGetNumDevs(); ++i)
        EXPECT_NE(MidiInDeviceName(i).rfind("Mutara", 0), 0u) << MidiInDeviceName(i);
    for (unsigned i = 0; i < midiOutGetNumDevs(); ++i)
        EXPECT_NE(MidiOutDeviceName(i).rfind("Mutara", 0), 0u) << MidiOutDeviceName(i);
    EXPECT_EQ(FindMidiOutDevice(KeyboardPort), NoDevice);
    EXPECT_EQ(FindMidiInDevice(KeyboardPort), NoDevice);

    const std::vector<Bytes> played = {
        {0x90, 60, 100},              // note on
        {0xB0, 64, 127},              // sustain pedal down
        {0xF0, 0x43, 0x20, 0, 0xF7},  // system exclusive: not taken
        {0xE0, 0, 96},                // pitch bend
        {0xB0, 1, 80},                // modulation wheel
        {0x80, 60, 0},                // note off
    };
    PlaysThrough(device, played, {played[0], played[1], played[3], played[4], played[5]});
    RegisterBuiltinMidiDevice(nullptr);
    EXPECT_TRUE(Eventually([&] { return !probe.HasPort(KeyboardPort); }))
        << "the port goes with the synthesizer";
}

// Every change of the graph sends each client latency notices, which libjack handles on the
// client's notification thread by walking the client's list of ports; a port unregistered
// meanwhile left that walk on a freed node and crashed the program (the change here: a keyboard
// connected to the synthesizer's port is disconnected, and the port is closed right after). Nothing
// crashes, a closed port is reused instead of piling up, and the port still plays.
TEST_F(JackPorts, PortsClosedWhileTheGraphChangesAreReusedAndStillPlay) {
    KeptDevice device;
    jack_keyboard::Keyboard keyboard("mutara-test-changer");
    ASSERT_TRUE(keyboard.Open());
    for (int i = 0; i < 100; ++i) {
        RegisterBuiltinMidiDevice(&device);
        ASSERT_TRUE(Eventually([] { return BuiltinKeyboardPortOpen(); }));
        ASSERT_TRUE(Eventually([&] { return keyboard.Connect(KeyboardPort); }));
        keyboard.Disconnect(KeyboardPort);
        RegisterBuiltinMidiDevice(nullptr);
    }

    RegisterBuiltinMidiDevice(&device);
    jack_keyboard::Keyboard probe("mutara-test-probe");
    ASSERT_TRUE(probe.Open());
    const char** ours = jack_get_ports(probe.Client(), "^Mutara:", nullptr, 0);
    std::vector<std::string> names;
    for (const char** name = ours; name && *name; ++name)
        names.emplace_back(*name);
    jack_free(ours);
    EXPECT_LE(names.size(), 2u) << ::testing::PrintToString(names);
    PlaysThrough(device, {{0x90, 64, 90}}, {{0x90, 64, 90}});
    RegisterBuiltinMidiDevice(nullptr);
}

// What a command prints on standard output.
std::string Capture(const std::string& command) {
    std::string text;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char chunk[512];
        while (std::size_t got = std::fread(chunk, 1, sizeof chunk, pipe))
            text.append(chunk, got);
        pclose(pipe);
    }
    return text;
}

// On a server of its own (see CMakeLists.txt), which it stops and starts again.
TEST(JackServer, StoppedAndStartedAgainTheClientComesBackByItself) {
    const OwnServer own("restart");
    const std::string& server = own.name;
    ASSERT_TRUE(Server("start", server));
    std::atomic<unsigned> changes{0};
    HWND watcher = RegisterWindow([&](HWND, unsigned message, WPARAM, LPARAM) {
        if (message == WM_MIDIPORTSCHANGED)
            changes.fetch_add(1);
        return true;
    });
    SetMidiPortWatcher(watcher);
    auto instrument = std::make_unique<InstrumentProcess>();
    ASSERT_TRUE(instrument->WaitReady());
    const std::string name = instrument->Name(), port = instrument->InputPort();
    ASSERT_EQ(CurrentMidiSystem(), MidiSystem::Jack);
    ASSERT_TRUE(Eventually([&] { return FindMidiOutDevice(port) != NoDevice; }));
    EXPECT_TRUE(MidiBackendAvailable());
    {
        NamedOutput out(port);
        ASSERT_EQ(out.Send(), MMSYSERR_NOERROR);
        ASSERT_FALSE(instrument->WaitForLine("dump request").empty());
        Eventually([&] { return out.Send() != MIDIERR_STILLPLAYING; });  // and once more

        const unsigned before = changes;
        instrument->Kill();
        ASSERT_TRUE(Server("stop", server));
        ASSERT_TRUE(Eventually([] { return !MidiBackendAvailable(); }));
        EXPECT_TRUE(Eventually([&] { return changes > before; })) << "the watcher was not told";
        EXPECT_TRUE(MidiOutHandleGone(out.handle));
        Eventually([&] { return out.Send() != MIDIERR_STILLPLAYING; });
        EXPECT_EQ(out.Send(), MMSYSERR_ERROR);
        EXPECT_EQ(midiOutGetNumDevs(), 0u) << "nothing is listed while the server is away";
    }
    const unsigned before = changes;
    ASSERT_TRUE(Server("start", server));
    ASSERT_TRUE(Eventually([] { return MidiBackendAvailable(); }))
        << "the client did not come back";
    EXPECT_TRUE(Eventually([&] { return changes > before; })) << "the watcher was not told";
    instrument = std::make_unique<InstrumentProcess>(std::vector<std::string>{"--name", name});
    ASSERT_TRUE(instrument->WaitReady());
    ASSERT_TRUE(Eventually([&] { return FindMidiOutDevice(port) != NoDevice; }));
    {
        NamedOutput out(port);
        EXPECT_FALSE(MidiOutHandleGone(out.handle));
        const unsigned doneBefore = done;
        ASSERT_EQ(out.Send(), MMSYSERR_NOERROR);
        if (instrument->WaitForLine("dump request").empty()) {
            const bool cycling = JackClient::Instance().WaitCycles(5, 2000);
            const std::string graph = Capture("jack_lsp -c -s " + server + " 2>&1");
            Eventually([&] { return out.Send() != MIDIERR_STILLPLAYING; });
            const bool again = out.Send() == MMSYSERR_NOERROR &&
                               !instrument->WaitForLine("dump request", 3s).empty();
            ADD_FAILURE() << "no dump request came: "
                          << ::testing::PrintToString(instrument->Lines())
                          << "; the output gone: " << MidiOutHandleGone(out.handle)
                          << "; done notices since: " << done - doneBefore
                          << "; our cycles run: " << cycling << "; a second one came: " << again
                          << "; departed clients' semaphores: "
                          << ::testing::PrintToString(DepartedJackSemaphores())
                          << "; the server's ports:\n"
                          << graph;
        }
    }
    instrument.reset();
    SetMidiPortWatcher(0);
    UnregisterWindow(watcher);
}

// libjack's close of a stopped server's client now and then never returns. The program must
// not wait with it: while it hangs, the device lists answer (empty) and opening says why;
// once it has ended, the client comes back with the server. On a server of its own.
TEST(JackServer, AStoppedServersClientThatWillNotCloseHoldsNothingUp) {
    const OwnServer own("stuck-close");
    const std::string& server = own.name;
    struct PutTheCloserBack {
        ~PutTheCloserBack() { JackClient::Instance().SetDeadClientCloser(nullptr); }
    } putTheCloserBack;  // before the server stops
    ASSERT_TRUE(Server("start", server));
    ASSERT_EQ(CurrentMidiSystem(), MidiSystem::Jack);
    std::string error;
    ASSERT_TRUE(JackClient::Instance().Reach(error)) << error;

    // A close that hangs until the test lets it go, then closes for real.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> entered{false};
    JackClient::Instance().SetDeadClientCloser([&entered, released](jack_client_t* client) {
        entered = true;
        released.wait();
        jack_deactivate(client);
        jack_client_close(client);
    });
    ASSERT_TRUE(Server("stop", server));
    ASSERT_TRUE(Eventually([&] { return entered.load(); })) << "the dead client was not closed";
    auto listed = std::async(std::launch::async, [] { return midiOutGetNumDevs(); });
    ASSERT_EQ(listed.wait_for(5s), std::future_status::ready) << "listing waits for the close";
    EXPECT_EQ(listed.get(), 0u);
    auto reached = std::async(std::launch::async, [] {
        std::string why;
        return JackClient::Instance().Reach(why) ? std::string() : why;
    });
    ASSERT_EQ(reached.wait_for(5s), std::future_status::ready) << "opening waits for the close";
    EXPECT_NE(reached.get(), "") << "a client was opened while the old one was being closed";

    ASSERT_TRUE(Server("start", server));
    release.set_value();
    EXPECT_TRUE(Eventually([] { return MidiBackendAvailable(); }))
        << "the client did not come back once the close had ended";
}

// On a server of its own, as the cases above. libjack's close of the client of a
// stopped server hung now and then when it came right after the shutdown notice (about once in
// 35 stops): the client then never came back. Stopped and started again and again, it comes
// back every time.
TEST(JackServer, StoppedAndStartedAgainAndAgainTheClientComesBackEachTime) {
    const OwnServer own("restarts");
    const std::string& server = own.name;
    ASSERT_TRUE(Server("start", server));
    ASSERT_EQ(CurrentMidiSystem(), MidiSystem::Jack);
    std::string error;
    ASSERT_TRUE(JackClient::Instance().Reach(error)) << error;
    for (int round = 1; round <= 10; ++round) {
        const std::uint64_t generation = JackClient::Instance().Generation();
        ASSERT_TRUE(Server("stop", server)) << "round " << round;
        ASSERT_TRUE(Eventually([] { return !MidiBackendAvailable(); })) << "round " << round;
        ASSERT_TRUE(Server("start", server)) << "round " << round;
        ASSERT_TRUE(Eventually([] { return MidiBackendAvailable(); }))
            << "the client did not come back in round " << round;
        EXPECT_GT(JackClient::Instance().Generation(), generation);
    }
}

// On a server of its own, as the case above.
TEST(JackServer, TheSynthesizersKeyboardPortComesBackWithTheClient) {
    const OwnServer own("keyboard");
    const std::string& server = own.name;
    ASSERT_TRUE(Server("start", server));
    ASSERT_EQ(CurrentMidiSystem(), MidiSystem::Jack);
    KeptDevice device;
    RegisterBuiltinMidiDevice(&device);
    const Bytes note{0x90, 64, 90};
    EXPECT_TRUE(PlaysThrough(device, {note}, {note}));

    ASSERT_TRUE(Server("stop", server));
    ASSERT_TRUE(Eventually([] { return !MidiBackendAvailable(); }));
    ASSERT_TRUE(Server("start", server));
    ASSERT_TRUE(Eventually([] { return MidiBackendAvailable(); }))
        << "the client did not come back";
    EXPECT_TRUE(BuiltinKeyboardPortOpen());
    const Bytes again{0x90, 65, 91};
    EXPECT_TRUE(PlaysThrough(device, {again}, {again})) << "the port is back and plays";
    RegisterBuiltinMidiDevice(nullptr);
}

}  // namespace
