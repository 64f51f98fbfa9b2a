#include "midi/voice_exchange.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <vector>

#include "genetics/voice.h"
#include "platform/os/ticks.h"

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

bool OVoiceAnswer::Take(std::uint8_t byte) {
    if (Complete())
        return true;
    if (stored_ < block_.size())
        block_[stored_++] = byte;  // never past the block; the rest is only drained
    ++length_;
    if (byte == EndOfExclusive) {
        const MessageLengths& expected = VoiceMessageLengths();
        if (message_ >= expected.count || length_ != expected.length[message_])
            asExpected_ = false;
        ++message_;
        length_ = 0;
    }
    return Complete();
}

bool OVoiceAnswer::Good(VoiceBlockCheck* fault) const {
    if (!Complete())
        return false;
    // The answer goes into an individual, and from there back to the instrument: it must be
    // the voice block, not just something of its shape.
    const VoiceBlockCheck check = CheckVoiceBlock(block_.data(), block_.size());
    if (fault != nullptr)
        *fault = check;
    return asExpected_ && VoiceMessageLengths().count == VoiceMessageCount() && check.Ok();
}

bool ReceiveVoice(OMidiIn& midiIn, OMidiOut& midiOut, std::uint8_t* block, VoiceBlockCheck* fault) {
    midiIn.ClearBuffer();  // before the request: no byte of the answer can be lost
    midiOut.SendSysEx(DumpRequest());

    OVoiceAnswer answer;
    std::uint8_t byte = 0;
    do {
        if (!midiIn.ReadByte(byte))
            return false;
    } while (!answer.Take(byte));
    const bool good = answer.Good(fault);
    std::copy(answer.Block(), answer.Block() + VoiceLength(), block);
    return good;
}

void OQueuedRequest::Send(OMidiIn& midiIn, OMidiOut& midiOut, std::vector<std::uint8_t> request) {
    End();
    auto state = std::make_shared<State>();
    state->midiIn = &midiIn;
    state_ = state;
    midiIn.SetTaken(true);
    // Emptied here too, for the output closed (the request is then dropped, never started),
    // and again right before the request goes out, after an audition still on its way.
    midiIn.ClearBuffer();
    midiOut.Queue(
        std::move(request), 1, false,
        [state](bool) {
            state->done = true;
            state->doneAt = GetTickCount();
        },
        [state] {
            if (state->cancelled)
                return false;  // not sent at all
            state->midiIn->ClearBuffer();
            return true;
        });
}

void OQueuedRequest::End() {
    if (!state_)
        return;
    state_->cancelled = true;
    state_->midiIn->SetTaken(false);
    state_.reset();
}

void OVoiceReceive::Start(OMidiIn& midiIn, OMidiOut& midiOut) {
    Cancel();
    midiIn_ = &midiIn;
    answer_ = OVoiceAnswer{};
    status_ = Status::Waiting;
    clockStarted_ = false;
    const std::uint8_t* dump = DumpRequest();
    request_.Send(midiIn, midiOut, std::vector<std::uint8_t>(dump, dump + DumpRequestLength));
}

OVoiceReceive::Status OVoiceReceive::Poll() {
    if (status_ != Status::Waiting || !request_.Done())
        return status_;
    if (!clockStarted_) {
        lastByteAt_ = request_.DoneAt();  // the wait for the first byte starts here
        clockStarted_ = true;
    }
    std::uint8_t byte = 0;
    while (midiIn_->TryReadByte(byte)) {
        lastByteAt_ = GetTickCount();
        if (answer_.Take(byte)) {
            status_ = answer_.Good() ? Status::Received : Status::Failed;
            request_.End();
            return status_;
        }
    }
    if (GetTickCount() - lastByteAt_ > OMidiIn::ByteTimeout) {
        status_ = Status::Failed;
        request_.End();
    }
    return status_;
}

std::uint32_t OVoiceReceive::TimeLeft() const {
    if (status_ != Status::Waiting || !request_.Done())
        return OMidiIn::ByteTimeout;
    const std::uint32_t since = GetTickCount() - lastByteAt_;
    return since > OMidiIn::ByteTimeout ? 0 : OMidiIn::ByteTimeout - since + 1;
}

void OVoiceReceive::Cancel() {
    request_.End();
    status_ = Status::Idle;
}

namespace {

// The voice as it goes out, into `copy` (left empty when nothing is to be sent): the checksums
// fixed in the individual's own block, the device number set in the copy only.
VoiceBlockCheck PrepareVoice(OChromosome& individual, std::vector<std::uint8_t>& copy) {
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
    copy.assign(data, data + length);
    std::size_t begin = 0;
    for (std::size_t i = 0; i < length; ++i) {
        if (copy[i] == EndOfExclusive) {
            if (i - begin > DeviceByte)
                copy[begin + DeviceByte] = DeviceNibble();
            begin = i + 1;
        }
    }
    return check;
}

}  // namespace

VoiceBlockCheck SendVoice(OMidiOut& midiOut, OChromosome& individual) {
    std::vector<std::uint8_t> copy;
    const VoiceBlockCheck check = PrepareVoice(individual, copy);
    if (!copy.empty())
        midiOut.SendSysExSequence(copy.data(), VoiceMessageCount());
    return check;
}

VoiceBlockCheck AuditionVoice(OMidiOut& midiOut, OChromosome& individual) {
    std::vector<std::uint8_t> copy;
    const VoiceBlockCheck check = PrepareVoice(individual, copy);
    if (!copy.empty())
        midiOut.Queue(std::move(copy), VoiceMessageCount(), true);
    return check;
}
