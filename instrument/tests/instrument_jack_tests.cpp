// mutara-instrument as a user meets it: its help and errors, and, over the test JACK server,
// answering a dump request from another JACK client, taking in a voice and playing the
// remote-control keys.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <rtmidi/RtMidi.h>

#include "genetics/population.h"
#include "genetics/voice.h"
#include "instrument/instrument.h"
#include "sysex/syx_file.h"
#include "testing/instrument_process.h"
#include "testing/jack_connections.h"
#include "testing/jack_playback.h"

namespace {

using ::testing::HasSubstr;
using Message = std::vector<std::uint8_t>;
using namespace std::chrono_literals;

// Byte 2 holds 0x20 plus the device number, here 0. The instrument therefore answers as device 0,
// and its answer can be compared with VoiceDump() without masking a byte.
const Message DumpRequest = {0xF0, 0x43, 0x20, 0x7E, 'L', 'M', ' ', ' ',
                             '8',  '0',  '7',  '3',  'A', 'E', 0xF7};

// Takes an RtMidi JACK output down in two steps when it goes (platform/jack_connections.h).
struct JackOutputCloser {
    // A reference, so the closer has to be declared after the port it closes: locals go in reverse
    // order, and the port must still exist when this destructor runs.
    RtMidiOut& midi;
    ~JackOutputCloser() {
        // Closing comes first and the wait second; RtMidiOut's own destructor runs after both,
        // once JACK has cycled without the connection.
        midi.closePort();
        LetJackCyclesPass();
    }
};

// Another JACK client: sends to the instrument's input and collects what its output sends.
class Probe {
public:
    // The instrument has to be ready before this runs, because its ports are looked up by name
    // among those that exist now.
    explicit Probe(const InstrumentProcess& instrument)
        : in_(RtMidi::UNIX_JACK, "probe"), out_(RtMidi::UNIX_JACK, "probe") {
        // RtMidi drops SysEx by default. The first false lets it through, without which no dump
        // would arrive; timing and active sensing stay filtered.
        in_.ignoreTypes(false, true, true);
        // Set before the port is opened, so that the first message already goes to Arrive and not
        // into RtMidi's queue, which the probe does not read.
        in_.setCallback(&Probe::Arrive, this);
        // The ends cross: the probe's input listens to the instrument's output, and its output
        // feeds the instrument's input.
        Open(in_, instrument.OutputPort());
        Open(out_, instrument.InputPort());
        LetJackCyclesPass();  // the new connections reach the process cycle
    }
    // RtMidi's JACK output is taken down in two steps (platform/jack_connections.h).
    ~Probe() {
        // This body runs before any member is destroyed, so the cycles pass between the closing of
        // the port and the end of out_.
        out_.closePort();
        LetJackCyclesPass();
    }

    // Returns without waiting for the instrument. A test that needs the effect waits for a log
    // line or for an answer.
    void Send(const Message& message) { out_.sendMessage(message.data(), message.size()); }

    // Waits until `count` messages have arrived; returns those that did.
    std::vector<Message> WaitFor(std::size_t count, std::chrono::milliseconds timeout = 5000ms) {
        std::unique_lock guard(lock_);
        // The predicate is checked before sleeping, so messages that came earlier count as well.
        // Nothing is removed from messages_, so `count` is the total since the probe was made:
        // after three messages, WaitFor(4) waits for one more. A timeout is no failure here; the
        // caller sees a shorter list.
        arrived_.wait_for(guard, timeout, [&] { return messages_.size() >= count; });
        return messages_;
    }

private:
    template <class Midi> static void Open(Midi& midi, const std::string& port) {
        for (unsigned i = 0; i < midi.getPortCount(); ++i) {
            if (midi.getPortName(i) == port) {
                // Taken before opening, since the port may already have connections. With 1
                // before, the wait below ends at 2, which shows that this very connection has been
                // made.
                std::size_t before = JackConnectionCount(port);
                midi.openPort(i, "probe");
                EXPECT_TRUE(WaitForJackConnections(port, before + 1, 5000)) << port;
                return;
            }
        }
        // Reached when no name matched. The failure is not fatal, so the constructor completes and
        // the test goes on with an unconnected port.
        ADD_FAILURE() << "no JACK port " << port;
    }

    // Static because RtMidi takes a plain function pointer; the probe comes back through `user`.
    // It runs on a thread other than the test's, hence the lock around messages_.
    static void Arrive(double, std::vector<unsigned char>* message, void* user) {
        auto* probe = static_cast<Probe*>(user);
        std::lock_guard guard(probe->lock_);
        // Copied, because the vector belongs to RtMidi and may be reused after the callback
        // returns.
        probe->messages_.emplace_back(message->begin(), message->end());
        probe->arrived_.notify_all();
    }

    // What the input's callback touches is declared first, so that it outlives the input: a
    // message that arrives while the probe goes must not meet a destroyed lock.
    std::mutex lock_;
    std::condition_variable arrived_;
    std::vector<Message> messages_;
    RtMidiIn in_;
    RtMidiOut out_;
};

TEST(InstrumentProgram, HelpExplainsTheProgram) {
    std::string output;
    ASSERT_EQ(InstrumentProcess::RunToEnd({"--help"}, output), 0);
    EXPECT_THAT(output, HasSubstr("Usage: mutara-instrument"));
    for (const char* option :
         {"--api", "--name", "--connect-from", "--connect-to", "--list", "--audio"})
        EXPECT_THAT(output, HasSubstr(option));
    EXPECT_THAT(output, HasSubstr("kill, previous, next"));
    EXPECT_THAT(output, HasSubstr("It can be heard"));
}

// Exit code 2 marks a wrong command line, while the tests below expect 1 when a well-formed one
// fails at its work. The cases cover an unknown option, unknown values, a channel one past the
// last (16) and an option without its value.
TEST(InstrumentProgram, WrongOptionsAreRefused) {
    const std::vector<std::vector<std::string>> cases = {{"--frobnicate"},
                                                         {"--api", "coreaudio"},
                                                         {"--channel", "17"},
                                                         {"--name"},
                                                         {"--audio", "oss"}};
    for (const auto& arguments : cases) {
        std::string output;
        EXPECT_EQ(InstrumentProcess::RunToEnd(arguments, output), 2) << arguments[0];
        EXPECT_THAT(output, HasSubstr("Try 'mutara-instrument --help'")) << arguments[0];
    }
}

TEST(InstrumentProgram, SaysSoWhenNoMidiSystemIsReachable) {
    std::string output;
    // The first variable names a server that does not run; the second keeps the JACK library from
    // starting one, which could otherwise make the connection succeed.
    int code = InstrumentProcess::RunToEnd(
        {"--api", "jack"}, output,
        {"JACK_DEFAULT_SERVER=mutara-no-such-server", "JACK_NO_START_SERVER=1"});
    EXPECT_EQ(code, 1);
    EXPECT_THAT(output, HasSubstr("cannot reach a MIDI system"));
    EXPECT_THAT(output, HasSubstr("JACK"));
}

TEST(InstrumentProgram, RefusesAVoiceFileOfTheWrongSize) {
    // A writable array, because mkstemp replaces the X's in place; `path` is the real file name
    // only after the call.
    char path[] = "/tmp/mutara-voice-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "short", 5), 5);
    close(fd);
    std::string output;
    // The option itself is in order and the file's content is not, so the code is 1 rather than 2.
    // The file holds 5 bytes.
    EXPECT_EQ(InstrumentProcess::RunToEnd({"--voice", path}, output), 1);
    EXPECT_THAT(output, HasSubstr("is not a 208-byte voice block"));
    unlink(path);
}

TEST(InstrumentOverJack, ListsItsPorts) {
    InstrumentProcess instrument;
    ASSERT_TRUE(instrument.WaitReady()) << ::testing::PrintToString(instrument.Lines());
    std::string output;
    // A second process does the listing while the first still runs, so both port names must come
    // from JACK itself.
    ASSERT_EQ(InstrumentProcess::RunToEnd({"--api", "jack", "--list"}, output), 0) << output;
    EXPECT_THAT(output, HasSubstr(instrument.InputPort()));
    EXPECT_THAT(output, HasSubstr(instrument.OutputPort()));
}

TEST(InstrumentOverJack, AnswersADumpRequestFromAnotherClient) {
    InstrumentProcess instrument;
    ASSERT_TRUE(instrument.WaitReady()) << ::testing::PrintToString(instrument.Lines());
    Probe probe(instrument);
    probe.Send(DumpRequest);
    std::vector<Message> answer = probe.WaitFor(4);
    // A fresh instrument in the test's own process holds the same initial voice, so its dump is
    // the expected answer, message by message.
    VirtualInstrument reference;
    EXPECT_EQ(answer, reference.VoiceDump());
    EXPECT_THAT(instrument.WaitForLine("dump request"), HasSubstr("sending voice \"INIT VOICE\""));
}

TEST(InstrumentOverJack, TakesInAVoiceAndSendsItBack) {
    InstrumentProcess instrument;
    ASSERT_TRUE(instrument.WaitReady());
    Probe probe(instrument);
    VirtualInstrument source;
    std::vector<std::uint8_t> block = source.Voice();
    PutVoiceName(block.data(), "PROBE ONE ");
    // The name lies within the checksummed data, so the checksums are computed again after it is
    // written; otherwise the message that carries it would be ignored.
    FixVoiceChecksums(block.data());
    ASSERT_TRUE(source.SetVoice(block));
    for (const Message& message : source.VoiceDump())
        probe.Send(message);
    // Waiting for the fourth part's line makes sure that the whole voice is in before it is asked
    // for.
    EXPECT_THAT(instrument.WaitForLine("voice message 4 of 4"),
                HasSubstr("-> voice \"PROBE ONE \""));
    probe.Send(DumpRequest);
    // Taking in a voice sends no answer, so the first four messages the probe collects are those
    // of the request.
    EXPECT_EQ(probe.WaitFor(4), source.VoiceDump());
}

// A 4104-byte bank goes in as one message, is logged in one line, and comes back on request.
TEST(InstrumentOverJack, TakesInABankAndSendsItBack) {
    InstrumentProcess instrument;
    ASSERT_TRUE(instrument.WaitReady());
    Probe probe(instrument);
    OPopulation population;
    // A fixed seed makes the bred bank the same in each run.
    SeedRandom(12);
    population.Evolve();
    // These pointers lead into the population's own data, so it must stay alive and unchanged
    // until BankDumpOf has built the message.
    std::vector<const std::uint8_t*> blocks;
    for (const OChromosome& individual : population.individuals)
        blocks.push_back(individual.data.data());
    const Message bank = BankDumpOf(blocks);
    probe.Send(bank);
    EXPECT_THAT(instrument.WaitForLine("bank dump"), HasSubstr("checksum ok -> 32 voices"));
    // A bank request is five bytes long: 0x04 stands where the voice request has 0x7E and its
    // identifier. Asked as device 0, the answer can equal the sent bank in every byte.
    probe.Send({0xF0, 0x43, 0x20, 0x04, 0xF7});
    EXPECT_THAT(instrument.WaitForLine("bank request"), HasSubstr("sending 32 voices"));
    const std::vector<Message> answer = probe.WaitFor(1);
    ASSERT_EQ(answer.size(), 1u);
    EXPECT_EQ(answer[0], bank);
}

TEST(InstrumentOverJack, StartsWithTheBankOfAFile) {
    char path[] = "/tmp/mutara-bank-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    VirtualInstrument source;
    std::vector<std::uint8_t> block = source.Voice();
    PutVoiceName(block.data(), "FROM FILE ");
    const Message voice = VoiceDumpOf(block.data());
    // The file holds a single voice dump, not a full bank, so it fills one slot only. The cast
    // matches write's signed result.
    ASSERT_EQ(write(fd, voice.data(), voice.size()), ssize_t(voice.size()));
    close(fd);
    InstrumentProcess instrument({"--bank", path});
    ASSERT_TRUE(instrument.WaitReady()) << ::testing::PrintToString(instrument.Lines());
    ASSERT_TRUE(instrument.Command("bank"));
    const std::string line = instrument.WaitForLine("bank: ");
    // Removed before the next assertion, so that the file goes even when no line came.
    unlink(path);
    ASSERT_FALSE(line.empty());
    // Slot 0 is the file's voice, the others the init voice: the name of slot 0 at bank
    // offset 6 + 57, in hex.
    EXPECT_THAT(line, HasSubstr("46 52 4F 4D 20 46 49 4C 45 20"));  // "FROM FILE "

    std::string output;
    // A missing file gives 1, as a voice file of the wrong size does.
    EXPECT_EQ(InstrumentProcess::RunToEnd({"--api", "jack", "--bank", "/nonexistent.syx"}, output),
              1);
}

TEST(InstrumentOverJack, PlaysTheRemoteControlKeysOnCommand) {
    InstrumentProcess instrument({"--channel", "16"});
    ASSERT_TRUE(instrument.WaitReady());
    Probe probe(instrument);
    ASSERT_TRUE(instrument.Command("keys"));
    std::vector<Message> keys = probe.WaitFor(3);
    // Channel 16 on the command line is 15 in the status byte: 0x90 | 15 = 0x9F. Velocity 0 makes
    // each note-on a key release.
    EXPECT_EQ(keys, (std::vector<Message>{{0x9F, 94, 0}, {0x9F, 95, 0}, {0x9F, 96, 0}}));
    ASSERT_TRUE(instrument.Command("next"));
    // The three earlier messages still count, so the new one is the fourth, at index 3.
    keys = probe.WaitFor(4);
    ASSERT_EQ(keys.size(), 4u);
    EXPECT_EQ(keys[3], (Message{0x9F, 96, 0}));
}

TEST(InstrumentOverJack, PlaysWithoutAnAudioDevice) {
    InstrumentProcess instrument({"--audio", "none"});
    ASSERT_TRUE(instrument.WaitReady());
    ASSERT_TRUE(instrument.Command("play"));
    EXPECT_FALSE(instrument.WaitForLine("playing voice \"INIT VOICE\"").empty());
    // Notes go to the engine and are logged like any message; the instrument stays at work.
    Probe source(instrument);
    source.Send({0x90, 60, 100});
    // The log writes bytes in hex: 60 is 3C and 100 is 64.
    EXPECT_FALSE(instrument.WaitForLine("message (3 bytes): 90 3C 64").empty());
    EXPECT_TRUE(instrument.Running());
}

// Its audio on JACK (the default with --api jack): out_L and out_R of its client sound each
// voice taken in as the offline render of its audition does.
TEST(InstrumentOverJack, SoundsTheVoiceTakenInOnItsAudioPorts) {
    using namespace jack_playback;
    InstrumentProcess instrument;
    ASSERT_TRUE(instrument.WaitReady());
    Playback playback(20.0, false, "probe-audio");  // room for a slow start as well
    ASSERT_TRUE(playback.Open());
    ASSERT_TRUE(playback.Connect(instrument.Name() + ":out_L", 0));
    ASSERT_TRUE(playback.Connect(instrument.Name() + ":out_R", 1));
    Probe probe(instrument);
    const std::vector<std::uint8_t> voice = AudibleVoice(2);
    // Marks the recording's position before the voice is sent, so that its sound lies after
    // `from`.
    const std::size_t from = playback.Frames();
    for (const Message& message : Split(voice))
        probe.Send(message);
    ASSERT_FALSE(instrument.WaitForLine("voice message 4 of 4").empty());
    const double rate = 48000;
    // Polls for at most 500 x 10 ms = 5 s until one second (48000 frames) has been recorded after
    // the mark, more than the 0.75 s compared below.
    for (int i = 0; i < 500 && playback.Frames() < from + std::size_t(rate); ++i)
        std::this_thread::sleep_for(10ms);
    ASSERT_GE(playback.Frames(), from + std::size_t(rate)) << "the cycle runs";
    const std::vector<float> want = Offline(voice, rate);
    // Frames 4800 to 36000 of the sound. Recording and offline render do not start on the same
    // frame, so level and spectral peak are compared over this stretch, within 1 dB and one bin,
    // and not sample by sample.
    const auto held0 = std::size_t(0.1 * rate), held1 = std::size_t(0.75 * rate);
    for (int c = 0; c < 2; ++c) {
        const std::vector<float>& got = playback.Samples(c);
        EXPECT_NEAR(RmsDb(got, from + held0, from + held1), RmsDb(want, held0, held1), 1.0);
        EXPECT_NEAR(double(PeakBin(got, from + held0, 8192)), double(PeakBin(want, held0, 8192)),
                    1.0);
    }
}

TEST(InstrumentOverJack, ConnectsToTheGivenPorts) {
    // A client with ports of its own; the instrument connects to them by name.
    RtMidiOut source(RtMidi::UNIX_JACK, "probe-source");
    // Declared after `source` and before the instrument, so on leaving the test the instrument
    // goes first, then this closes the port, then `source` is destroyed.
    JackOutputCloser closeSource{source};
    RtMidiIn sink(RtMidi::UNIX_JACK, "probe-sink");
    source.openVirtualPort("out");
    sink.ignoreTypes(false, true, true);
    // Both ports must exist before the instrument starts, since it is given their names on its
    // command line. No callback is set, so arriving messages queue up for getMessage.
    sink.openVirtualPort("in");
    InstrumentProcess instrument(
        {"--connect-from", "probe-source:out", "--connect-to", "probe-sink:in"});
    ASSERT_TRUE(instrument.WaitReady()) << ::testing::PrintToString(instrument.Lines());
    source.sendMessage(DumpRequest.data(), DumpRequest.size());
    EXPECT_FALSE(instrument.WaitForLine("dump request").empty());
    std::vector<unsigned char> message;
    std::size_t received = 0;
    auto until = std::chrono::steady_clock::now() + 5s;
    // getMessage does not block and leaves the vector empty when nothing waits; the loop then
    // sleeps 1 ms. It ends at four messages or after 5 s, and the count below tells which.
    while (received < 4 && std::chrono::steady_clock::now() < until) {
        sink.getMessage(&message);
        if (message.empty())
            std::this_thread::sleep_for(1ms);
        else
            ++received;
    }
    EXPECT_EQ(received, 4u);
}

}  // namespace
