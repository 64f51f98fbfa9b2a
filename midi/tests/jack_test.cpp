// The MIDI transport end to end over the test JACK server, with mutara-instrument on the other
// side: device lists, sending and receiving voices, the remote-control keys, a device that does
// not exist, an instrument that goes away in the middle of a receive, and a client that streams
// a system-exclusive message without end into our input before a receive. And the built-in
// synthesizer played from a keyboard client on its port "Mutara:Mutara synthesizer": notes,
// velocity, sustain pedal, pitch bend and modulation wheel reach its engine, and released keys
// 94, 95 and 96 work the remote control.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <malloc.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "genetics/chromosome.h"
#include "genetics/voice.h"
#include "instrument/builtin_synth_device.h"
#include "instrument/instrument.h"
#include "midi/tests/keyboard_cases.h"
#include "midi/voice_exchange.h"
#include "platform/os/ticks.h"
#include "platform/os/window_messages.h"
#include "testing/eventually.h"
#include "testing/instrument_process.h"
#include "testing/jack_keyboard.h"

namespace {

using ::testing::HasSubstr;
using Bytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;

// A voice of its own, checksums left at 0: SendVoice makes them.
OChromosome SomeIndividual() {
    VirtualInstrument reference;
    Bytes voice = reference.Voice();
    PutVoiceName(voice.data(), "JACK TEST ");
    voice[25] = 11;
    voice[140] = 6;
    for (std::size_t at : {36u, 64u, 105u, 206u})
        voice[at] = 0;
    OChromosome individual;
    individual.SetData(voice.data());
    return individual;
}

class OverJack : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(CurrentMidiSystem(), MidiSystem::Jack) << "MUTARA_MIDI_API=jack is not set";
        instrument = std::make_unique<InstrumentProcess>(InstrumentArguments());
        ASSERT_TRUE(instrument->WaitReady()) << ::testing::PrintToString(instrument->Lines());
        inDevice = instrument->MidiInDevice();
        outDevice = instrument->MidiOutDevice();
        ASSERT_NE(inDevice, NoDevice);
        ASSERT_NE(outDevice, NoDevice);
        in = std::make_unique<OMidiIn>(inDevice);
        out = std::make_unique<OMidiOut>(outDevice);
    }
    void TearDown() override {
        in.reset();
        out.reset();
        EXPECT_EQ(miIsOpen(), 0);
        EXPECT_EQ(moIsOpen(), 0);
        instrument.reset();
    }
    virtual std::vector<std::string> InstrumentArguments() { return {}; }

    std::unique_ptr<InstrumentProcess> instrument;
    std::int16_t inDevice = NoDevice, outDevice = NoDevice;
    std::unique_ptr<OMidiIn> in;
    std::unique_ptr<OMidiOut> out;
};

TEST_F(OverJack, TheDeviceListsShowTheInstrumentsPortsAndNotOurOwn) {
    ASSERT_TRUE(in->Open());
    ASSERT_TRUE(out->Open());
    for (unsigned i = 0; i < midiInGetNumDevs(); ++i) {
        MIDIINCAPS caps{};
        ASSERT_EQ(midiInGetDevCaps(i, &caps, sizeof caps), MMSYSERR_NOERROR);
        EXPECT_THAT(caps.szPname, ::testing::Not(::testing::StartsWith("Mutara")));
    }
    for (unsigned i = 0; i < midiOutGetNumDevs(); ++i) {
        MIDIOUTCAPS caps{};
        ASSERT_EQ(midiOutGetDevCaps(i, &caps, sizeof caps), MMSYSERR_NOERROR);
        EXPECT_THAT(caps.szPname, ::testing::Not(::testing::StartsWith("Mutara")));
        EXPECT_EQ(caps.wTechnology, MOD_MIDIPORT);
    }
}

TEST_F(OverJack, SendVoiceDeliversFourMessagesWithCorrectChecksums) {
    ASSERT_TRUE(out->Open());
    OChromosome individual = SomeIndividual();
    auto start = std::chrono::steady_clock::now();
    SendVoice(*out, individual);
    auto took = std::chrono::steady_clock::now() - start;
    // Each message is done only once it would have left a MIDI cable: 208 bytes x 320 us.
    EXPECT_GE(took, 66560us);
    const std::size_t lengths[] = {38, 28, 41, 101};
    for (std::size_t k = 0; k < 4; ++k) {
        std::string line = instrument->WaitForLine("voice message " + std::to_string(k + 1));
        EXPECT_THAT(line, HasSubstr("(" + std::to_string(lengths[k]) + " bytes), checksum ok"));
    }
    EXPECT_THAT(instrument->WaitForLine("voice message 4"), HasSubstr("-> voice \"JACK TEST \""));
    // The instrument now holds the voice, and gives it back.
    ASSERT_TRUE(in->Open());
    Bytes block(VoiceLength(), 0);
    ASSERT_TRUE(ReceiveVoice(*in, *out, block.data()));
    EXPECT_EQ(block, individual.data);
}

TEST_F(OverJack, ReceiveVoiceGetsTheInstrumentsVoice) {
    ASSERT_TRUE(in->Open());
    ASSERT_TRUE(out->Open());
    Bytes block(VoiceLength(), 0);
    ASSERT_TRUE(ReceiveVoice(*in, *out, block.data()));
    VirtualInstrument reference;
    EXPECT_EQ(block, reference.Voice());
    EXPECT_STREQ(GetVoiceName(block.data()), "INIT VOICE");
    EXPECT_THAT(instrument->WaitForLine("dump request"), HasSubstr("F0 43 20 7E 4C 4D 20 20"));
}

// Bytes this process has from malloc and not given back, mapped blocks included.
std::size_t HeapInUse() {
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// A second client, connected to our input beside the instrument, sends 0xF0 and then data bytes
// without end, 24 KB a cycle (about 9 MB a second on the test server). The input takes the
// message in up to its limit and drops the rest up to the next status byte: the heap stays
// where it was (an input that kept the message would grow by at least the 15 MB streamed
// between the two readings; 1 MB leaves room for what other threads hold for a moment), the
// receive ring holds only the part before the cut, and the voice that the next Receive asks
// for arrives whole, nothing of the stream in it.
TEST_F(OverJack, AnEndlessSystemExclusiveStreamKeepsMemoryFlatAndTheNextVoiceWhole) {
    ASSERT_TRUE(in->Open());
    ASSERT_TRUE(out->Open());
    jack_keyboard::Keyboard streamer("mutara-test-streamer");
    ASSERT_TRUE(streamer.Open());
    const std::vector<std::string> ours = streamer.ConnectionsOf(instrument->OutputPort());
    ASSERT_EQ(ours.size(), 1u) << "our input is not connected to the instrument alone";
    ASSERT_TRUE(streamer.Connect(ours.front()));

    constexpr std::size_t Streamed = 16 << 20, Settled = 1 << 20, PerCycle = 24 << 10;
    constexpr std::size_t MostGrowth = 1 << 20;
    struct Case {
        const char* what;
        std::vector<Bytes> ending;  // sent after the stream
    };
    const Case cases[] = {
        {"the stream stops", {}},
        {"0xF7 ends it", {{0xF7}}},
        {"a note-on ends it", {{0x90, 60, 100}}},
    };
    const MidiBuffer& ring = *in->Ring();
    const Bytes voice = VirtualInstrument().Voice();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        in->ClearBuffer();
        streamer.Stream(Streamed, PerCycle);
        // Measured from when the first megabyte has passed: what the input holds by then is all
        // it ever holds.
        ASSERT_TRUE(Eventually([&] { return streamer.Streamed() >= Settled; }, 30s));
        const std::size_t before = HeapInUse();
        ASSERT_TRUE(Eventually([&] { return streamer.Streamed() == Streamed; }, 60s))
            << streamer.Streamed() << " of " << Streamed << " bytes streamed";
        std::this_thread::sleep_for(50ms);  // the last pieces cross the server
        const std::size_t after = HeapInUse();
        EXPECT_LT(after, before + MostGrowth) << "the heap grew from " << before << " to " << after;
        const std::uint16_t held = ring.count.load();
        EXPECT_GT(held, 0u) << "nothing of the stream arrived";
        EXPECT_LT(held, MidiBuffer::Size) << "the message was not cut off";
        EXPECT_EQ(ring.ring[ring.readIndex.load()], 0xF0);

        ASSERT_TRUE(streamer.Play(c.ending));
        ASSERT_TRUE(Eventually([&] { return streamer.Sent(); }, 5s));
        Bytes block(VoiceLength(), 0);
        EXPECT_TRUE(ReceiveVoice(*in, *out, block.data()));
        EXPECT_EQ(block, voice);
    }
}

TEST_F(OverJack, KeyReleasesOnTheInstrumentPostRemoteControlCommands) {
    std::mutex lock;
    std::condition_variable arrived;
    std::vector<std::pair<unsigned, WPARAM>> posted;
    HWND window = RegisterWindow([&](HWND, unsigned message, WPARAM wparam, LPARAM) {
        std::lock_guard guard(lock);
        posted.emplace_back(message, wparam);
        arrived.notify_all();
        return true;
    });
    in->SetNotifyWindow(window);
    ASSERT_TRUE(in->Open());
    struct Case {
        const char* command;
        WPARAM expected;
    };
    for (const Case& c : {Case{"kill", 202}, Case{"previous", 1006}, Case{"next", 1005}}) {
        ASSERT_TRUE(instrument->Command(c.command));
        std::unique_lock guard(lock);
        ASSERT_TRUE(arrived.wait_for(guard, 5s, [&] { return !posted.empty(); })) << c.command;
        EXPECT_EQ(posted,
                  (std::vector<std::pair<unsigned, WPARAM>>{{WM_REMOTECONTROL, c.expected}}))
            << c.command;
        posted.clear();
    }
    ASSERT_TRUE(in->Close());
    UnregisterWindow(window);
}

TEST_F(OverJack, ADeviceThatDoesNotExistFailsAndSaysSo) {
    // Time runs a thousand times faster: the 5000 ms waits for the open notice pass at once.
    ScopedTickSource fast([] {
        auto since = std::chrono::steady_clock::now().time_since_epoch();
        return static_cast<std::uint32_t>(
            std::chrono::duration_cast<std::chrono::microseconds>(since).count());
    });
    OMidiIn missingIn(static_cast<std::int16_t>(midiInGetNumDevs() + 5));
    EXPECT_FALSE(missingIn.Open());
    EXPECT_THAT(MidiLastErrorText(), HasSubstr("does not exist"));
    OMidiOut missingOut(static_cast<std::int16_t>(midiOutGetNumDevs() + 5));
    EXPECT_FALSE(missingOut.Open());
    EXPECT_THAT(MidiLastErrorText(), HasSubstr("MIDI output device"));
    EXPECT_THAT(MidiLastErrorText(), HasSubstr("does not exist"));
    EXPECT_EQ(miIsOpen(), 0);
    EXPECT_EQ(moIsOpen(), 0);
}

class SlowInstrument : public OverJack {
protected:
    std::vector<std::string> InstrumentArguments() override { return {"--message-gap", "300"}; }
};

TEST_F(SlowInstrument, StoppingTheInstrumentInTheMiddleOfAReceiveEndsInTheTimeOut) {
    ASSERT_TRUE(in->Open());
    ASSERT_TRUE(out->Open());
    // Time runs ten times faster, so that the 10000 ms wait takes one second.
    ScopedTickSource fast([] {
        auto since = std::chrono::steady_clock::now().time_since_epoch();
        return static_cast<std::uint32_t>(
            std::chrono::duration_cast<std::chrono::microseconds>(since).count() / 100);
    });
    Bytes block(VoiceLength(), 0);
    auto receive =
        std::async(std::launch::async, [&] { return ReceiveVoice(*in, *out, block.data()); });
    // The answer's messages go out 300 ms apart; the instrument dies after the first.
    ASSERT_FALSE(instrument->WaitForLine("dump request").empty());
    ASSERT_FALSE(instrument->WaitForLine("sent dump message (38 bytes)").empty());
    instrument->Kill();
    ASSERT_EQ(receive.wait_for(30s), std::future_status::ready) << "ReceiveVoice hangs";
    EXPECT_FALSE(receive.get());
    // The ports close normally, though the other side has gone.
    EXPECT_TRUE(in->Close());
    EXPECT_TRUE(out->Close());
}

// The built-in synthesizer with a core of its own, counting the messages it takes.
class CountingSynthesizer final : public BuiltinMidiDevice {
public:
    explicit CountingSynthesizer(SynthInstrument& core) : inner_(core) {}
    void Take(const std::uint8_t* bytes, std::size_t count,
              std::vector<Message>& answers) override {
        inner_.Take(bytes, count, answers);
        taken.fetch_add(1);
    }
    std::atomic<std::size_t> taken{0};

private:
    BuiltinSynthDevice inner_;
};

// A keyboard client connected to the synthesizer's port.
class KeyboardOverJack : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(CurrentMidiSystem(), MidiSystem::Jack) << "MUTARA_MIDI_API=jack is not set";
        ASSERT_TRUE(keyboard.Open());
    }

    // Registers `device` and connects the keyboard to its port.
    void Connect(BuiltinMidiDevice& device) {
        RegisterBuiltinMidiDevice(&device);
        ASSERT_TRUE(Eventually([&] { return keyboard.HasPort(Port); }, 5s)) << "no " << Port;
        ASSERT_TRUE(keyboard.Connect(Port));
    }
    void TearDown() override { RegisterBuiltinMidiDevice(nullptr); }

    const std::string Port = std::string("Mutara:") + BuiltinKeyboardPortName;
    jack_keyboard::Keyboard keyboard;
};

TEST_F(KeyboardOverJack, ItPlaysTheEngineWithVelocitySustainPitchBendAndModWheel) {
    for (const keyboard_cases::Case& c : keyboard_cases::Cases()) {
        SCOPED_TRACE(c.name);
        SynthInstrument core(48000);
        CountingSynthesizer device(core);
        ASSERT_TRUE(core.SetVoice(keyboard_cases::PlayedVoice()));
        Connect(device);
        ASSERT_TRUE(keyboard.Play(c.played));
        ASSERT_TRUE(Eventually([&] { return device.taken.load() == c.played.size(); }, 5s))
            << device.taken.load() << " of " << c.played.size() << " taken";
        const std::vector<float> rendered = keyboard_cases::Rendered(core);
        EXPECT_EQ(rendered, keyboard_cases::Reference(c.played));
        EXPECT_NE(rendered, keyboard_cases::Reference(c.without)) << "it made no difference";
        RegisterBuiltinMidiDevice(nullptr);
    }
}

TEST_F(KeyboardOverJack, KeysReleasedThereWorkTheRemoteControl) {
    SynthInstrument core(48000);
    CountingSynthesizer device(core);
    Connect(device);
    std::mutex lock;
    std::condition_variable arrived;
    std::vector<WPARAM> posted;
    HWND window = RegisterWindow([&](HWND, unsigned message, WPARAM wparam, LPARAM) {
        std::lock_guard guard(lock);
        if (message == WM_REMOTECONTROL)
            posted.push_back(wparam);
        arrived.notify_all();
        return true;
    });
    // The remote control's path: the built-in synthesizer chosen as the input device.
    OMidiIn in(BuiltinMidiInDevice());
    in.SetNotifyWindow(window);
    ASSERT_TRUE(in.Open());
    const std::vector<Bytes> keys = {{0x90, 94, 100}, {0x80, 94, 64}, {0x90, 95, 90},
                                     {0x90, 95, 0},   {0x90, 96, 90}, {0x80, 96, 0},
                                     {0x90, 97, 90},  {0x80, 97, 0}};
    ASSERT_TRUE(keyboard.Play(keys));
    {
        std::unique_lock guard(lock);
        EXPECT_TRUE(arrived.wait_for(guard, 5s, [&] { return posted.size() >= 3; }));
    }
    ASSERT_TRUE(Eventually([&] { return device.taken.load() == keys.size(); }, 5s));
    WaitForBuiltinMidiDeviceAnswers();
    EXPECT_TRUE(in.Close());
    UnregisterWindow(window);
    std::lock_guard guard(lock);
    EXPECT_EQ(posted, (std::vector<WPARAM>{202, 1006, 1005}));
}

}  // namespace
