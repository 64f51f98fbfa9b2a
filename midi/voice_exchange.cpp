#include "voice_exchange.h"

#include <array>
#include <cstddef>
#include <vector>

#include "genetics/voice.h"

namespace {

constexpr std::uint8_t EndOfExclusive = 0xF7;
constexpr std::size_t DeviceByte = 2;  // of every message

std::int16_t deviceNumber = DefaultDeviceNumber;

// F0 43 2n 7E, the identifier "LM  8073AE" of the voice's first message, F7.
std::uint8_t dumpRequest[DumpRequestLength] = {0xF0, 0x43, 0x20, 0x7E, 'L', 'M', ' ', ' ',
                                               '8',  '0',  '7',  '3',  'A', 'E', 0xF7};

// The lengths of the voice block's messages, read off the gene table: each message ends at a
// byte that the table fixes to 0xF7.
struct MessageLengths {
    std::array<std::size_t, 8> length{};
    std::size_t count = 0;
};

const MessageLengths& VoiceMessageLengths() {
    static const MessageLengths lengths = [] {
        std::array<bool, 65536> isEnd{};
        for (const GeneRecord* gene = GeneTable(); gene->byteIndex != GeneRecord::EndOfTable;
             ++gene)
            if (gene->minValue == EndOfExclusive && gene->maxValue == EndOfExclusive)
                isEnd[gene->byteIndex] = true;
        MessageLengths result;
        std::size_t begin = 0;
        for (std::size_t i = 0; i < VoiceLength() && result.count < result.length.size(); ++i) {
            if (isEnd[i]) {
                result.length[result.count++] = i + 1 - begin;
                begin = i + 1;
            }
        }
        return result;
    }();
    return lengths;
}

}  // namespace

void SetDeviceNumber(std::int16_t number) {
    deviceNumber = number >= 1 && number <= 16 ? number : DefaultDeviceNumber;
}

std::int16_t DeviceNumber() {
    return deviceNumber;
}

std::uint8_t DeviceNibble() {
    return static_cast<std::uint8_t>(deviceNumber - 1);
}

const std::uint8_t* DumpRequest() {
    dumpRequest[2] = 0x20 | DeviceNibble();
    return dumpRequest;
}

bool ReceiveVoice(OMidiIn& midiIn, OMidiOut& midiOut, std::uint8_t* block, VoiceBlockCheck* fault) {
    midiIn.ClearBuffer();  // before the request: no byte of the answer can be lost
    midiOut.SendSysEx(DumpRequest());

    const MessageLengths& expected = VoiceMessageLengths();
    const std::size_t capacity = VoiceLength();
    std::size_t stored = 0;
    bool asExpected = expected.count == VoiceMessageCount();
    for (std::size_t message = 0; message < VoiceMessageCount(); ++message) {
        std::size_t length = 0;
        std::uint8_t byte = 0;
        do {
            if (!midiIn.ReadByte(byte))
                return false;
            if (stored < capacity)
                block[stored++] = byte;  // never past the block; the rest is only drained
            ++length;
        } while (byte != EndOfExclusive);
        if (message >= expected.count || length != expected.length[message])
            asExpected = false;
    }
    // The answer goes into an individual, and from there back to the instrument: it must be
    // the voice block, not just something of its shape.
    const VoiceBlockCheck check = CheckVoiceBlock(block, capacity);
    if (fault != nullptr)
        *fault = check;
    return asExpected && check.Ok();
}

VoiceBlockCheck SendVoice(OMidiOut& midiOut, OChromosome& individual) {
    if (individual.IsDead() && (individual.flags & OChromosome::FlagStillSendable) == 0)
        return {};
    const VoiceBlockCheck check = CheckVoiceBlock(individual.data.data(), individual.data.size());
    if (!check.Ok())
        return check;
    std::uint8_t* data = individual.data.data();
    FixVoiceChecksums(data);
    // A copy carries the device number (a received voice may hold another one); the checksums
    // do not cover it. The block is four well-formed dumps: each message's device byte is at
    // DeviceByte from its F0.
    const std::size_t length = individual.data.size();
    std::vector<std::uint8_t> copy(data, data + length);
    std::size_t begin = 0;
    for (std::size_t i = 0; i < length; ++i) {
        if (copy[i] == EndOfExclusive) {
            if (i - begin > DeviceByte)
                copy[begin + DeviceByte] = DeviceNibble();
            begin = i + 1;
        }
    }
    midiOut.SendSysExSequence(copy.data(), VoiceMessageCount());
    return check;
}
