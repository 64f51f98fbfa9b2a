// The virtual instrument's behaviour without a MIDI system: its voice, the dump request, voice
// messages taken in or refused, and what it logs.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "genetics/population.h"
#include "genetics/voice.h"
#include "instrument/instrument.h"
#include "sysex/syx_file.h"

namespace {

using Message = VirtualInstrument::Message;

// The device number, 0 to 15, fills the low half of byte 2: device 11 gives 0x20 | 0x0B = 0x2B. A
// request carries no checksum, so changing the device needs no other change.
Message DumpRequestFor(std::uint8_t device) {
    return {0xF0, 0x43, static_cast<std::uint8_t>(0x20 | device),
            0x7E, 'L',  'M',
            ' ',  ' ',  '8',
            '0',  '7',  '3',
            'A',  'E',  0xF7};
}

// A valid voice block other than the instrument's: another name, another value in each part.
std::vector<std::uint8_t> OtherVoice() {
    VirtualInstrument source;
    std::vector<std::uint8_t> block = source.Voice();
    // Nine characters go in; the tests read back ten, "BRASS ONE " with a space at the end.
    PutVoiceName(block.data(), "BRASS ONE");
    // The four messages start at 0, 38, 66 and 107, so offsets 20, 60, 90 and 120 put one changed
    // value in each. A part that is lost or refused therefore shows in the block.
    block[20] = 5;
    block[60] = 3;
    block[90] = 7;
    block[120] = 9;
    // Comes last, because each change above alters the data that a checksum covers.
    FixVoiceChecksums(block.data());
    return block;
}

std::vector<Message> Split(const std::vector<std::uint8_t>& block) {
    std::vector<Message> messages;
    std::size_t begin = 0;
    for (std::size_t i = 0; i < block.size(); ++i) {
        // Data bytes in SysEx stay below 0x80, so 0xF7 can only be a message's end. A voice block
        // splits into 38, 28, 41 and 101 bytes; bytes after the last 0xF7 would be dropped.
        if (block[i] == 0xF7) {
            messages.emplace_back(block.begin() + begin, block.begin() + i + 1);
            begin = i + 1;
        }
    }
    return messages;
}

TEST(VirtualInstrument, StartsWithAValidInitVoice) {
    VirtualInstrument instrument;
    std::vector<std::uint8_t> voice = instrument.Voice();
    ASSERT_EQ(voice.size(), VoiceLength());
    EXPECT_EQ(instrument.VoiceName(), "INIT VOICE");
    // Recomputing the checksums on a copy must change nothing; a wrong one in the initial voice
    // would make the two blocks differ.
    std::vector<std::uint8_t> fixed = voice;
    FixVoiceChecksums(fixed.data());
    EXPECT_EQ(fixed, voice) << "the checksums of the initial voice are correct";
    std::vector<std::size_t> lengths;
    for (const Message& message : instrument.VoiceDump())
        lengths.push_back(message.size());
    EXPECT_EQ(lengths, (std::vector<std::size_t>{38, 28, 41, 101}));
}

// Asked as device n (F0 43 2n), it answers as device n (F0 43 0n) in every message; only that
// byte differs from its voice, and the checksums do not cover it.
TEST(VirtualInstrument, AnswersTheDumpRequestAsTheDeviceItWasAskedAs) {
    for (std::uint8_t device : {0, 1, 11, 15}) {
        VirtualInstrument instrument;
        VirtualInstrument::Reaction reaction = instrument.Receive(DumpRequestFor(device));
        ASSERT_EQ(reaction.answer.size(), 4u);
        std::vector<std::uint8_t> block;
        for (const Message& message : reaction.answer) {
            EXPECT_EQ(message[2], device) << "device " << int(device);
            block.insert(block.end(), message.begin(), message.end());
        }
        // Byte 2 of each message within the joined block: 0 + 2, 38 + 2, 66 + 2 and 107 + 2.
        // Stored voices hold 0 there, so clearing these makes the blocks comparable.
        for (std::size_t at : {2u, 40u, 68u, 109u})
            block[at] = 0;
        EXPECT_EQ(block, instrument.Voice()) << "device " << int(device);
        EXPECT_NE(reaction.log.find("dump request"), std::string::npos) << reaction.log;
    }
}

TEST(VirtualInstrument, IgnoresRequestsItDoesNotKnow) {
    struct Case {
        const char* what;
        Message message;
    };
    // Each variant departs from a valid request in one byte, so a refusal can be traced to that
    // byte. Index 13 is the final 'E' of the identifier.
    Message otherIdentifier = DumpRequestFor(0);
    otherIdentifier[13] = 'F';
    Message otherMaker = DumpRequestFor(0);
    otherMaker[1] = 0x41;
    Message notARequest = DumpRequestFor(0);
    // The upper half of this byte marks a request when it is 2; here it is 1.
    notARequest[2] = 0x10;
    const Case cases[] = {
        {"another identifier", otherIdentifier},
        {"another manufacturer", otherMaker},
        {"a dump, not a request", notARequest},
        {"a note", {0x90, 60, 100}},
    };
    for (const Case& c : cases) {
        VirtualInstrument instrument;
        VirtualInstrument::Reaction reaction = instrument.Receive(c.message);
        EXPECT_TRUE(reaction.answer.empty()) << c.what;
        // Found at position 0 means that the log begins with the general line, "message (15
        // bytes)" for the changed requests and "message (3 bytes)" for the note, and not with that
        // of a dump request.
        EXPECT_EQ(reaction.log.find("message (" + std::to_string(c.message.size()) + " bytes)"), 0u)
            << c.what << ": " << reaction.log;
    }
}

TEST(VirtualInstrument, TakesInAFourMessageDump) {
    VirtualInstrument instrument;
    std::vector<std::uint8_t> other = OtherVoice();
    std::vector<Message> parts = Split(other);
    ASSERT_EQ(parts.size(), 4u);
    for (std::size_t k = 0; k < parts.size(); ++k) {
        // Sent in block order; the log numbers the parts from 1, so parts[0] is "voice message 1
        // of 4".
        VirtualInstrument::Reaction reaction = instrument.Receive(parts[k]);
        EXPECT_TRUE(reaction.answer.empty());
        EXPECT_NE(reaction.log.find("voice message " + std::to_string(k + 1) + " of 4"),
                  std::string::npos)
            << reaction.log;
        EXPECT_NE(reaction.log.find("checksum ok"), std::string::npos) << reaction.log;
    }
    EXPECT_EQ(instrument.Voice(), other);
    EXPECT_EQ(instrument.VoiceName(), "BRASS ONE ");
    // Four messages make one received voice; the count does not go up with each part.
    EXPECT_EQ(instrument.VoicesReceived(), 1u);
    // And it answers the next request with the new voice.
    EXPECT_EQ(instrument.Receive(DumpRequestFor(0)).answer, parts);
}

TEST(VirtualInstrument, IgnoresAMessageWithAWrongChecksum) {
    VirtualInstrument instrument;
    const std::vector<std::uint8_t> before = instrument.Voice();
    std::vector<Message> parts = Split(OtherVoice());
    // The last byte is 0xF7 and the checksum stands before it. Flipping the lowest bit keeps the
    // value below 0x80, so the message stays well formed and fails on its checksum alone.
    parts[1][parts[1].size() - 2] ^= 0x01;  // message 2's checksum byte
    for (const Message& part : parts)
        instrument.Receive(part);
    std::vector<std::uint8_t> voice = instrument.Voice();
    // Messages 1, 3 and 4 were taken in, message 2 was not.
    EXPECT_EQ(std::vector<std::uint8_t>(voice.begin() + 38, voice.begin() + 66),
              std::vector<std::uint8_t>(before.begin() + 38, before.begin() + 66));
    // Offset 20 lies in message 1 and offset 120 in message 4: a refused part does not hold back
    // those before or after it.
    EXPECT_EQ(voice[20], 5);
    EXPECT_EQ(voice[120], 9);
    // An instrument that has seen nothing else shows that the refusal does not depend on the parts
    // around it.
    VirtualInstrument fresh;
    EXPECT_NE(fresh.Receive(parts[1]).log.find("wrong checksum, ignored"), std::string::npos);
    EXPECT_EQ(fresh.Voice(), before);
}

TEST(VirtualInstrument, StoresTheVoiceWithDeviceByteZero) {
    VirtualInstrument instrument;
    std::vector<Message> parts = Split(OtherVoice());
    for (Message& part : parts) {
        // No checksum has to be repaired, as the device byte is not covered by one.
        part[2] = 0x05;  // sent with device number 5
        instrument.Receive(part);
    }
    EXPECT_EQ(instrument.Voice(), OtherVoice());
}

TEST(VirtualInstrument, KeyReleaseIsANoteOnWithVelocityZero) {
    EXPECT_EQ(VirtualInstrument::KeyRelease(0, 96), (Message{0x90, 96, 0}));
    // Channels count from 0 here, so 15 is the sixteenth and gives 0x90 | 15 = 0x9F.
    EXPECT_EQ(VirtualInstrument::KeyRelease(15, 94), (Message{0x9F, 94, 0}));
}

TEST(VirtualInstrument, SetVoiceTakesOnlyWholeBlocks) {
    VirtualInstrument instrument;
    // One byte short of the 208 of a block. The refusal must also leave the voice as it was, which
    // the name shows.
    EXPECT_FALSE(instrument.SetVoice(std::vector<std::uint8_t>(207, 0)));
    EXPECT_EQ(instrument.VoiceName(), "INIT VOICE");
    EXPECT_TRUE(instrument.SetVoice(OtherVoice()));
    EXPECT_EQ(instrument.VoiceName(), "BRASS ONE ");
}

// A bank of 32 bred voices, as Mutara sends it.
Message BredBank(std::vector<std::vector<std::uint8_t>>* voices = nullptr) {
    OPopulation population;
    // The fixed seed makes repeated calls give the same bank.
    SeedRandom(31);
    population.Evolve();
    // Pointers into `population`, good only while it lives; the returned message has its own
    // bytes.
    std::vector<const std::uint8_t*> blocks;
    for (const OChromosome& individual : population.individuals)
        blocks.push_back(individual.data.data());
    Message bank = BankDumpOf(blocks, 4);
    // The expected voices are read back from the finished dump, so they are the blocks as the bank
    // format carries them.
    if (voices) {
        SyxContents contents;
        std::string error;
        EXPECT_TRUE(ReadSyx(bank.data(), bank.size(), {}, contents, error)) << error;
        *voices = contents.voices;
    }
    return bank;
}

TEST(VirtualInstrument, KeepsThirtyTwoInitVoices) {
    VirtualInstrument instrument;
    const Message bank = instrument.BankDump();
    // Six bytes of header, 32 voices of 128 bytes (4096), the checksum and 0xF7 make 4104.
    ASSERT_EQ(bank.size(), 4104u);
    for (std::size_t slot = 0; slot < 32; ++slot)
        EXPECT_EQ(std::string(GetVoiceName(instrument.BankVoice(slot).data())), "INIT VOICE");
}

TEST(VirtualInstrument, AnswersTheBankRequestAsTheDeviceItWasAskedAs) {
    VirtualInstrument instrument;
    // One instrument serves all three requests, so a device number kept from an earlier request
    // would show in a later answer.
    for (std::uint8_t device : {0, 6, 15}) {
        VirtualInstrument::Reaction reaction =
            instrument.Receive({0xF0, 0x43, static_cast<std::uint8_t>(0x20 | device), 0x04, 0xF7});
        ASSERT_EQ(reaction.answer.size(), 1u);
        Message answer = reaction.answer[0];
        EXPECT_EQ(answer[2], device);
        answer[2] = 0;
        // Compared inside EXPECT_TRUE, so a failure prints the short note and not two dumps of
        // 4104 bytes.
        EXPECT_TRUE(answer == instrument.BankDump()) << "only the device byte differs";
        // rfind with position 0 looks at the start alone, so the log has to begin with these
        // words.
        EXPECT_EQ(reaction.log.rfind("bank request: ", 0), 0u) << reaction.log;
    }
}

TEST(VirtualInstrument, TakesInABankDumpAndLogsOneShortLine) {
    VirtualInstrument instrument;
    std::vector<std::vector<std::uint8_t>> voices;
    const Message bank = BredBank(&voices);
    VirtualInstrument::Reaction reaction = instrument.Receive(bank);
    EXPECT_TRUE(reaction.answer.empty());
    EXPECT_EQ(instrument.BanksReceived(), 1u);
    EXPECT_EQ(reaction.log.find('\n'), std::string::npos);
    // A hex listing of the dump, at three characters a byte, would run to more than 12000; the
    // limit keeps it out of the log.
    EXPECT_LT(reaction.log.size(), 120u) << reaction.log;
    EXPECT_NE(reaction.log.find("bank dump (4104 bytes), checksum ok -> 32 voices"),
              std::string::npos)
        << reaction.log;
    for (std::size_t slot = 0; slot < 32; ++slot)
        EXPECT_EQ(instrument.BankVoice(slot), voices[slot]) << slot;
    Message answer = instrument.BankDump();
    answer[2] = bank[2];  // the instrument answers as device 0
    // With the device byte made equal, the bank must come back byte for byte, its checksum
    // included.
    EXPECT_EQ(answer, bank);
}

TEST(VirtualInstrument, IgnoresABankWithAWrongChecksumOrLength) {
    VirtualInstrument instrument;
    Message bad = BredBank();
    // Offset 4102 is the checksum, the last byte but one; the length stays right, so only the
    // checksum can be the reason for refusal.
    bad[4102] ^= 0x01;
    EXPECT_NE(instrument.Receive(bad).log.find("wrong checksum, ignored"), std::string::npos);
    Message cut = BredBank();
    // Taking out one data byte leaves 4103 bytes that still start with 0xF0 and end with 0xF7, so
    // the length check is what has to catch it.
    cut.erase(cut.begin() + 10);
    EXPECT_NE(instrument.Receive(cut).log.find("not 4104 bytes, ignored"), std::string::npos);
    // Neither refused bank is counted, and slot 0 below still holds its initial voice.
    EXPECT_EQ(instrument.BanksReceived(), 0u);
    EXPECT_EQ(std::string(GetVoiceName(instrument.BankVoice(0).data())), "INIT VOICE");
}

}  // namespace
