/*
 * Turns the bytes of a .syx file into 208-byte voice blocks, and builds voice dumps, bank dumps
 * and a bank request for the way back. When reading, Reader cuts the data at F0, Classify decides
 * what each message is, and the framing, length, byte count and checksum are checked before
 * anything is stored in SyxContents. A voice may come as up to four messages, so Reader carries a
 * half-built voice from one message to the next; a bank is unpacked in one step. Voices are
 * clamped in both directions, and in a voice block the checksums must be computed after clamping,
 * which zeroes them.
 */
#include "sysex/syx_file.h"

#include <array>
#include <cstring>

#include "genetics/chromosome.h"
#include "genetics/voice.h"
#include "sysex/packed_voice.h"

namespace {

constexpr std::uint8_t Start = 0xF0;
constexpr std::uint8_t End = 0xF7;
constexpr std::uint8_t Maker = 0x43;
constexpr std::uint8_t BankFormat = 0x04;
constexpr std::uint8_t AftertouchPitchBias = 56;
constexpr std::uint8_t NoPitchBias = 50;

// The four voice messages: where each lies in the voice block and how it is framed.
struct VoiceMessage {
    std::size_t begin;         // first position in the voice block
    std::size_t length;        // F0 to F7
    std::uint8_t format;       // byte 3
    const char* identifier;    // ten characters after the count, or nullptr
    std::size_t checksumFrom;  // first covered byte, counted from the message's start
};
// The messages lie back to back and fill the block exactly: 0+38=38, 38+28=66, 66+41=107,
// 107+101=208. A received message can therefore be copied whole to its begin position. The order
// must match Voice1 to Voice4 in Kind.
constexpr std::array<VoiceMessage, 4> VoiceMessages{{
    {0, 38, 0x7E, "LM  8073AE", 6},
    {38, 28, 0x7E, "LM  8023AE", 6},
    {66, 41, 0x7E, "LM  8976AE", 6},
    {107, 101, 0x03, nullptr, 6},
}};
constexpr std::size_t IdentifierLength = 10;
constexpr std::size_t HeaderLength = 6;  // F0 43 0n format count-high count-low

// Device bytes of the four messages in the voice block.
constexpr std::array<std::size_t, 4> DeviceBytes{2, 40, 68, 109};

// Voice1 to Voice4 must stay adjacent and in this order: VoicePart and Classify convert between
// them and table indexes by arithmetic.
enum class Kind { Other, Voice1, Voice2, Voice3, Voice4, Bank };

// Meaningful for the four voice kinds only; Other would give -1 and Bank 4, both outside
// VoiceMessages.
int VoicePart(Kind kind) {
    return static_cast<int>(kind) - static_cast<int>(Kind::Voice1);  // 0-3
}

std::string Name(Kind kind) {
    if (kind == Kind::Bank)
        return "bank dump";
    return "voice message " + std::to_string(VoicePart(kind) + 1);
}

// What a message is, judged from its first `available` bytes (a message cut short shows only
// its beginning). Our messages: maker 43, a bulk dump (high nibble of byte 2 is 0), and format
// 03, 04, or 7E with one of our identifiers.
Kind Classify(const std::uint8_t* m, std::size_t available) {
    if (available < 2 || m[1] != Maker)
        return Kind::Other;
    // Too short to show the format byte. F0 43, or F0 43 0n, could still be one of ours, so it is
    // given a voice kind and the reader reports it as damaged instead of skipping it.
    if (available < 4)
        return (available < 3 || (m[2] & 0xF0) == 0) ? Kind::Voice4 : Kind::Other;
    if ((m[2] & 0xF0) != 0)
        return Kind::Other;
    if (m[3] == VoiceMessages[3].format)
        return Kind::Voice4;
    if (m[3] == BankFormat)
        return Kind::Bank;
    if (m[3] != 0x7E)
        return Kind::Other;
    for (std::size_t k = 0; k < 3; ++k) {
        // Only the identifier characters that are present are compared. The three identifiers
        // share their first five characters, so a message cut within them matches the first entry
        // and is reported as voice message 1; with none present, memcmp compares zero bytes and
        // matches too.
        const std::size_t shown =
            available > HeaderLength ? std::min(available - HeaderLength, IdentifierLength) : 0;
        if (std::memcmp(m + HeaderLength, VoiceMessages[k].identifier, shown) == 0)
            return static_cast<Kind>(static_cast<int>(Kind::Voice1) + static_cast<int>(k));
    }
    return Kind::Other;
}

// The negated sum of the bytes, modulo 128, so that the covered bytes plus the checksum end in
// seven zero bits. For 7F 02 the sum runs 00, 81, 7F and the result is 7F; 7F+02+7F = 100 hex.
// Wrapping at 256 does no harm because 128 divides 256.
std::uint8_t Checksum(const std::uint8_t* bytes, std::size_t count) {
    std::uint8_t sum = 0;
    for (std::size_t i = 0; i < count; ++i)
        sum = static_cast<std::uint8_t>(sum - bytes[i]);
    return sum & 0x7F;
}

std::string Hex(std::uint8_t byte) {
    const char* digits = "0123456789ABCDEF";
    return {digits[byte >> 4], digits[byte & 15]};
}

// The block that a voice's missing messages leave: the minimum voice with the init voice's
// values for messages 1-3 (all 0 there, but for the aftertouch pitch bias).
std::vector<std::uint8_t> DefaultVoice() {
    OChromosome minimum;
    std::vector<std::uint8_t> block = minimum.data;
    // Stays in force only for a voice that starts at message 3 or 4; message 2 covers positions 38
    // to 65 and overwrites it.
    block[AftertouchPitchBias] = NoPitchBias;
    return block;
}

// Reads one file in one pass. The data, options and contents are held by pointer or reference and
// must outlive the reader; the counters in contents are added to, so they must start at zero.
class Reader {
public:
    Reader(const std::uint8_t* data, std::size_t size, const SyxReadOptions& options,
           SyxContents& contents)
        : data(data), size(size), options(options), contents(contents) {}

    bool Run(std::string& error) {
        std::size_t at = 0;
        while (at < size) {
            if (data[at] != Start) {
                ++at;  // a stray byte between messages
                continue;
            }
            // Stops at the first byte with bit 7 set, or at the end of the data. Everything before
            // it is payload, so Classify gets exactly the bytes known to belong to this message.
            std::size_t end = at + 1;
            while (end < size && data[end] < 0x80)
                ++end;
            const Kind kind = Classify(data + at, end - at);
            if (end == size || data[end] != End) {
                if (kind == Kind::Other) {
                    ++contents.skippedMessages;  // a foreign message, or junk: skipped
                    // Resumes at the interrupting byte, not after it: if it is F0, it starts the
                    // next message. Since end is at least at + 1, the loop still advances.
                    at = end;
                    continue;
                }
                if (end == size)
                    return Fail(kind, at, "is cut short by the end of the file", error);
                if (data[end] == Start)
                    return Fail(kind, at,
                                "is cut short by a new message at offset " + std::to_string(end),
                                error);
                return Fail(kind, at,
                            "holds the byte " + Hex(data[end]) + " at offset " +
                                std::to_string(end) + ", which has bit 7 set",
                            error);
            }
            if (!Message(kind, at, end + 1 - at, error))
                return false;
            at = end + 1;
        }
        // Only message 4 completes a voice, so a run still open here has lost its end.
        if (pendingParts != 0)
            return Fail(pendingKind, pendingAt, "is not followed by voice message 4", error);
        if (contents.voices.empty()) {
            error = "The file holds no voice and no bank of the instrument";
            if (contents.skippedMessages != 0)
                error += " (" + std::to_string(contents.skippedMessages) +
                         " other system-exclusive messages)";
            error += ".";
            return false;
        }
        return true;
    }

private:
    bool Fail(Kind kind, std::size_t at, const std::string& why, std::string& error) {
        error = "The " + Name(kind) + " at offset " + std::to_string(at) + " " + why + ".";
        return false;
    }

    bool CheckChecksum(Kind kind, std::size_t at, const std::uint8_t* covered, std::size_t count,
                       std::uint8_t stored, std::string& error) {
        const std::uint8_t expected = Checksum(covered, count);
        if (stored == expected)
            return true;
        // The bad checksum is only counted. It does not survive in the voice, because the
        // checksums are computed afresh once the block is complete.
        if (options.acceptBadChecksums) {
            ++contents.badChecksums;
            return true;
        }
        return Fail(kind, at,
                    "has a bad checksum (" + Hex(stored) + ", should be " + Hex(expected) + ")",
                    error);
    }

    bool Message(Kind kind, std::size_t at, std::size_t length, std::string& error) {
        const std::uint8_t* m = data + at;
        // Returns before the pending voice is looked at, so a foreign message between two voice
        // messages does not break the run.
        if (kind == Kind::Other) {
            ++contents.skippedMessages;
            return true;
        }
        if (kind == Kind::Bank)
            return Bank(at, length, error);
        const VoiceMessage& part = VoiceMessages[static_cast<std::size_t>(VoicePart(kind))];
        // Must come before the reads of m[4] and m[5]: a complete message such as F0 43 F7 is
        // classified as voice message 4 but has only three bytes.
        if (length != part.length)
            return Fail(kind, at,
                        "is " + std::to_string(length) + " bytes long, not " +
                            std::to_string(part.length),
                        error);
        // The count is sent as two 7-bit halves, high first. For message 4 it is 101 - 6 - 2 = 93,
        // sent as 00 5D.
        const std::size_t count = part.length - HeaderLength - 2;  // the covered bytes
        if (m[4] != count >> 7 || m[5] != (count & 0x7F))
            return Fail(kind, at,
                        "has the byte count " + Hex(m[4]) + " " + Hex(m[5]) + ", not " +
                            Hex(static_cast<std::uint8_t>(count >> 7)) + " " +
                            Hex(static_cast<std::uint8_t>(count & 0x7F)),
                        error);
        if (!CheckChecksum(kind, at, m + part.checksumFrom, count, m[length - 2], error))
            return false;

        const int k = VoicePart(kind);
        // Message numbers must rise within a run, so 2 then 2, or 3 then 1, means the first voice
        // never got its message 4. A run may start at any message: 3, 4 or a lone 4 is a whole
        // voice.
        if (pendingParts != 0 && k <= lastPart)
            return Fail(pendingKind, pendingAt,
                        "is not followed by voice message 4 (the " + Name(kind) + " at offset " +
                            std::to_string(at) + " comes first)",
                        error);
        // Messages 1-3 come as a run that ends with message 4: one left out in the middle
        // (1 then 4, say) is a damaged voice, not one of an instrument that lacks it.
        if (pendingParts != 0 && k != lastPart + 1)
            return Fail(pendingKind, pendingAt,
                        "is not followed by voice message " + std::to_string(lastPart + 2) +
                            " (the " + Name(kind) + " at offset " + std::to_string(at) +
                            " comes next)",
                        error);
        // The first message of a run sets up the defaults for the messages that may have been left
        // out before it, and is the one that later errors point to.
        if (pendingParts == 0) {
            voice = DefaultVoice();
            pendingKind = kind;
            pendingAt = at;
        }
        std::memcpy(voice.data() + part.begin, m, length);
        ++pendingParts;
        lastPart = k;
        if (k == 3) {
            // Waits for the complete block. Clamping also puts the gene table's values back into
            // the fixed bytes, so the sender's device number is not kept.
            contents.clampedValues += ClampForInstrument(voice.data());
            FixVoiceChecksums(voice.data());
            contents.voices.push_back(voice);
            ++contents.singleVoices;
            // Ends the run. lastPart keeps its old value, which is harmless because it is read
            // only while pendingParts is not 0.
            pendingParts = 0;
        }
        return true;
    }

    bool Bank(std::size_t at, std::size_t length, std::string& error) {
        const std::uint8_t* m = data + at;
        if (pendingParts != 0)
            return Fail(pendingKind, pendingAt,
                        "is not followed by voice message 4 (a bank dump at offset " +
                            std::to_string(at) + " comes first)",
                        error);
        if (length != BankDumpSize)
            return Fail(Kind::Bank, at,
                        "is " + std::to_string(length) + " bytes long, not " +
                            std::to_string(BankDumpSize),
                        error);
        // 20 00 in 7-bit halves is 32 * 128 = 4096, the 32 packed voices of 128 bytes each.
        if (m[4] != 0x20 || m[5] != 0x00)
            return Fail(Kind::Bank, at,
                        "has the byte count " + Hex(m[4]) + " " + Hex(m[5]) + ", not 20 00", error);
        if (!CheckChecksum(Kind::Bank, at, m + HeaderLength, BankDataSize, m[length - 2], error))
            return false;
        for (std::size_t v = 0; v < BankVoices; ++v) {
            std::vector<std::uint8_t> block(VoiceLength());
            // UnpackVoice already clamps and computes the checksums, so the block is ready to
            // store.
            contents.clampedValues +=
                UnpackVoice(m + HeaderLength + v * PackedVoiceSize, block.data());
            contents.voices.push_back(std::move(block));
        }
        ++contents.banks;
        return true;
    }

    const std::uint8_t* data;
    std::size_t size;
    const SyxReadOptions& options;
    SyxContents& contents;

    std::vector<std::uint8_t> voice;  // the voice being put together from its messages
    int pendingParts = 0;             // its messages so far
    int lastPart = -1;                // the last of them, 0-3
    Kind pendingKind = Kind::Other;   // its first message
    std::size_t pendingAt = 0;        // and where that began
};

}  // namespace

// All or nothing: after a failure contents is empty, even if good voices came before the error. On
// success error is left untouched, so a caller that tests it must pass it in empty.
bool ReadSyx(const std::uint8_t* data, std::size_t size, const SyxReadOptions& options,
             SyxContents& contents, std::string& error) {
    contents = SyxContents{};
    Reader reader(data, size, options, contents);
    if (!reader.Run(error)) {
        contents = SyxContents{};
        return false;
    }
    return true;
}

// The block already has the layout of the four messages, so the dump is a corrected copy of it and
// the caller's block stays unchanged.
std::vector<std::uint8_t> VoiceDumpOf(const std::uint8_t* block, std::uint8_t device) {
    std::vector<std::uint8_t> dump(block, block + VoiceLength());
    ClampForInstrument(dump.data());
    FixVoiceChecksums(dump.data());  // the device byte is not covered
    // Has to follow the clamping, which resets these fixed bytes. The mask keeps the high nibble
    // 0, which marks a bulk dump; device 0x13 is sent as 3.
    for (std::size_t at : DeviceBytes)
        dump[at] = device & 0x0F;
    return dump;
}

// Always fills every slot: missing or null entries become the minimum voice, and entries beyond
// BankVoices are ignored. PackVoice clamps a copy, so the blocks are not changed.
std::vector<std::uint8_t> BankDumpOf(const std::vector<const std::uint8_t*>& blocks,
                                     std::uint8_t device) {
    std::vector<std::uint8_t> dump(BankDumpSize, 0);
    dump[0] = Start;
    dump[1] = Maker;
    dump[2] = device & 0x0F;
    dump[3] = BankFormat;
    dump[4] = 0x20;
    dump[5] = 0x00;
    static const OChromosome empty;
    for (std::size_t v = 0; v < BankVoices; ++v) {
        const std::uint8_t* block =
            v < blocks.size() && blocks[v] != nullptr ? blocks[v] : empty.data.data();
        PackVoice(block, dump.data() + HeaderLength + v * PackedVoiceSize);
    }
    // Covers the packed data only, so it can be computed only after every slot is filled.
    dump[BankDumpSize - 2] = Checksum(dump.data() + HeaderLength, BankDataSize);
    dump[BankDumpSize - 1] = End;
    return dump;
}

// The high nibble 2 in the third byte makes this a request; for device 0 it is F0 43 20 04 F7.
// Classify takes it as a foreign message, so one found in a file is skipped.
std::vector<std::uint8_t> BankRequest(std::uint8_t device) {
    return {Start, Maker, static_cast<std::uint8_t>(0x20 | (device & 0x0F)), BankFormat, End};
}

// Needs only the first six bytes, and the size test comes first so that a shorter message is never
// read past its end. The total length and the checksum are not looked at; ReadSyx checks those.
bool IsBankDumpHeader(const std::uint8_t* message, std::size_t size) {
    return size >= HeaderLength && message[0] == Start && message[1] == Maker &&
           (message[2] & 0xF0) == 0 && message[3] == BankFormat && message[4] == 0x20 &&
           message[5] == 0x00;
}
