#include "voice.h"

namespace {

constexpr std::uint16_t VoiceBytes = 208;
constexpr std::uint16_t VoiceMessages = 4;

// Where each message's checksum byte lies and which positions it covers.
struct ChecksumSpan {
    std::int16_t first, last, at;
};
constexpr ChecksumSpan ChecksumSpans[VoiceMessages] = {
    {6, 35, 36},
    {44, 63, 64},
    {72, 104, 105},
    {113, 205, 206},
};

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
    for (std::int16_t i = first; i <= last; ++i)
        sum = static_cast<std::uint8_t>(sum - data[i]);
    return sum & 0x7F;
}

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
    for (; i < VoiceNameLength && name[i] != '\0'; ++i)
        data[VoiceNameStart + i] = static_cast<std::uint8_t>(name[i]);
    for (; i < VoiceNameLength; ++i)
        data[VoiceNameStart + i] = ' ';
}
