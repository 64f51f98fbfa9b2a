// Sending and fetching banks, and the device number in what goes out, against the test device
// with the virtual instrument's behaviour answering.

#include <gtest/gtest.h>

#include <memory>
#include <span>
#include <vector>

#include "genetics/chromosome.h"
#include "genetics/population.h"
#include "instrument/instrument.h"
#include "midi/bank_exchange.h"
#include "midi/voice_exchange.h"
#include "platform/os/ticks.h"
#include "platform/os/window_messages.h"
#include "sysex/syx_file.h"
#include "testing/test_midi_device.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

TestMidiDevice& Device() {
    return TestMidiDevice::Instance();
}

Bytes BredBank() {
    OPopulation population;
    SeedRandom(8);
    population.Evolve();
    std::vector<const std::uint8_t*> blocks;
    for (const OChromosome& individual : population.individuals)
        blocks.push_back(individual.data.data());
    return BankDumpOf(blocks);
}

class BankExchange : public ::testing::Test {
protected:
    void SetUp() override {
        UseTestMidiDevice();
        Device().Reset();
        in = std::make_unique<OMidiIn>(0);
        out = std::make_unique<OMidiOut>(0);
        ASSERT_TRUE(in->Open());
        ASSERT_TRUE(out->Open());
        Device().ClearSentMessages();
    }
    void TearDown() override {
        Device().SetResponder(nullptr);
        SetDeviceNumber(DefaultDeviceNumber);
        in.reset();
        out.reset();
    }

    // Whatever is sent gets `answer(message)` back, in `chunk`-byte pieces.
    void AnswerWith(std::function<Bytes(const Bytes&)> answer, std::size_t chunk = 0) {
        Device().SetResponder([answer, chunk](const Bytes& message) {
            Bytes reply = answer(message);
            if (!reply.empty())
                Device().DeliverInput(reply, chunk);
        });
    }

    std::unique_ptr<OMidiIn> in;
    std::unique_ptr<OMidiOut> out;
};

// Without a notify window nobody drives the port: the send blocks through the settle time.
TEST_F(BankExchange, SendBankIsOneMessageAndThenTheSettleTime) {
    const Bytes bank = BredBank();
    ScopedTickSource time(0xFFFFFF00u, 1);  // every reading 1 ms later, across the wrap
    const std::uint32_t before = GetTickCount();
    OBankSend send;
    int ended = 0;
    send.Start(*out, bank, [&ended] { ++ended; });
    const std::uint32_t waited = GetTickCount() - before;
    EXPECT_EQ(send.State(), OBankSend::Status::Sent) << send.Why();
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(Device().SentMessages(), std::vector<Bytes>{bank});
    EXPECT_GT(waited, BankSettleTime);
    EXPECT_LT(waited, BankSettleTime + 50);
    EXPECT_FALSE(out->Busy());
}

TEST_F(BankExchange, SendBankWithTheOutputClosedSaysSo) {
    ASSERT_TRUE(out->Close());
    OBankSend send;
    int ended = 0;
    send.Start(*out, BredBank(), [&ended] { ++ended; });
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(send.State(), OBankSend::Status::Failed);
    EXPECT_EQ(send.Why(), "The MIDI output is not open.");
    EXPECT_TRUE(Device().SentMessages().empty());
}

// ---------------------------------------------------------------------------------------------
// Banks that do not wait: the output port is driven by hand, as the window's event loop would
// drive it on each done message and wake-up, on a clock that moves only when told.

class QueuedBank : public BankExchange {
protected:
    void SetUp() override {
        BankExchange::SetUp();
        window = RegisterWindow([](HWND, unsigned, WPARAM, LPARAM) { return true; });
        out->SetNotifyWindow(window);
        out->SetWakeHook([this](std::uint32_t ms) { wakes.push_back(ms); });
    }
    void TearDown() override {
        Device().SetFaults({});
        Device().ReleaseWithheldNotices();
        out->SetWakeHook(nullptr);
        BankExchange::TearDown();
        UnregisterWindow(window);
    }
    // A voice's audition, queued as the window queues it.
    Bytes Audition() {
        VirtualInstrument reference;
        OChromosome individual;
        individual.SetData(reference.Voice().data());
        AuditionVoice(*out, individual);
        return individual.data;
    }
    std::size_t Sent() const { return Device().SentMessages().size(); }

    HWND window = 0;
    std::vector<std::uint32_t> wakes;
    std::uint32_t now = 1000;
    ScopedTickSource time{[this] { return now; }};
};

TEST_F(QueuedBank, TheSettleTimeHoldsBackWhatComesAfterTheBank) {
    const Bytes bank = BredBank();
    OBankSend send;
    int ended = 0;
    send.Start(*out, bank, [&ended] { ++ended; });
    ASSERT_EQ(Sent(), 1u) << "on its way at once: nothing before it";
    EXPECT_EQ(Device().SentMessages()[0], bank) << "one message, not cut into send buffers";
    EXPECT_EQ(send.State(), OBankSend::Status::Sending);
    out->Pump();  // the done notice: the settle time begins
    EXPECT_TRUE(out->Settling());
    ASSERT_FALSE(wakes.empty());
    EXPECT_EQ(wakes.back(), BankSettleTime + 1);

    Audition();
    Audition();  // the newer one takes the place of the first
    for (const std::uint32_t at : {1000u, 1400u, 1800u}) {
        now = at;
        out->Pump();
        EXPECT_EQ(Sent(), 1u) << "at " << at << " ms";
        EXPECT_EQ(ended, 0);
        EXPECT_EQ(send.State(), OBankSend::Status::Sending);
    }
    EXPECT_EQ(wakes.back(), 1u);
    now = 1801;
    out->Pump();
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(send.State(), OBankSend::Status::Sent);
    while (out->Busy())
        out->Pump();
    EXPECT_EQ(Sent(), 1u + 4u) << "the newest audition only, after the settle time";
    EXPECT_EQ(out->SendsReplaced(), 1u);
}

TEST_F(QueuedBank, ABankBehindAnAuditionCanBeTakenBackOneOnTheCableCannot) {
    Device().SetFaults({.withholdDone = true});
    Audition();  // its first message awaits its done notice
    OBankSend send;
    int ended = 0;
    send.Start(*out, BredBank(), [&ended] { ++ended; });
    EXPECT_EQ(send.State(), OBankSend::Status::Queued);
    EXPECT_TRUE(send.Cancel());
    EXPECT_EQ(send.State(), OBankSend::Status::Idle);
    Device().SetFaults({});
    Device().ReleaseWithheldNotices();
    while (out->Busy())
        out->Pump();
    EXPECT_EQ(Sent(), 4u) << "the audition only";
    EXPECT_EQ(ended, 0);
    EXPECT_FALSE(out->Settling()) << "no bank went: nothing to wait for";

    // On the cable: Escape can no longer take it back; it ends as it would have.
    Device().ClearSentMessages();
    Device().SetFaults({.withholdDone = true});
    send.Start(*out, BredBank(), [&ended] { ++ended; });
    EXPECT_EQ(send.State(), OBankSend::Status::Sending);
    EXPECT_FALSE(send.Cancel());
    Device().SetFaults({});
    Device().ReleaseWithheldNotices();
    out->Pump();
    now += BankSettleTime + 1;
    out->Pump();
    EXPECT_EQ(send.State(), OBankSend::Status::Sent);
    EXPECT_EQ(ended, 1);
}

TEST_F(QueuedBank, ASendGoneBeforeItsEndReportsNothing) {
    Device().SetFaults({.withholdDone = true});
    int ended = 0;
    {
        OBankSend send;
        send.Start(*out, BredBank(), [&ended] { ++ended; });
    }
    Device().SetFaults({});
    Device().ReleaseWithheldNotices();
    out->Pump();
    now += BankSettleTime + 1;
    out->Pump();
    EXPECT_EQ(ended, 0);
    EXPECT_EQ(Sent(), 1u) << "the bank on the cable went on";
    EXPECT_FALSE(out->Busy());
}

TEST_F(QueuedBank, ReceiveBankTakesTheAnswerOfAnyDeviceNumberSkippingOthers) {
    auto instrument = std::make_shared<VirtualInstrument>();
    const Bytes bank = BredBank();
    instrument->Receive(bank);
    SetDeviceNumber(12);
    for (std::size_t chunk : {0u, 1u, 100u, 1024u}) {
        SCOPED_TRACE(chunk);
        AnswerWith(
            [instrument](const Bytes& request) {
                // A voice dump of its own first, then the bank, sent as device 7.
                Bytes answer;
                for (const Bytes& message : instrument->VoiceDump())
                    answer.insert(answer.end(), message.begin(), message.end());
                Bytes dump = instrument->Receive(request).answer.at(0);
                dump[2] = 0x06;
                answer.insert(answer.end(), dump.begin(), dump.end());
                return answer;
            },
            chunk);
        Device().ClearSentMessages();
        OBankReceive receive;
        receive.Start(*in, *out);
        EXPECT_TRUE(in->Taken());
        out->Pump();
        ASSERT_EQ(receive.Poll(), OBankReceive::Status::Received) << receive.Why();
        EXPECT_FALSE(in->Taken()) << "free for the next receive";
        EXPECT_EQ(Device().SentMessages(), (std::vector<Bytes>{{0xF0, 0x43, 0x2B, 0x04, 0xF7}}));
        Bytes expected = bank;
        expected[2] = 0x06;
        EXPECT_EQ(receive.Dump(), expected);
    }
}

TEST_F(QueuedBank, ReceiveBankFailuresAreClear) {
    struct Case {
        const char* what;
        Bytes answer;
        const char* why;
        std::uint32_t failsAfter;  // ms after the last byte
    };
    Bytes cut = BredBank();
    cut.resize(3072);  // whole input buffers: the ring sees every byte
    Bytes shortBank = BredBank();
    shortBank.erase(shortBank.begin() + 20);
    const Case cases[] = {
        {"no answer", {}, "No bank came from the instrument within 2 seconds.", BankReplyTimeout},
        {"a voice only", Bytes{0xF0, 0x43, 0x00, 0x03, 0x00, 0x5D, 0x01, 0xF7},
         "No bank came from the instrument within 2 seconds.", BankReplyTimeout},
        {"cut short", cut, "The bank stopped after 3072 bytes.", BankReplyTimeout},
        {"a byte missing", shortBank, "The bank was 4103 bytes long, not 4104.", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes answer = c.answer;
        AnswerWith([answer](const Bytes&) { return answer; });
        OBankReceive receive;
        receive.Start(*in, *out);
        out->Pump();
        if (c.failsAfter != 0) {
            EXPECT_EQ(receive.Poll(), OBankReceive::Status::Waiting);  // what came, taken
            now += c.failsAfter;
            EXPECT_EQ(receive.Poll(), OBankReceive::Status::Waiting);
            EXPECT_EQ(receive.TimeLeft(), 1u);
            ++now;
        }
        EXPECT_EQ(receive.Poll(), OBankReceive::Status::Failed);
        EXPECT_EQ(receive.Why(), c.why);
        EXPECT_TRUE(receive.Dump().empty());
        EXPECT_FALSE(in->Taken());
    }
}

// Messages that keep coming, each within the reply time-out, do not keep the receive going
// past the limit for the whole answer.
TEST_F(QueuedBank, ReceiveBankEndsAtTheLimitForTheWholeAnswer) {
    OBankReceive receive;
    receive.Start(*in, *out);
    out->Pump();
    const Bytes other{0xF0, 0x43, 0x00, 0x03, 0x00, 0x5D, 0x01, 0xF7};
    const std::uint32_t start = now;
    while (now - start <= BankReceiveLimit) {
        Device().DeliverInput(other);
        ASSERT_EQ(receive.Poll(), OBankReceive::Status::Waiting) << now - start << " ms";
        now += BankReplyTimeout / 2;
    }
    EXPECT_EQ(receive.Poll(), OBankReceive::Status::Failed);
    EXPECT_EQ(receive.Why(), "No bank came from the instrument within 2 seconds.");
}

// An answer that comes slowly, in pieces far smaller than the 1024-byte input buffer, which
// hands its bytes on only once it is full: each byte counts when it arrives, so that the waits
// run from the last byte and from the request, not from the last full buffer. Polled every
// millisecond, as the window polls every 2 ms.
TEST_F(QueuedBank, ReceiveBankTakesASlowAnswerWithinItsWaits) {
    struct Piece {
        std::uint32_t after;  // ms after the previous piece, or after the request
        std::size_t bytes;    // of the bank, from where the previous piece ended; Rest: the rest
    };
    constexpr std::size_t Rest = 0;
    struct Case {
        const char* what;
        std::vector<Piece> pieces;
        const char* why;       // nullptr: received
        std::uint32_t endsAt;  // ms after the request, when it fails
    };
    std::vector<Piece> byteByByte(24, Piece{500, 1});  // 12 s
    byteByByte.push_back({500, Rest});
    std::vector<Piece> tooSlow{{100, 1200}};
    tooSlow.insert(tooSlow.end(), 40, Piece{500, 1});  // 29 of them before the limit
    const Case cases[] = {
        {"a byte every 0.5 s, then the rest", byteByByte, nullptr, 0},
        {"a pause of 1.9 s", {{500, 100}, {1900, Rest}}, nullptr, 0},
        {"a pause of 2.1 s",
         {{500, 1500}, {2100, Rest}},
         "The bank stopped after 1500 bytes.",
         500 + BankReplyTimeout + 1},
        {"a byte every 0.5 s past the limit", tooSlow, "The bank stopped after 1229 bytes.",
         BankReceiveLimit + 1},
    };
    const Bytes bank = BredBank();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OBankReceive receive;
        receive.Start(*in, *out);
        out->Pump();  // the request is done now
        const std::uint32_t start = now;
        std::uint32_t due = start;
        std::size_t sent = 0;
        OBankReceive::Status status = receive.Poll();
        for (const Piece& piece : c.pieces) {
            due += piece.after;
            while (status == OBankReceive::Status::Waiting && now != due) {
                ++now;
                status = receive.Poll();
            }
            if (status != OBankReceive::Status::Waiting)
                break;
            const std::size_t bytes = piece.bytes == Rest ? bank.size() - sent : piece.bytes;
            Device().DeliverInput(std::span(bank).subspan(sent, bytes));
            sent += bytes;
            status = receive.Poll();
        }
        while (status == OBankReceive::Status::Waiting && now - start <= BankReceiveLimit + 1) {
            ++now;
            status = receive.Poll();
        }
        if (c.why == nullptr) {
            EXPECT_EQ(status, OBankReceive::Status::Received)
                << receive.Why() << " after " << now - start << " ms";
            EXPECT_EQ(sent, bank.size());
            EXPECT_TRUE(receive.Dump() == bank);
        } else {
            EXPECT_EQ(status, OBankReceive::Status::Failed);
            EXPECT_EQ(receive.Why(), c.why);
            EXPECT_EQ(now - start, c.endsAt);
        }
        EXPECT_FALSE(in->Taken());
        ASSERT_TRUE(in->Close());  // the next case starts with an empty input buffer
        ASSERT_TRUE(in->Open());
    }
}

// With a port of the instrument gone no answer can come: the receive fails at once, as the
// voice's receive does, instead of waiting out its 2 s; gone before the start, the request is
// not even sent.
TEST_F(QueuedBank, ReceiveBankFailsAtOnceWhenAPortHasGone) {
    struct Case {
        const char* what;
        const char* port;
        bool beforeStart;
    };
    const Case cases[] = {
        {"the input's, before the start", "Test In 1", true},
        {"the output's, before the start", "Test Out 1", true},
        {"the input's, while waiting", "Test In 1", false},
        {"the output's, while waiting", "Test Out 1", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Device().ClearSentMessages();
        OBankReceive receive;
        if (c.beforeStart)
            Device().RemovePort(c.port);
        receive.Start(*in, *out);
        out->Pump();
        if (!c.beforeStart) {
            EXPECT_EQ(receive.Poll(), OBankReceive::Status::Waiting);
            now += BankReplyTimeout / 2;
            Device().RemovePort(c.port);
        }
        EXPECT_EQ(receive.Poll(), OBankReceive::Status::Failed) << "at once";
        EXPECT_EQ(receive.Why(), "The instrument's MIDI port has gone away.");
        EXPECT_FALSE(in->Taken());
        EXPECT_EQ(Sent(), c.beforeStart ? 0u : 1u);
        // Back for the next case: a gone port stays gone until it is closed.
        Device().RestorePort(c.port);
        ASSERT_TRUE(in->Close());
        ASSERT_TRUE(out->Close());
        ASSERT_TRUE(in->Open());
        ASSERT_TRUE(out->Open());
    }
}

// A receive given up before its request went out sends nothing and frees the input.
TEST_F(QueuedBank, ACancelledBankRequestIsNotSent) {
    Device().SetFaults({.withholdDone = true});
    Audition();
    OBankReceive receive;
    receive.Start(*in, *out);
    receive.Cancel();
    EXPECT_EQ(receive.State(), OBankReceive::Status::Idle);
    EXPECT_FALSE(in->Taken());
    Device().SetFaults({});
    Device().ReleaseWithheldNotices();
    while (out->Busy())
        out->Pump();
    EXPECT_EQ(Sent(), 4u) << "the audition only";
}

TEST_F(BankExchange, TheDeviceNumberGoesIntoEveryMessageSent) {
    OChromosome individual;
    VirtualInstrument reference;
    individual.SetData(reference.Voice().data());
    SetDeviceNumber(16);
    EXPECT_EQ(DumpRequest()[2], 0x2F);
    SendVoice(*out, individual);
    const std::vector<Bytes> sent = Device().SentMessages();
    ASSERT_EQ(sent.size(), 4u);
    Bytes all;
    for (const Bytes& message : sent) {
        EXPECT_EQ(message[2], 0x0F);
        all.insert(all.end(), message.begin(), message.end());
    }
    // Only the device bytes differ: the checksums do not cover them.
    for (std::size_t at : {2u, 40u, 68u, 109u})
        all[at] = 0;
    EXPECT_EQ(all, individual.data);
    EXPECT_EQ(individual.data[109], 0) << "the individual's block keeps device byte 0";

    // A received voice that holds another device number goes out with the one set.
    SetDeviceNumber(1);
    individual.data[40] = 0x05;
    Device().ClearSentMessages();
    SendVoice(*out, individual);
    ASSERT_EQ(Device().SentMessages().size(), 4u);
    EXPECT_EQ(Device().SentMessages()[1][2], 0x00);

    for (std::int16_t wrong : {0, 17, -1}) {
        SetDeviceNumber(wrong);
        EXPECT_EQ(DeviceNumber(), 1);
    }
}

}  // namespace
