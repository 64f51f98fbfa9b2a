// Sending and fetching banks, and the device number in what goes out, against the test device
// with the virtual instrument's behaviour answering.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "genetics/chromosome.h"
#include "genetics/population.h"
#include "instrument/instrument.h"
#include "midi/bank_exchange.h"
#include "midi/voice_exchange.h"
#include "platform/test_midi_device.h"
#include "platform/ticks.h"
#include "sysex/syx_file.h"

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

TEST_F(BankExchange, SendBankIsOneMessageAndThenTheSettleTime) {
    const Bytes bank = BredBank();
    ScopedTickSource time(0xFFFFFF00u, 1);  // every reading 1 ms later, across the wrap
    const std::uint32_t before = GetTickCount();
    std::string why;
    ASSERT_TRUE(SendBank(*out, bank, why)) << why;
    const std::uint32_t waited = GetTickCount() - before;
    EXPECT_EQ(Device().SentMessages(), std::vector<Bytes>{bank});
    EXPECT_GT(waited, BankSettleTime);
    EXPECT_LT(waited, BankSettleTime + 50);
    EXPECT_EQ(out->LongMessage(), nullptr) << "the bank's buffer is let go once done";
}

TEST_F(BankExchange, SendBankWithTheOutputClosedSaysSo) {
    ASSERT_TRUE(out->Close());
    std::string why;
    EXPECT_FALSE(SendBank(*out, BredBank(), why));
    EXPECT_EQ(why, "The MIDI output is not open.");
    EXPECT_TRUE(Device().SentMessages().empty());
}

TEST_F(BankExchange, ReceiveBankTakesTheAnswerOfAnyDeviceNumberSkippingOthers) {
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
        Bytes dump;
        std::string why;
        ASSERT_TRUE(ReceiveBank(*in, *out, dump, why)) << why;
        EXPECT_EQ(Device().SentMessages(), (std::vector<Bytes>{{0xF0, 0x43, 0x2B, 0x04, 0xF7}}));
        Bytes expected = bank;
        expected[2] = 0x06;
        EXPECT_EQ(dump, expected);
    }
}

TEST_F(BankExchange, ReceiveBankFailuresAreClear) {
    struct Case {
        const char* what;
        Bytes answer;
        const char* why;
    };
    Bytes cut = BredBank();
    cut.resize(3072);  // whole input buffers: the ring sees every byte
    Bytes shortBank = BredBank();
    shortBank.erase(shortBank.begin() + 20);
    const Case cases[] = {
        {"no answer", {}, "No bank came from the instrument within 2 seconds."},
        {"a voice only", Bytes{0xF0, 0x43, 0x00, 0x03, 0x00, 0x5D, 0x01, 0xF7},
         "No bank came from the instrument within 2 seconds."},
        {"cut short", cut, "The bank stopped after 3072 bytes."},
        {"a byte missing", shortBank, "The bank was 4103 bytes long, not 4104."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes answer = c.answer;
        AnswerWith([answer](const Bytes&) { return answer; });
        ScopedTickSource time(0, 1);
        Bytes dump;
        std::string why;
        EXPECT_FALSE(ReceiveBank(*in, *out, dump, why));
        EXPECT_EQ(why, c.why);
        EXPECT_TRUE(dump.empty());
    }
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
