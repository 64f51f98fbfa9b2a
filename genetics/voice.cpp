/*
 * Computes checksums, reads and writes the name field, and checks a voice block against its fixed
 * layout. Two constant tables hold that layout: ChecksumSpans drives FixVoiceChecksums and
 * Messages drives CheckVoiceBlock, so a change of the layout has to be made in both.
 * CheckVoiceBlock stops at the first bad byte and returns a record, which DescribeVoiceFault turns
 * into text. The only state kept between calls is the name buffer of GetVoiceName.
 */
#include "genetics/voice.h"

#include <cstdio>

#include "genetics/voice_name.h"

namespace {

constexpr std::uint16_t VoiceBytes = 208;
constexpr std::uint16_t VoiceMessages = 4;

// Where each message's checksum byte lies and which positions it covers.
struct ChecksumSpan {
    std::int16_t first, last, at;
};
// Each span starts after the byte count and ends just before its checksum. Its size equals that
// count: 6-35 is 30 bytes, or 0x1E, in message 1. Messages 1-3 therefore sum their identifier as
// well.
constexpr ChecksumSpan ChecksumSpans[VoiceMessages] = {
    {6, 35, 36},
    {44, 63, 64},
    {72, 104, 105},
    {113, 205, 206},
};

// Each message's place in the block and its fixed header: F0 43, the device byte, the format,
// the byte count (two 7-bit bytes), then for messages 1-3 the ten-character identifier.
struct MessageLayout {
    std::uint16_t start;
    std::uint16_t length;
    std::uint8_t format;
    std::uint8_t countHigh, countLow;
    const char* identifier;  // nullptr: none
};
// The messages follow each other without a gap, so each start is the previous start plus length,
// and 107 + 101 = 208. A length is the byte count plus eight: six header bytes, the checksum and
// F7, as in 30 + 8 = 38.
constexpr MessageLayout Messages[VoiceMessages] = {
    {0, 38, 0x7E, 0x00, 0x1E, "LM  8073AE"},
    {38, 28, 0x7E, 0x00, 0x14, "LM  8023AE"},
    {66, 41, 0x7E, 0x00, 0x21, "LM  8976AE"},
    {107, 101, 0x03, 0x00, 0x5D, nullptr},
};
constexpr std::uint8_t StartOfExclusive = 0xF0;
constexpr std::uint8_t EndOfExclusive = 0xF7;
constexpr std::uint8_t Manufacturer = 0x43;
constexpr std::uint16_t IdentifierStart = 6;
constexpr std::uint16_t IdentifierLength = 10;

// The eleventh byte is never written after this, so the text is terminated even when the field
// holds no NUL.
char NameBuffer[VoiceNameLength + 1] = "          ";  // shared by every GetVoiceName

}  // namespace

std::uint16_t VoiceLength() {
    return VoiceBytes;
}
std::uint16_t VoiceMessageCount() {
    return VoiceMessages;
}

std::uint8_t VoiceChecksum(const std::uint8_t* data, std::int16_t first, std::int16_t last) {
    std::uint8_t sum = 0;
    // The sum wraps at 256, which is a multiple of 128, so the low seven bits stay right. For 1,
    // 2, 3 it runs 255, 253, 250, and 250 & 0x7F is 0x7A.
    for (std::int16_t i = first; i <= last; ++i)
        sum = static_cast<std::uint8_t>(sum - data[i]);
    return sum & 0x7F;
}

// No span covers a checksum byte, so the order of the four does not matter and a second run
// changes nothing. A later change to a covered byte, the name included, makes this necessary
// again.
void FixVoiceChecksums(std::uint8_t* data) {
    for (const ChecksumSpan& span : ChecksumSpans)
        data[span.at] = VoiceChecksum(data, span.first, span.last);
}

const char* GetVoiceName(const std::uint8_t* data) {
    for (std::uint16_t i = 0; i < VoiceNameLength; ++i)
        NameBuffer[i] = static_cast<char>(data[VoiceNameStart + i]);
    return NameBuffer;
}

void PutVoiceName(std::uint8_t* data, const char* name) {
    std::uint16_t i = 0;
    // The length is tested first, so a name of ten or more characters is never read past its
    // tenth. The index carries on into the padding loop.
    for (; i < VoiceNameLength && name[i] != '\0'; ++i) {
        const auto c = static_cast<std::uint8_t>(name[i]);
        data[VoiceNameStart + i] = IsPrintableNameByte(c) ? c : '?';
    }
    for (; i < VoiceNameLength; ++i)
        data[VoiceNameStart + i] = ' ';
}

VoiceBlockCheck CheckVoiceBlock(const std::uint8_t* data, std::size_t length) {
    VoiceBlockCheck check;
    // This must come before the loop, which reads all 208 positions without a further bounds test.
    if (data == nullptr || length != VoiceBytes) {
        check.fault = VoiceFault::Length;
        return check;
    }
    for (std::uint16_t m = 0; m < VoiceMessages; ++m) {
        const MessageLayout& layout = Messages[m];
        for (std::uint16_t offset = 0; offset < layout.length; ++offset) {
            const auto position = static_cast<std::uint16_t>(layout.start + offset);
            const std::uint8_t byte = data[position];
            VoiceFault fault = VoiceFault::None;
            std::uint8_t expected = 0;
            // Records a fault only if the byte differs from its one permitted value, and keeps
            // that value for the report.
            auto fixed = [&](VoiceFault kind, std::uint8_t value) {
                if (byte != value) {
                    fault = kind;
                    expected = value;
                }
            };
            // The order of these tests matters. F0 and F7 are above 0x7F themselves, so both ends
            // are handled before the data-byte test. That test precedes the header ones, so 0xFF
            // in a header is NotData, not Header.
            if (offset == 0) {
                fixed(VoiceFault::Start, StartOfExclusive);
            } else if (offset + 1 == layout.length) {
                fixed(VoiceFault::End, EndOfExclusive);
            } else if (byte >= 0x80) {
                fault = VoiceFault::NotData;
            } else if (offset == 1) {
                fixed(VoiceFault::Header, Manufacturer);
            } else if (offset == 2) {
                if (byte > 0x0F)
                    fault = VoiceFault::Device;
            } else if (offset == 3) {
                fixed(VoiceFault::Header, layout.format);
            } else if (offset == 4) {
                fixed(VoiceFault::Header, layout.countHigh);
            } else if (offset == 5) {
                fixed(VoiceFault::Header, layout.countLow);
            } else if (layout.identifier != nullptr && offset >= IdentifierStart &&
                       offset < IdentifierStart + IdentifierLength) {
                // Position 50 is offset 12 of message 2, so it is compared with character 6 of the
                // identifier, the '2'. Bytes past the header have no fixed value here and only
                // need to be below 0x80.
                fixed(VoiceFault::Header,
                      static_cast<std::uint8_t>(layout.identifier[offset - IdentifierStart]));
            }
            if (fault != VoiceFault::None) {
                check.fault = fault;
                // Messages count from 1 in reports, which leaves 0 for a block without a fault.
                check.message = static_cast<std::uint16_t>(m + 1);
                check.offset = offset;
                check.position = position;
                check.found = byte;
                check.expected = expected;
                return check;
            }
        }
    }
    return check;
}

std::string DescribeVoiceFault(const VoiceBlockCheck& check) {
    // Starts empty and stays so for None, which gives a well-formed block an empty description.
    char text[120] = "";
    // Widened to unsigned, the type that the formats %u and %02X expect.
    const unsigned message = check.message, offset = check.offset;
    const unsigned found = check.found, expected = check.expected;
    switch (check.fault) {
    case VoiceFault::None:
        break;
    case VoiceFault::Length:
        std::snprintf(text, sizeof text, "the voice block is not %u bytes long", VoiceBytes);
        break;
    case VoiceFault::Start:
        std::snprintf(text, sizeof text, "message %u does not start with F0 (0x%02X found)",
                      message, found);
        break;
    case VoiceFault::Header:
        std::snprintf(text, sizeof text, "message %u, byte %u: 0x%02X where its header has 0x%02X",
                      message, offset, found, expected);
        break;
    case VoiceFault::Device:
        std::snprintf(text, sizeof text, "message %u, byte %u: device byte 0x%02X is not 0x00-0x0F",
                      message, offset, found);
        break;
    case VoiceFault::End:
        std::snprintf(text, sizeof text,
                      "message %u does not end with F7 at byte %u (0x%02X found)", message, offset,
                      found);
        break;
    case VoiceFault::NotData:
        std::snprintf(text, sizeof text,
                      "message %u, byte %u: 0x%02X is not a data byte (below 0x80)", message,
                      offset, found);
        break;
    }
    return text;
}
