// Receiving and sending voices against the test device, with the virtual instrument's
// behaviour answering the dump request, and driven time.

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

#include "genetics/chromosome.h"
#include "genetics/voice.h"
#include "instrument/instrument.h"
#include "midi/voice_exchange.h"
#include "platform/os/ticks.h"
#include "testing/test_midi_device.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

TestMidiDevice& Device() {
    return TestMidiDevice::Instance();
}

// Joins the messages in order with nothing between them. An empty list gives empty bytes, which
// AnswerWith takes as no reply.
Bytes Concatenated(const std::vector<Bytes>& messages) {
    Bytes all;
    for (const Bytes& message : messages)
        all.insert(all.end(), message.begin(), message.end());
    return all;
}

// A voice other than the instrument's initial one, checksums correct.
Bytes SomeVoice() {
    // Tests compare the results of separate calls with each other, so the same bytes must come out
    // each time.
    VirtualInstrument reference;
    Bytes voice = reference.Voice();
    PutVoiceName(voice.data(), "SOME VOICE");
    // Byte 30 lies in message 1 (0-37) and byte 150 in message 4 (107-207), so the change reaches
    // more than one message.
    voice[30] = 9;
    voice[150] = 4;
    // Comes after the edits, since they change bytes that the checksums are made from.
    FixVoiceChecksums(voice.data());
    return voice;
}

// Fixture for the calls that wait: both ports are open on the test device, and each test picks
// what the device answers and, where it matters, how time moves.
class VoiceExchange : public ::testing::Test {
protected:
    void SetUp() override {
        UseTestMidiDevice();
        Device().Reset();
        in = std::make_unique<OMidiIn>(0);
        out = std::make_unique<OMidiOut>(0);
        ASSERT_TRUE(in->Open());
        ASSERT_TRUE(out->Open());
    }
    void TearDown() override {
        // The device outlives the test, so the responder goes first, before the ports it would
        // answer to.
        Device().SetResponder(nullptr);
        in.reset();
        out.reset();
    }

    // The instrument answers whatever it is sent, its answer arriving in `chunk`-byte pieces.
    void AnswerWith(std::function<Bytes(const Bytes&)> answer, std::size_t chunk = 0) {
        // The responder stays installed after this call returns, so it holds the answer function
        // and the chunk size by value. An empty reply delivers nothing at all.
        Device().SetResponder([answer, chunk](const Bytes& message) {
            Bytes reply = answer(message);
            if (!reply.empty())
                Device().DeliverInput(reply, chunk);
        });
    }

    void InstrumentAnswers(const Bytes& voice, std::size_t chunk = 0) {
        // Shared, because a std::function must be copyable; the copies then work on one
        // instrument, which lives as long as the responder does.
        auto instrument = std::make_shared<VirtualInstrument>();
        // A failed assertion leaves this helper, not the calling test, and then no new responder
        // is installed.
        ASSERT_TRUE(instrument->SetVoice(voice));
        AnswerWith(
            [instrument](const Bytes& message) {
                return Concatenated(instrument->Receive(message).answer);
            },
            chunk);
    }

    std::unique_ptr<OMidiIn> in;
    std::unique_ptr<OMidiOut> out;
};

TEST_F(VoiceExchange, TheDumpRequestOnTheWire) {
    Device().ClearSentMessages();
    // Byte 2 of the request is 0x20 | DeviceNibble(), so the expected 0x20 holds for the default
    // device number 1. A test that sets another number has to put it back.
    out->SendSysEx(DumpRequest());
    EXPECT_EQ(Device().SentMessages(),
              (std::vector<Bytes>{{0xF0, 0x43, 0x20, 0x7E, 0x4C, 0x4D, 0x20, 0x20, 0x38, 0x30, 0x37,
                                   0x33, 0x41, 0x45, 0xF7}}));
}

TEST_F(VoiceExchange, ReceiveVoiceGetsTheInstrumentsVoiceWhateverTheChunks) {
    const Bytes voice = SomeVoice();
    // The messages end after 38, 66, 107 and 208 bytes. Pieces of 38 end exactly with the first
    // message and then run across the next end; pieces of 7 and 100 run across message ends from
    // the start.
    for (std::size_t chunk : {0u, 1u, 7u, 38u, 100u}) {
        InstrumentAnswers(voice, chunk);
        Bytes block(VoiceLength(), 0);
        EXPECT_TRUE(ReceiveVoice(*in, *out, block.data())) << "chunks of " << chunk;
        EXPECT_EQ(block, voice) << "chunks of " << chunk;
    }
}

TEST_F(VoiceExchange, BytesFromBeforeTheCallDoNotEndUpInTheBlock) {
    const Bytes voice = SomeVoice();
    // Left in the ring, these bytes would count as messages: the ends would then come after 6, 38,
    // 50 (12 stale bytes and the new message 1) and 28 bytes, and the answer would be refused.
    Device().DeliverInput(Bytes{0xF0, 0x43, 0x00, 0x01, 0x02, 0xF7});  // an earlier message
    Device().DeliverInput(Bytes(voice.begin(), voice.begin() + 50));   // half an earlier dump
    InstrumentAnswers(voice);
    Bytes block(VoiceLength(), 0);
    EXPECT_TRUE(ReceiveVoice(*in, *out, block.data()));
    EXPECT_EQ(block, voice);
}

// Each answer holds four 0xF7, so OVoiceAnswer completes on the last of them and the refusal comes
// from the message lengths, not from a missing end.
TEST_F(VoiceExchange, AnswersOfTheWrongShapeAreRefusedAndNeverOverrunTheBlock) {
    const Bytes voice = SomeVoice();
    struct Case {
        const char* what;
        Bytes answer;
    };
    Bytes longer = voice;  // message 1 two bytes longer: 210 bytes in all
    // Inserted inside message 1, making the lengths 40, 28, 41 and 101.
    longer.insert(longer.begin() + 20, {0x01, 0x02});
    Bytes shorter = voice;  // message 2 two bytes shorter
    // Bytes 45 and 46 belong to message 2 (38-65), which shrinks from 28 to 26 bytes.
    shorter.erase(shorter.begin() + 45, shorter.begin() + 47);
    // The lengths become 28, 38, 41 and 101: still 208 bytes in all, so a check of the total alone
    // would let this pass.
    Bytes swapped(voice.begin() + 38, voice.begin() + 66);  // messages 2, 1, 3, 4: lengths differ
    swapped.insert(swapped.end(), voice.begin(), voice.begin() + 38);
    swapped.insert(swapped.end(), voice.begin() + 66, voice.end());
    Bytes huge = {0xF0};  // one message far longer than the block, then three short ones
    // The filler is not 0xF7, so it does not end the message: the lengths are 3002, 2, 2 and 2.
    // Bytes past the 208th are counted and drained but not stored.
    huge.insert(huge.end(), 3000, 0x11);
    huge.insert(huge.end(), {0xF7, 0xF0, 0xF7, 0xF0, 0xF7, 0xF0, 0xF7});
    const Case cases[] = {
        {"a longer first message", longer},
        {"a shorter second message", shorter},
        {"messages in another order", swapped},
        {"an answer far longer than the block", huge},
        {"four empty messages", {0xF0, 0xF7, 0xF0, 0xF7, 0xF0, 0xF7, 0xF0, 0xF7}},
    };
    for (const Case& c : cases) {
        // The responder stays installed until TearDown, when the cases array is gone, so it keeps
        // its own copy of the answer.
        AnswerWith([answer = c.answer](const Bytes&) { return answer; });
        // The block with a guard zone behind it.
        Bytes memory(VoiceLength() + 64, 0xEE);
        // Each reading of the clock moves it on by 1 ms, so a loop that waits for a byte brings
        // its own time-out nearer and the test takes no real time.
        auto now = std::make_shared<std::uint32_t>(0);
        ScopedTickSource time([now] { return (*now)++; });
        EXPECT_FALSE(ReceiveVoice(*in, *out, memory.data())) << c.what;
        // The longest answer has 3008 bytes. At one reading for each byte it stays well below the
        // 10000 ms that a single time-out would add.
        EXPECT_LT(*now, 10000u) << c.what << ": refused at once, not by a time-out";
        // ReceiveVoice copies VoiceLength() bytes to the caller even when it refuses the answer,
        // so the block itself may change but the guard bytes may not.
        EXPECT_EQ(Bytes(memory.begin() + VoiceLength(), memory.end()), Bytes(64, 0xEE))
            << c.what << ": written past the block";
        std::uint8_t byte;
        // Reading stops at the fourth 0xF7, the last byte of each of these answers, so nothing may
        // be left for the next receive to find.
        EXPECT_FALSE(in->TryReadByte(byte)) << c.what << ": the rest of the answer lingers";
    }
}

TEST_F(VoiceExchange, APartialAnswerTimesOut) {
    const Bytes voice = SomeVoice();
    // 107 bytes are the first three messages (38 + 28 + 41). The fourth 0xF7 never comes, so the
    // answer is never complete.
    AnswerWith([voice](const Bytes&) { return Bytes(voice.begin(), voice.begin() + 107); });
    auto now = std::make_shared<std::uint32_t>(0);
    ScopedTickSource time([now] { return (*now)++; });
    Bytes block(VoiceLength(), 0);
    EXPECT_FALSE(ReceiveVoice(*in, *out, block.data()));
    // One reading for each of the 107 bytes, then the 10000 ms wait for the next.
    EXPECT_GT(*now, 10107u);
    // Leaves room for a few extra readings, but not for a second wait.
    EXPECT_LT(*now, 10130u);
}

TEST_F(VoiceExchange, WithTheInputClosedReceiveVoiceTimesOutAfterTheRequest) {
    // ReceiveVoice does not look at whether the input is open: it sends the request all the same,
    // and the first ReadByte is the one that fails.
    ASSERT_TRUE(in->Close());
    InstrumentAnswers(SomeVoice());
    Device().ClearSentMessages();
    auto now = std::make_shared<std::uint32_t>(0);
    ScopedTickSource time([now] { return (*now)++; });
    Bytes block(VoiceLength(), 0);
    EXPECT_FALSE(ReceiveVoice(*in, *out, block.data()));
    EXPECT_EQ(Device().SentMessages().size(), 1u) << "the request went out";
    // No byte arrives, so the clock shows a single wait of 10000 ms with no readings for bytes on
    // top.
    EXPECT_GT(*now, 10000u);
    EXPECT_LT(*now, 10010u);
}

TEST_F(VoiceExchange, WithTheOutputClosedADumpStartedByHandIsReceived) {
    // The request is dropped here, but ReceiveVoice reads on regardless, which is what lets a dump
    // started at the instrument come in.
    ASSERT_TRUE(out->Close());
    Device().ClearSentMessages();
    const Bytes voice = SomeVoice();
    // The dump starts 9000 ms into the wait, and its messages come 9000 ms apart.
    const std::size_t ends[] = {38, 66, 107, 208};
    auto now = std::make_shared<std::uint32_t>(0);
    auto next = std::make_shared<std::size_t>(0);
    // The clock itself plays the instrument: bytes 0-37 arrive at tick 9000, 38-65 at 18000,
    // 66-106 at 27000 and 107-207 at 36000. The whole takes far longer than 10000 ms, but no
    // single byte does, and the limit is for each byte.
    ScopedTickSource time([now, next, voice, ends] {
        // Counted up before the test, so that tick 0 does not pass as a multiple of 9000.
        if (++*now % 9000 == 0 && *next < 4) {
            std::size_t begin = *next == 0 ? 0 : ends[*next - 1];
            Device().DeliverInput(Bytes(voice.begin() + begin, voice.begin() + ends[*next]));
            ++*next;
        }
        return *now;
    });
    Bytes block(VoiceLength(), 0);
    EXPECT_TRUE(ReceiveVoice(*in, *out, block.data()));
    EXPECT_EQ(block, voice);
    EXPECT_TRUE(Device().SentMessages().empty()) << "nothing is sent with the output closed";
}

TEST_F(VoiceExchange, SendVoiceSendsTheFourMessagesWithCorrectChecksums) {
    OChromosome individual;
    individual.SetData(SomeVoice().data());
    // The checksum is the byte before each 0xF7: the messages end at 37, 65, 106 and 207.
    for (std::size_t at : {36u, 64u, 105u, 206u})
        individual.data[at] = 0;  // checksums not yet made
    Device().ClearSentMessages();
    SendVoice(*out, individual);
    std::vector<Bytes> sent = Device().SentMessages();
    ASSERT_EQ(sent.size(), 4u);
    std::vector<std::size_t> lengths;
    for (const Bytes& message : sent)
        lengths.push_back(message.size());
    EXPECT_EQ(lengths, (std::vector<std::size_t>{38, 28, 41, 101}));
    // The copy sent carries DeviceNibble() in byte 2 of each message. It equals the voice because
    // that is 0 for the default number 1, as in the voice.
    EXPECT_EQ(Concatenated(sent), SomeVoice());
    EXPECT_EQ(individual.data, SomeVoice()) << "the checksums stay fixed in the individual";
}

TEST_F(VoiceExchange, SendVoiceByFlags) {
    struct Case {
        std::uint16_t flags;
        std::size_t messages;
    };
    // Dead alone stops the sending; the still-sendable flag overrides it.
    const Case cases[] = {{0, 4},
                          {OChromosome::FlagDead | OChromosome::FlagStillSendable, 4},
                          {OChromosome::FlagDead, 0}};
    for (const Case& c : cases) {
        OChromosome individual;
        individual.SetData(SomeVoice().data());
        individual.flags = c.flags;
        Device().ClearSentMessages();
        SendVoice(*out, individual);
        EXPECT_EQ(Device().SentMessages().size(), c.messages) << "flags " << c.flags;
    }
}

TEST_F(VoiceExchange, ABlockThatIsNotFourWellFormedDumpsIsNeverSent) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::size_t, std::uint8_t>> bytes;  // position, value
        // Where several bytes are bad, the check reports the lowest position: 150 of 150-153, and
        // 106 of 106 and 207.
        std::uint16_t position;                                   // the first bad byte
    };
    const Case cases[] = {
        {"four 0xFF in the voice", {{150, 0xFF}, {151, 0xFF}, {152, 0xFF}, {153, 0xFF}}, 150},
        {"fewer end bytes", {{106, 0x00}, {207, 0x00}}, 106},
        {"a foreign header", {{39, 0x41}}, 39},
    };
    for (const Case& c : cases) {
        OChromosome individual;
        individual.SetData(SomeVoice().data());
        for (const auto& [at, value] : c.bytes)
            individual.data[at] = value;
        individual.data[36] = 0;  // a stale checksum stays as it is: nothing is made of the block
        const Bytes before = individual.data;
        Device().ClearSentMessages();
        // PrepareVoice checks the block before it fixes checksums, and a refused block leaves its
        // copy empty, so neither the individual nor the port is touched.
        const VoiceBlockCheck check = SendVoice(*out, individual);
        EXPECT_FALSE(check.Ok()) << c.what;
        EXPECT_EQ(check.position, c.position) << c.what;
        EXPECT_TRUE(Device().SentMessages().empty()) << c.what;
        EXPECT_EQ(individual.data, before) << c.what;
    }
    // The same voice without the bad bytes goes through, so the refusals above come from those
    // bytes.
    OChromosome good;
    good.SetData(SomeVoice().data());
    EXPECT_TRUE(SendVoice(*out, good).Ok());
}

// The changed bytes neither add nor remove an 0xF7, so the four lengths are right and
// CheckVoiceBlock alone refuses the answer. Position 109 is byte 2 of message 4, which starts at
// 107; 0x20 lies above the device range 0-15.
TEST_F(VoiceExchange, AnAnswerOfTheRightShapeThatIsNotTheVoiceBlockIsRefused) {
    struct Case {
        const char* what;
        std::size_t position;
        std::uint8_t value;
        VoiceFault fault;
    };
    const Case cases[] = {
        {"another manufacturer", 1, 0x41, VoiceFault::Header},
        {"another identifier", 50, '9', VoiceFault::Header},
        {"a device byte out of range", 109, 0x20, VoiceFault::Device},
    };
    for (const Case& c : cases) {
        Bytes answer = SomeVoice();
        answer[c.position] = c.value;
        AnswerWith([answer](const Bytes&) { return answer; });
        auto now = std::make_shared<std::uint32_t>(0);
        ScopedTickSource time([now] { return (*now)++; });
        Bytes block(VoiceLength(), 0);
        VoiceBlockCheck fault;
        EXPECT_FALSE(ReceiveVoice(*in, *out, block.data(), &fault)) << c.what;
        EXPECT_LT(*now, 10000u) << c.what << ": refused at once, not by a time-out";
        EXPECT_EQ(fault.fault, c.fault) << c.what;
        EXPECT_EQ(fault.position, c.position) << c.what;
    }
    InstrumentAnswers(SomeVoice());
    Bytes block(VoiceLength(), 0);
    VoiceBlockCheck fault;
    EXPECT_TRUE(ReceiveVoice(*in, *out, block.data(), &fault));
    EXPECT_TRUE(fault.Ok());
}

TEST_F(VoiceExchange, WithTheOutputClosedSendVoiceSendsNothing) {
    ASSERT_TRUE(out->Close());
    OChromosome individual;
    individual.SetData(SomeVoice().data());
    Device().ClearSentMessages();
    SendVoice(*out, individual);
    EXPECT_TRUE(Device().SentMessages().empty());
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The receive that does not wait: the output port is driven by hand, as the window's event loop
// would drive it on each done message.

class QueuedReceive : public ::testing::Test {
protected:
    void SetUp() override {
        UseTestMidiDevice();
        Device().Reset();
        // The handler does nothing with the notices, so the queue advances only when a test calls
        // Pump().
        window = RegisterWindow([](HWND, unsigned, WPARAM, LPARAM) { return true; });
        in = std::make_unique<OMidiIn>(0);
        out = std::make_unique<OMidiOut>(0);
        out->SetNotifyWindow(window);
        ASSERT_TRUE(in->Open());
        ASSERT_TRUE(out->Open());
    }
    void TearDown() override {
        // Withholding ends first, then the held notices are let go while the ports still exist.
        // The window goes last, after the output port that notifies it.
        Device().SetFaults({});
        Device().ReleaseWithheldNotices();
        Device().SetResponder(nullptr);
        in.reset();
        out.reset();
        UnregisterWindow(window);
    }
    std::size_t DumpRequestsSent() {
        std::size_t requests = 0;
        // Length is enough to tell a request apart: it has 15 bytes, the voice's messages 38, 28,
        // 41 and 101.
        for (const Bytes& message : Device().SentMessages())
            requests += message.size() == DumpRequestLength ? 1 : 0;
        return requests;
    }

    HWND window = 0;
    std::unique_ptr<OMidiIn> in;
    std::unique_ptr<OMidiOut> out;
};

TEST_F(QueuedReceive, TheRequestGoesAfterTheAuditionAndStaleBytesStayOut) {
    const Bytes voice = SomeVoice();
    // Without its done notice the audition's first message stays in flight, so the request has to
    // wait in the queue.
    Device().SetFaults({.withholdDone = true});
    OChromosome individual;
    individual.SetData(voice.data());
    AuditionVoice(*out, individual);  // its first message is on its way
    OVoiceReceive receive;
    receive.Start(*in, *out);
    EXPECT_EQ(DumpRequestsSent(), 0u) << "behind the audition";
    // These come after Start() has emptied the ring, so only the second emptying, right before the
    // request goes out, can remove them. Left in, their two 0xF7 would complete the answer after
    // the new dump's second message.
    Device().DeliverInput(Bytes(voice.begin(), voice.begin() + 100));  // stale bytes
    // Replies to the request alone; the audition's messages go unanswered.
    Device().SetResponder([&](const Bytes& message) {
        if (message.size() == DumpRequestLength)
            Device().DeliverInput(voice, 17);
    });
    // Lifted before the release, so that the messages sent from here on get their notices without
    // being held.
    Device().SetFaults({});
    Device().ReleaseWithheldNotices();
    while (out->Busy())
        out->Pump();
    EXPECT_EQ(DumpRequestsSent(), 1u);
    EXPECT_EQ(Device().SentMessages().size(), 5u) << "the audition whole, then the request";
    // A single Poll() is enough, as it reads until the ring is empty or the answer is complete.
    EXPECT_EQ(receive.Poll(), OVoiceReceive::Status::Received);
    EXPECT_EQ(Bytes(receive.Answer().Block(), receive.Answer().Block() + VoiceLength()), voice);
}

TEST_F(QueuedReceive, ACancelledRequestIsNotSent) {
    Device().SetFaults({.withholdDone = true});
    OChromosome individual;
    const Bytes voice = SomeVoice();
    individual.SetData(voice.data());
    AuditionVoice(*out, individual);
    OVoiceReceive receive;
    receive.Start(*in, *out);
    // The request stays in the output's queue. Its start callback shares the state marked
    // cancelled here and returns false when its turn comes, while the audition still goes out
    // whole.
    receive.Cancel();
    EXPECT_EQ(receive.State(), OVoiceReceive::Status::Idle);
    Device().SetFaults({});
    Device().ReleaseWithheldNotices();
    while (out->Busy())
        out->Pump();
    EXPECT_EQ(DumpRequestsSent(), 0u);
    EXPECT_EQ(Device().SentMessages().size(), 4u);
}

TEST_F(QueuedReceive, TenSecondsWithoutAByteFail) {
    std::uint32_t now = 0;
    // Declared after now, which it refers to, and so destroyed before it.
    ScopedTickSource time([&now] { return now; });  // stands still until moved
    OVoiceReceive receive;
    receive.Start(*in, *out);
    // Until the notice is handled, Done() is false and Poll() returns Waiting without reading a
    // byte.
    out->Pump();  // the request's done notice came during the hand-over
    const Bytes voice = SomeVoice();
    // 50 bytes hold just one 0xF7, at 37, so the answer stays incomplete.
    Device().DeliverInput(Bytes(voice.begin(), voice.begin() + 50));
    // The wait restarts at the tick when Poll() reads the bytes, 9000, not at the tick when they
    // were delivered.
    now = 9000;
    EXPECT_EQ(receive.Poll(), OVoiceReceive::Status::Waiting);  // bytes came: the wait restarts
    // 19000 - 9000 is exactly 10000, and the time-out needs more than that. TimeLeft() gives 10000
    // - 10000 + 1 = 1, the first tick at which Poll() fails.
    now = 19000;
    EXPECT_EQ(receive.Poll(), OVoiceReceive::Status::Waiting);
    EXPECT_EQ(receive.TimeLeft(), 1u);
    now = 19001;
    EXPECT_EQ(receive.Poll(), OVoiceReceive::Status::Failed);
}
