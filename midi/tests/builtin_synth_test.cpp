// The program's ports on the built-in synthesizer, with the real instrument core behind it:
// a voice sent is taken in message by message and played, Receive gets the core's voice, and
// the keyboard's remote-control keys reach the notify window; a keyboard on the synthesizer's
// own port (here on the test device) plays the engine and works the remote control.

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "genetics/chromosome.h"
#include "genetics/voice.h"
#include "instrument/builtin_synth_device.h"
#include "midi/tests/keyboard_cases.h"
#include "midi/voice_exchange.h"
#include "platform/os/window_messages.h"
#include "testing/test_midi_device.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes SomeVoice() {
    VirtualInstrument reference;
    Bytes voice = reference.Voice();
    PutVoiceName(voice.data(), "SOME VOICE");
    voice[30] = 9;
    voice[150] = 4;
    FixVoiceChecksums(voice.data());
    return voice;
}

// The core's log of each message, to see what it took and in which order.
// A window that keeps the remote-control commands posted to it, from any thread.
struct RemoteCommands {
    RemoteCommands() {
        window = RegisterWindow([this](HWND, unsigned message, WPARAM wparam, LPARAM) {
            std::lock_guard guard(lock);
            if (message == WM_REMOTECONTROL)
                posted.push_back(wparam);
            return true;
        });
    }
    ~RemoteCommands() { UnregisterWindow(window); }
    std::vector<WPARAM> Posted() {
        std::lock_guard guard(lock);
        return posted;
    }

    std::mutex lock;
    std::vector<WPARAM> posted;
    HWND window = 0;
};

class LoggingSynthesizer final : public BuiltinMidiDevice {
public:
    explicit LoggingSynthesizer(SynthInstrument& core) : inner(core) {}
    void Take(const std::uint8_t* bytes, std::size_t count,
              std::vector<Message>& answers) override {
        lengths.push_back(count);
        inner.Take(bytes, count, answers);
    }
    BuiltinSynthDevice inner;
    std::vector<std::size_t> lengths;
};

class BuiltinSynth : public ::testing::Test {
protected:
    void SetUp() override {
        UseTestMidiDevice();
        TestMidiDevice::Instance().Reset();
        RegisterBuiltinMidiDevice(&synthesizer);
        ASSERT_EQ(BuiltinMidiInDevice(), 2);
        in = std::make_unique<OMidiIn>(BuiltinMidiInDevice());
        out = std::make_unique<OMidiOut>(BuiltinMidiOutDevice());
    }
    void TearDown() override {
        in.reset();
        out.reset();
        WaitForBuiltinMidiDeviceAnswers();
        RegisterBuiltinMidiDevice(nullptr);
    }

    SynthInstrument core{48000};
    LoggingSynthesizer synthesizer{core};
    std::unique_ptr<OMidiIn> in;
    std::unique_ptr<OMidiOut> out;
};

TEST_F(BuiltinSynth, SendVoiceIsTakenInFourMessagesInOrder) {
    ASSERT_TRUE(out->Open());
    OChromosome individual;
    individual.SetData(SomeVoice().data());
    EXPECT_TRUE(SendVoice(*out, individual).Ok());
    EXPECT_EQ(synthesizer.lengths, (std::vector<std::size_t>{38, 28, 41, 101}));
    EXPECT_EQ(core.Voice(), SomeVoice());
    EXPECT_EQ(core.Instrument().VoicesReceived(), 1u);
    EXPECT_TRUE(TestMidiDevice::Instance().SentMessages().empty()) << "no port got it";
}

TEST_F(BuiltinSynth, ReceiveVoiceGetsTheCoresVoice) {
    ASSERT_TRUE(core.SetVoice(SomeVoice()));
    ASSERT_TRUE(in->Open());
    ASSERT_TRUE(out->Open());
    Bytes block(VoiceLength());
    VoiceBlockCheck fault;
    ASSERT_TRUE(ReceiveVoice(*in, *out, block.data(), &fault));
    EXPECT_TRUE(fault.Ok());
    EXPECT_EQ(block, SomeVoice());
}

TEST_F(BuiltinSynth, KeyboardRemoteKeysPostTheCommands) {
    RemoteCommands commands;
    in->SetNotifyWindow(commands.window);
    ASSERT_TRUE(in->Open());
    // Released on the keyboard as note-offs; a key that plays, between them.
    const std::uint8_t keys[] = {0x80, 96,   64, 0x90, 60,   100, 0x80, 60,
                                 0,    0x90, 94, 0,    0x80, 95,  0};
    synthesizer.inner.Keyboard(keys, sizeof keys);
    WaitForBuiltinMidiDeviceAnswers();
    EXPECT_TRUE(in->Close());
    EXPECT_EQ(commands.Posted(), (std::vector<WPARAM>{1005, 202, 1006}));
}

TEST_F(BuiltinSynth, AKeyboardOnItsPortPlaysTheEngine) {
    for (const keyboard_cases::Case& c : keyboard_cases::Cases()) {
        SCOPED_TRACE(c.name);
        SynthInstrument played(48000);
        LoggingSynthesizer device(played);
        RegisterBuiltinMidiDevice(&device);
        ASSERT_TRUE(played.SetVoice(keyboard_cases::PlayedVoice()));
        for (const Bytes& m : c.played)
            ASSERT_TRUE(TestMidiDevice::Instance().DeliverToOwnInput(BuiltinKeyboardPortName, m));
        ASSERT_TRUE(WaitForBuiltinKeyboard());
        const std::vector<float> rendered = keyboard_cases::Rendered(played);
        EXPECT_EQ(rendered, keyboard_cases::Reference(c.played));
        EXPECT_NE(rendered, keyboard_cases::Reference(c.without)) << "it made no difference";
        RegisterBuiltinMidiDevice(nullptr);
    }
    RegisterBuiltinMidiDevice(&synthesizer);
}

TEST_F(BuiltinSynth, KeysReleasedOnItsPortPostTheCommands) {
    RemoteCommands commands;
    in->SetNotifyWindow(commands.window);
    ASSERT_TRUE(in->Open());
    // Pressed, they only play; released, as note-offs or note-ons with velocity 0, they command.
    const std::vector<Bytes> keys = {{0x90, 94, 100}, {0x80, 94, 64}, {0x91, 95, 90},
                                     {0x91, 95, 0},   {0x9F, 96, 1},  {0x8F, 96, 0},
                                     {0x90, 93, 90},  {0x80, 93, 0}};
    for (const Bytes& m : keys)
        ASSERT_TRUE(TestMidiDevice::Instance().DeliverToOwnInput(BuiltinKeyboardPortName, m));
    ASSERT_TRUE(WaitForBuiltinKeyboard());
    WaitForBuiltinMidiDeviceAnswers();
    EXPECT_TRUE(in->Close());
    EXPECT_EQ(commands.Posted(), (std::vector<WPARAM>{202, 1006, 1005}));
}

}  // namespace
