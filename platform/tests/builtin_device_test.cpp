// The built-in synthesizer as a device: where it stands in both lists with the test back end and
// with no MIDI system, what a message sent to it does, its answers arriving as input, and its
// keyboard port: there while a device is registered and a back end chosen, never listed, and
// handing a keyboard's channel messages to the device.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/builtin/builtin_midi_device.h"
#include "platform/midi_devices.h"
#include "testing/test_midi_device.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Records what it takes; answers a message that starts F0 7D with the message reversed inside.
class EchoDevice final : public BuiltinMidiDevice {
public:
    // Holds echo.lock for the whole call, and Record takes the same lock on MOM_DONE, so a done
    // notice sent from inside this call on the same thread would deadlock.
    void Take(const std::uint8_t* bytes, std::size_t count,
              std::vector<Message>& answers) override {
        std::lock_guard guard(lock);
        taken.emplace_back(bytes, bytes + count);
        doneBeforeReturn = done;
        // Looks at the second byte alone, so B0 7D 01 is answered as well as F0 7D 01 F7, and the
        // answer is the same three bytes for each.
        if (count > 2 && bytes[1] == 0x7D)
            answers.push_back(Bytes{0xF0, 0x7E, 0xF7});
    }
    std::mutex lock;
    std::vector<Bytes> taken;
    int done = 0;               // MOM_DONE notices seen, set by the callback
    int doneBeforeReturn = -1;  // what `done` was while Take ran
};

struct Seen {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::uint16_t> notices;
    std::vector<Bytes> longData;
    std::vector<std::uintptr_t> shortData;
};

// Global because Record is a plain function and the tests pass 0 as its instance value, so it has
// no other way to them.
Seen seen;
EchoDevice echo;

// The callback for inputs and outputs alike. It copies the bytes of a long message while the
// header is at hand, and keeps a short one as the packed number it comes in.
void Record(std::uint16_t, std::uint16_t message, std::uintptr_t, std::uintptr_t param1,
            std::uintptr_t) {
    std::lock_guard guard(seen.lock);
    seen.notices.push_back(message);
    if (message == MIM_LONGDATA) {
        auto* header = reinterpret_cast<MIDIHDR*>(param1);
        seen.longData.emplace_back(header->lpData, header->lpData + header->dwBytesRecorded);
    } else if (message == MIM_DATA) {
        seen.shortData.push_back(param1);
    } else if (message == MOM_DONE) {
        // Locks in the order seen.lock, then echo.lock. Code holding either one must not make a
        // call that brings a notice on its own thread, nor take seen.lock while holding echo.lock.
        std::lock_guard echoGuard(echo.lock);
        ++echo.done;
    }
    seen.changed.notify_all();
}

class BuiltinDevice : public ::testing::Test {
protected:
    // Brings back the two test ports in each direction and registers echo, which makes the
    // synthesizer number 2 in both lists. The globals outlive each test, so the records of the
    // previous one are cleared here.
    void SetUp() override {
        UseTestMidiDevice();
        TestMidiDevice::Instance().Reset();
        RegisterBuiltinMidiDevice(&echo);
        std::lock_guard guard(seen.lock);
        seen.notices.clear();
        seen.longData.clear();
        seen.shortData.clear();
        echo.taken.clear();
        echo.done = 0;
    }
    void TearDown() override {
        RegisterBuiltinMidiDevice(nullptr);
        // A test may have called UseNoMidiSystem, so the test back end is chosen again.
        UseTestMidiDevice();
    }
};

// An empty name stands for a number with no device, which the tests use to check the end of the
// list.
std::string InName(unsigned device) {
    MIDIINCAPS caps{};
    return midiInGetDevCaps(device, &caps, sizeof caps) == MMSYSERR_NOERROR ? caps.szPname : "";
}

std::string OutName(unsigned device, std::uint16_t* technology = nullptr) {
    MIDIOUTCAPS caps{};
    if (midiOutGetDevCaps(device, &caps, sizeof caps) != MMSYSERR_NOERROR)
        return "";
    if (technology)
        *technology = caps.wTechnology;
    return caps.szPname;
}

// Two test ports, 0 and 1, put the synthesizer at 2, and 3 is past the end.
TEST_F(BuiltinDevice, ListedLastInBothListsWithTheTestBackEnd) {
    ASSERT_EQ(midiInGetNumDevs(), 3u);
    ASSERT_EQ(midiOutGetNumDevs(), 3u);
    EXPECT_EQ(InName(0), "Test In 1");
    EXPECT_EQ(InName(2), BuiltinSynthesizerName);
    std::uint16_t technology = 0;
    EXPECT_EQ(OutName(2, &technology), BuiltinSynthesizerName);
    EXPECT_EQ(technology, MOD_MIDIPORT) << "so that MIDI setup offers it";
    EXPECT_EQ(BuiltinMidiInDevice(), 2);
    EXPECT_EQ(BuiltinMidiOutDevice(), 2);
    EXPECT_EQ(InName(3), "");
    // Found by name like any port, so that a remembered choice finds it wherever it stands.
    EXPECT_EQ(FindMidiInDevice(BuiltinSynthesizerName), 2);
    EXPECT_EQ(FindMidiOutDevice(BuiltinSynthesizerName), 2);
    EXPECT_EQ(MidiOutDeviceName(2), BuiltinSynthesizerName);

    // The two lists are numbered on their own: after one input the synthesizer is 1, after no
    // outputs it is 0.
    TestMidiDevice::Instance().SetInputDevices({"Only"});
    TestMidiDevice::Instance().SetOutputDevices({});
    EXPECT_EQ(InName(1), BuiltinSynthesizerName);
    EXPECT_EQ(OutName(0), BuiltinSynthesizerName);

    // Without it just the test input remains, and the lookup gives NoDevice rather than its former
    // number.
    RegisterBuiltinMidiDevice(nullptr);
    EXPECT_EQ(midiInGetNumDevs(), 1u);
    EXPECT_EQ(BuiltinMidiInDevice(), NoDevice);
}

// With no back end ports the synthesizer moves up to number 0 and can still be opened.
TEST_F(BuiltinDevice, ListedAndOpenedWithNoMidiSystemAtAll) {
    UseNoMidiSystem("no sequencer, no JACK server");
    ASSERT_EQ(midiInGetNumDevs(), 1u);
    ASSERT_EQ(midiOutGetNumDevs(), 1u);
    EXPECT_EQ(InName(0), BuiltinSynthesizerName);
    EXPECT_EQ(OutName(0), BuiltinSynthesizerName);
    EXPECT_EQ(FindMidiOutDevice(BuiltinSynthesizerName), 0);
    HMIDIOUT out = 0;
    ASSERT_EQ(midiOutOpen(&out, 0, Record, 0, CALLBACK_FUNCTION), MMSYSERR_NOERROR);
    EXPECT_EQ(midiOutClose(out), MMSYSERR_NOERROR);
    // One device is listed, so number 1 is out of range; with none listed, below, number 0 fails
    // with MMSYSERR_NODRIVER instead.
    EXPECT_EQ(midiOutOpen(&out, 1, Record, 0, CALLBACK_FUNCTION), MMSYSERR_BADDEVICEID);

    RegisterBuiltinMidiDevice(nullptr);
    EXPECT_EQ(midiOutOpen(&out, 0, Record, 0, CALLBACK_FUNCTION), MMSYSERR_NODRIVER);
}

// Checks the order within one send: Take runs, then the done notice, then midiOutLongMsg returns.
TEST_F(BuiltinDevice, AMessageSentIsTakenAndDoneAtOnce) {
    HMIDIOUT out = 0;
    ASSERT_EQ(midiOutOpen(&out, 2, Record, 0, CALLBACK_FUNCTION), MMSYSERR_NOERROR);
    // At 31250 bits per second and 10 bits a byte, 101 bytes need 101 * 10 / 31250 = 32.3 ms on a
    // cable, so the 20 ms bound below would catch a simulated delay.
    Bytes message(101, 0x11);
    message.front() = 0xF0;
    message.back() = 0xF7;
    MIDIHDR header{};
    header.lpData = message.data();
    header.dwBufferLength = static_cast<std::uint32_t>(message.size());
    ASSERT_EQ(midiOutPrepareHeader(out, &header, sizeof header), MMSYSERR_NOERROR);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(midiOutLongMsg(out, &header, sizeof header), MMSYSERR_NOERROR);
    const auto took = std::chrono::steady_clock::now() - start;
    {
        std::lock_guard guard(echo.lock);
        ASSERT_EQ(echo.taken.size(), 1u);
        EXPECT_EQ(echo.taken[0], message);
        EXPECT_EQ(echo.doneBeforeReturn, 0) << "taken first, done after";
        EXPECT_EQ(echo.done, 1) << "done before midiOutLongMsg returns: there is no cable";
    }
    EXPECT_TRUE(header.dwFlags & MHDR_DONE);
    // 101 bytes take 32 ms on a cable; here nothing waits (a generous bound for a busy machine).
    EXPECT_LT(took, std::chrono::milliseconds(20));
    EXPECT_EQ(TestMidiDevice::Instance().SentMessages().size(), 0u) << "nothing went to a port";
    EXPECT_EQ(midiOutClose(out), MMSYSERR_NOERROR);
}

// Two ways to the input are covered: an answer that Take gives to a sent message, and
// BuiltinMidiDeviceAnswer called directly.
TEST_F(BuiltinDevice, AnswersArriveAtItsInput) {
    HMIDIIN in = 0;
    ASSERT_EQ(midiInOpen(&in, 2, Record, 0, CALLBACK_FUNCTION), MMSYSERR_NOERROR);
    // One buffer is enough, as only the system exclusive answer needs one; the short message
    // arrives in the callback's parameter.
    Bytes buffer(16);
    MIDIHDR inHeader{};
    inHeader.lpData = buffer.data();
    inHeader.dwBufferLength = static_cast<std::uint32_t>(buffer.size());
    ASSERT_EQ(midiInPrepareHeader(in, &inHeader, sizeof inHeader), MMSYSERR_NOERROR);
    ASSERT_EQ(midiInAddBuffer(in, &inHeader, sizeof inHeader), MMSYSERR_NOERROR);
    ASSERT_EQ(midiInStart(in), MMSYSERR_NOERROR);

    HMIDIOUT out = 0;
    ASSERT_EQ(midiOutOpen(&out, 2, Record, 0, CALLBACK_FUNCTION), MMSYSERR_NOERROR);
    Bytes request{0xF0, 0x7D, 0x01, 0xF7};
    MIDIHDR header{};
    header.lpData = request.data();
    header.dwBufferLength = static_cast<std::uint32_t>(request.size());
    ASSERT_EQ(midiOutPrepareHeader(out, &header, sizeof header), MMSYSERR_NOERROR);
    ASSERT_EQ(midiOutLongMsg(out, &header, sizeof header), MMSYSERR_NOERROR);
    // A key release from the synthesizer's keyboard, as the remote control sends it.
    BuiltinMidiDeviceAnswer({Bytes{0x90, 95, 0}});
    // The checks below must not run before the answers have arrived.
    WaitForBuiltinMidiDeviceAnswers();
    {
        std::lock_guard guard(seen.lock);
        ASSERT_EQ(seen.longData.size(), 1u);
        EXPECT_EQ(seen.longData[0], (Bytes{0xF0, 0x7E, 0xF7}));
        ASSERT_EQ(seen.shortData.size(), 1u);
        // Packed with the status byte lowest: 0x90 | 95 << 8 = 0x5F90, and the third byte, 0, adds
        // nothing.
        EXPECT_EQ(seen.shortData[0], 0x90u | (95u << 8));
    }
    EXPECT_EQ(midiOutClose(out), MMSYSERR_NOERROR);
    EXPECT_EQ(midiInReset(in), MMSYSERR_NOERROR);
    EXPECT_EQ(midiInClose(in), MMSYSERR_NOERROR);
    // Closed: answers go nowhere.
    BuiltinMidiDeviceAnswer({Bytes{0x90, 96, 0}});
    WaitForBuiltinMidiDeviceAnswers();
    std::lock_guard guard(seen.lock);
    // Still the one from before the close, so key 96 did not arrive.
    EXPECT_EQ(seen.shortData.size(), 1u);
}

// A back end port in front of the synthesizer keeps its own number: 1 is Synth B, the synthesizer
// is 2, and a message to 1 reaches the test device and not echo.
TEST_F(BuiltinDevice, TheBackEndsPortsKeepTheirNumbers) {
    TestMidiDevice::Instance().SetOutputDevices(
        {{"Synth A", MOD_MIDIPORT}, {"Synth B", MOD_MIDIPORT}});
    HMIDIOUT out = 0;
    ASSERT_EQ(midiOutOpen(&out, 1, Record, 0, CALLBACK_FUNCTION), MMSYSERR_NOERROR);
    EXPECT_EQ(TestMidiDevice::Instance().OpenOutputDevices(), std::vector<unsigned>{1});
    Bytes message{0xF0, 0x01, 0xF7};
    MIDIHDR header{};
    header.lpData = message.data();
    header.dwBufferLength = 3;
    ASSERT_EQ(midiOutPrepareHeader(out, &header, sizeof header), MMSYSERR_NOERROR);
    ASSERT_EQ(midiOutLongMsg(out, &header, sizeof header), MMSYSERR_NOERROR);
    EXPECT_EQ(TestMidiDevice::Instance().SentMessages().size(), 1u);
    {
        std::lock_guard guard(echo.lock);  // let go before the close, whose notices take it
        EXPECT_TRUE(echo.taken.empty());
    }
    EXPECT_EQ(midiOutClose(out), MMSYSERR_NOERROR);
}

// The port hangs on two conditions, a registered device and a chosen back end; each is taken away
// and given back in turn.
TEST_F(BuiltinDevice, ItsKeyboardPortIsThereWhileRegisteredOnTheBackEndChosen) {
    TestMidiDevice& device = TestMidiDevice::Instance();
    using Names = std::vector<std::string>;
    EXPECT_EQ(device.OwnInputs(), Names{"Mutara synthesizer"});
    EXPECT_TRUE(BuiltinKeyboardPortOpen());
    for (unsigned i = 0; i < midiInGetNumDevs(); ++i)
        EXPECT_NE(InName(i), "Mutara synthesizer") << "our own port is no device";
    for (unsigned i = 0; i < midiOutGetNumDevs(); ++i)
        EXPECT_NE(OutName(i), "Mutara synthesizer");

    UseNoMidiSystem("no sequencer, no JACK server");
    EXPECT_FALSE(BuiltinKeyboardPortOpen());
    EXPECT_EQ(device.OwnInputs(), Names{});
    UseTestMidiDevice();
    EXPECT_EQ(device.OwnInputs(), Names{"Mutara synthesizer"}) << "it follows the back end";

    RegisterBuiltinMidiDevice(nullptr);
    EXPECT_FALSE(BuiltinKeyboardPortOpen());
    EXPECT_EQ(device.OwnInputs(), Names{});
    RegisterBuiltinMidiDevice(&echo);
    EXPECT_EQ(device.OwnInputs(), Names{"Mutara synthesizer"});
}

TEST_F(BuiltinDevice, ItsKeyboardPortHandsChannelMessagesToTheDevice) {
    HMIDIIN in = 0;
    ASSERT_EQ(midiInOpen(&in, 2, Record, 0, CALLBACK_FUNCTION), MMSYSERR_NOERROR);
    Bytes buffer(16);
    MIDIHDR inHeader{};
    inHeader.lpData = buffer.data();
    inHeader.dwBufferLength = static_cast<std::uint32_t>(buffer.size());
    ASSERT_EQ(midiInPrepareHeader(in, &inHeader, sizeof inHeader), MMSYSERR_NOERROR);
    ASSERT_EQ(midiInAddBuffer(in, &inHeader, sizeof inHeader), MMSYSERR_NOERROR);
    ASSERT_EQ(midiInStart(in), MMSYSERR_NOERROR);

    const std::vector<Bytes> played = {
        {0x90, 60, 100},        // note on: taken
        {0xF0, 0x7D, 1, 0xF7},  // system exclusive: a keyboard sends no voices
        {0xF8},                 // clock: not played
        {0xE3, 0, 64},          // pitch bend on channel 4: taken
        {0xB0, 0x7D, 1},        // the echo device answers this one
        {0xFE},                 // active sensing: not played
    };
    // Expected true for the messages that are filtered out as well; what the device took is
    // checked afterwards.
    for (const Bytes& message : played)
        ASSERT_TRUE(TestMidiDevice::Instance().DeliverToOwnInput("Mutara synthesizer", message));
    // The keyboard comes first, since the answer waited for next exists only once Take has run.
    ASSERT_TRUE(WaitForBuiltinKeyboard());
    WaitForBuiltinMidiDeviceAnswers();
    {
        std::lock_guard guard(echo.lock);
        // Statuses 0x90, 0xE3 and 0xB0 are channel messages; F0, F8 and FE are system messages and
        // are left out.
        EXPECT_EQ(echo.taken, (std::vector<Bytes>{played[0], played[3], played[4]}));
    }
    {
        std::lock_guard guard(seen.lock);
        // One answer only: F0 7D 01 F7 would have been answered too had it reached Take, so this
        // also shows that it was held back.
        EXPECT_EQ(seen.longData, std::vector<Bytes>{(Bytes{0xF0, 0x7E, 0xF7})})
            << "its answer reaches the device's input";
    }
    EXPECT_EQ(midiInReset(in), MMSYSERR_NOERROR);
    EXPECT_EQ(midiInClose(in), MMSYSERR_NOERROR);

    // Unregistered: nothing more is taken, though a message may have been on its way.
    RegisterBuiltinMidiDevice(nullptr);
    EXPECT_FALSE(TestMidiDevice::Instance().DeliverToOwnInput("Mutara synthesizer", played[0]));
    std::lock_guard guard(echo.lock);
    // The three from before; the note sent after unregistering added nothing.
    EXPECT_EQ(echo.taken.size(), 3u);
}

}  // namespace
