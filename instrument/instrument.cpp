/*
 * Keeps the current voice as one flat block of complete messages, framing bytes included, and the
 * bank as bare packed data. The constructor cuts the voice block into parts once, and dumping and
 * matching both rely on those cuts. Receive tries a message as voice request, bank request, bank
 * dump and voice part, in that order, and just logs what remains. Length and checksum are tested
 * before stored data is overwritten, so a refused message leaves it unchanged. Nothing here locks,
 * so calls that change the state must not overlap with others on the same object.
 */
#include "instrument/instrument.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

#include "genetics/initial_voice.h"
#include "genetics/voice.h"
#include "sysex/packed_voice.h"
#include "sysex/syx_file.h"

namespace {

constexpr std::uint8_t EndOfExclusive = 0xF7;
constexpr std::size_t HeaderLength = 6;       // F0 43 0n format count-high count-low
constexpr std::size_t IdentifierLength = 10;  // "LM  8073AE" and the like, in messages 1-3
constexpr std::size_t DeviceByte = 2;         // 2n in a request, 0n in a dump

// The device number n that a request was sent to (F0 43 2n ...).
std::uint8_t RequestedDevice(const VirtualInstrument::Message& request) {
    return request[DeviceByte] & 0x0F;
}

bool IsDumpRequest(const VirtualInstrument::Message& m) {
    static const std::uint8_t identifier[] = {'L', 'M', ' ', ' ', '8', '0', '7', '3', 'A', 'E'};
    // Four leading bytes, ten of identifier and the closing F7 make 15. The size test comes first
    // because the index tests after it rely on it.
    if (m.size() != 15 || m[0] != 0xF0 || m[1] != 0x43 || (m[2] & 0xF0) != 0x20 || m[3] != 0x7E ||
        m[14] != EndOfExclusive)
        return false;
    for (std::size_t i = 0; i < sizeof identifier; ++i)
        if (m[4 + i] != identifier[i])
            return false;
    return true;
}

bool IsBankRequest(const VirtualInstrument::Message& m) {
    return m.size() == BankRequestSize && m[0] == 0xF0 && m[1] == 0x43 && (m[2] & 0xF0) == 0x20 &&
           m[3] == 0x04 && m[4] == EndOfExclusive;
}

}  // namespace

VirtualInstrument::VirtualInstrument() {
    voice_ = InitialVoiceBlock();
    // The parts end at the bytes the gene table fixes to F7.
    std::size_t begin = 0;
    // Each part includes its closing F7: one found at index i ends a part of i + 1 - begin bytes,
    // and the next part starts at i + 1.
    for (std::size_t i = 0; i < voice_.size(); ++i) {
        if (voice_[i] == EndOfExclusive) {
            parts_.push_back({begin, i + 1 - begin});
            begin = i + 1;
        }
    }
    // Every internal voice starts as "INIT VOICE".
    bank_.resize(BankDataSize);
    // PackVoice writes through a bare pointer, so the bank needs its full size beforehand. Slot v
    // starts at v * 128, which puts the last slot, 31, at bytes 3968 to 4095.
    for (std::size_t v = 0; v < BankVoices; ++v)
        PackVoice(voice_.data(), bank_.data() + v * PackedVoiceSize);
}

VirtualInstrument::Message VirtualInstrument::BankDump(std::uint8_t device) const {
    // F0 43 0n 04 20 00, the 4096 bytes, checksum, F7; sized first (GCC 12 warns about
    // inserting behind a six-byte vector).
    Message dump(BankDumpSize);
    const std::uint8_t header[] = {0xF0, 0x43, 0x00, 0x04, 0x20, 0x00};
    std::copy(std::begin(header), std::end(header), dump.begin());
    dump[DeviceByte] = device & 0x0F;
    std::copy(bank_.begin(), bank_.end(), dump.begin() + 6);
    // The checksum range is inclusive at both ends, here 0 to 4095 of the bank data, and the
    // result goes to index 4102, just before the F7.
    dump[BankDumpSize - 2] =
        VoiceChecksum(bank_.data(), 0, static_cast<std::int16_t>(bank_.size() - 1));
    dump[BankDumpSize - 1] = EndOfExclusive;
    return dump;
}

bool VirtualInstrument::SetBank(const std::vector<std::vector<std::uint8_t>>& voices) {
    // All blocks are checked before the first is packed, even those past the 32nd, so a wrong
    // length cannot leave the bank half replaced. An empty list succeeds and changes nothing.
    for (const auto& block : voices)
        if (block.size() != voice_.size())
            return false;
    for (std::size_t v = 0; v < voices.size() && v < BankVoices; ++v)
        PackVoice(voices[v].data(), bank_.data() + v * PackedVoiceSize);
    return true;
}

std::vector<std::uint8_t> VirtualInstrument::BankVoice(std::size_t slot) const {
    std::vector<std::uint8_t> block(voice_.size());
    // The slot wraps round instead of reading past the bank: 32 gives slot 0, 33 gives slot 1.
    UnpackVoice(bank_.data() + (slot % BankVoices) * PackedVoiceSize, block.data());
    return block;
}

VirtualInstrument::Reaction VirtualInstrument::ReceiveBank(const Message& message,
                                                           const std::string& hex) {
    Reaction reaction;
    const std::string what = "bank dump (" + std::to_string(message.size()) + " bytes)";
    if (message.size() != BankDumpSize || message.back() != EndOfExclusive) {
        // Hex uses three characters a byte, so this shows the first 16 bytes; substr simply stops
        // early when the text is shorter.
        reaction.log = what + ", not 4104 bytes, ignored: " + hex.substr(0, 3 * 16) + "...";
        return reaction;
    }
    // In the whole message the data lies behind the six header bytes, so the range is 6 to 4101,
    // which still fits in 16 bits.
    const std::uint8_t expected =
        VoiceChecksum(message.data(), 6, static_cast<std::int16_t>(6 + BankDataSize - 1));
    if (message[BankDumpSize - 2] != expected) {
        reaction.log = what + ", wrong checksum, ignored";
        return reaction;
    }
    std::copy(message.begin() + 6, message.begin() + 6 + BankDataSize, bank_.begin());
    ++banksReceived_;
    reaction.log = what + ", checksum ok -> 32 voices, \"" +
                   std::string(GetVoiceName(BankVoice(0).data())) + "\" to \"" +
                   std::string(GetVoiceName(BankVoice(BankVoices - 1).data())) + "\"";
    return reaction;
}

std::vector<VirtualInstrument::Message> VirtualInstrument::VoiceDump(std::uint8_t device) const {
    std::vector<Message> dump;
    for (const Part& part : parts_) {
        // The bytes go out as stored, with the checksum already in the block; it is not computed
        // again here.
        dump.emplace_back(voice_.begin() + part.begin, voice_.begin() + part.begin + part.length);
        dump.back()[DeviceByte] = device & 0x0F;  // not covered by the checksum
    }
    return dump;
}

VirtualInstrument::Message VirtualInstrument::KeyRelease(std::uint8_t channel, std::uint8_t key) {
    return {static_cast<std::uint8_t>(0x90 | (channel & 0x0F)), key, 0};
}

bool VirtualInstrument::SetVoice(const std::vector<std::uint8_t>& block) {
    // Only the length is checked. The cuts in parts_ stay as they are, so a new block must have
    // its messages at the same positions.
    if (block.size() != voice_.size())
        return false;
    voice_ = block;
    return true;
}

std::string VirtualInstrument::VoiceName() const {
    return GetVoiceName(voice_.data());
}

std::string VirtualInstrument::Hex(const Message& message) {
    std::string text;
    // Room for a space, two hex digits and the terminating zero.
    char byte[4];
    for (std::size_t i = 0; i < message.size(); ++i) {
        std::snprintf(byte, sizeof byte, i ? " %02X" : "%02X", message[i]);
        text += byte;
    }
    return text;
}

int VirtualInstrument::MatchPart(const Message& m) const {
    for (std::size_t k = 0; k < parts_.size(); ++k) {
        const Part& part = parts_[k];
        // Besides matching the length, a message needs room for header, checksum and F7, since
        // Receive later takes size - 2 as the checksum's position.
        if (m.size() != part.length || m.size() < HeaderLength + 2)
            continue;
        const std::uint8_t* reference = voice_.data() + part.begin;
        // The stored voice itself serves as the pattern. Byte 2 may hold any device number, so 03
        // passes, but 23 is a request and fails.
        bool same = m[0] == reference[0] && m[1] == reference[1] && (m[2] & 0xF0) == 0 &&
                    m[3] == reference[3] && m[4] == reference[4] && m[5] == reference[5];
        // The parts with format 7E carry an identifier after the header.
        if (same && reference[3] == 0x7E)
            for (std::size_t i = HeaderLength; i < HeaderLength + IdentifierLength; ++i)
                same = same && m[i] == reference[i];
        if (same && m.back() == EndOfExclusive)
            return static_cast<int>(k);
    }
    return -1;
}

VirtualInstrument::Reaction VirtualInstrument::Receive(const Message& message) {
    Reaction reaction;
    std::string hex = Hex(message);
    if (IsDumpRequest(message)) {
        reaction.answer = VoiceDump(RequestedDevice(message));
        reaction.log = "dump request: " + hex + " -> sending voice \"" + VoiceName() + "\"";
        return reaction;
    }
    if (IsBankRequest(message)) {
        reaction.answer = {BankDump(RequestedDevice(message))};
        reaction.log = "bank request: " + hex + " -> sending 32 voices";
        return reaction;
    }
    // Tested ahead of the voice parts, so that a bank dump of the wrong size gets the shortened
    // log line and not the full hex text below.
    if (IsBankDumpHeader(message.data(), message.size()))
        return ReceiveBank(message, hex);
    int k = MatchPart(message);
    if (k < 0) {
        reaction.log = "message (" + std::to_string(message.size()) + " bytes): " + hex;
        return reaction;
    }
    const Part& part = parts_[static_cast<std::size_t>(k)];
    // The checksum covers what follows the header up to the checksum byte itself.
    std::size_t checksumAt = message.size() - 2;
    std::uint8_t expected =
        VoiceChecksum(message.data(), HeaderLength, static_cast<std::int16_t>(checksumAt - 1));
    std::string what = "voice message " + std::to_string(k + 1) + " of " +
                       std::to_string(parts_.size()) + " (" + std::to_string(message.size()) +
                       " bytes)";
    if (message[checksumAt] != expected) {
        reaction.log = what + ", wrong checksum, ignored: " + hex;
        return reaction;
    }
    // MatchPart accepted only a message of exactly this part's length, so the copy cannot run into
    // the next part.
    std::copy(message.begin(), message.end(), voice_.begin() + part.begin);
    voice_[part.begin + DeviceByte] = 0;  // the device byte of the stored voice
    reaction.log = what + ", checksum ok: " + hex;
    // The count goes up when the last part arrives, whether or not the earlier ones came before
    // it.
    if (static_cast<std::size_t>(k) + 1 == parts_.size()) {
        ++voicesReceived_;
        reaction.log += " -> voice \"" + VoiceName() + "\"";
    }
    return reaction;
}
