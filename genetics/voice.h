#pragma once
// The voice block: one complete voice of the four-operator FM instrument, exactly as the
// instrument sends and accepts it — four system-exclusive bulk-dump messages, 208 bytes.
//
//   message  positions  header (hex)        identifier        data     checksum  end
//   1        0-37       F0 43 00 7E 00 1E   "LM  8073AE" 6-15  16-35    36        37 = F7
//   2        38-65      F0 43 00 7E 00 14   "LM  8023AE" 44-53 54-63    64        65 = F7
//   3        66-106     F0 43 00 7E 00 21   "LM  8976AE" 72-81 82-104   105       106 = F7
//   4        107-207    F0 43 00 03 00 5D   none               113-205  206       207 = F7
//
//   byte 2 of a message is the device byte (0), byte 3 the format (7E, or 03 for message 4),
//   bytes 4-5 the number of bytes the checksum covers (30, 20, 33, 93).
//   190-199     the voice name, ten characters padded with spaces
//   113-164     four operator blocks of 13 bytes, slots in the order 4, 2, 3, 1
//   82-101      four operator blocks of 5 bytes, slots in the order 4, 2, 3, 1
//
// Every byte of the block is described by one record of the gene table (gene_table.cpp),
// which drives all of breeding; nothing else in the program knows this layout.

#include <cstddef>
#include <cstdint>
#include <string>

// One gene: a byte of the voice block and what breeding may do with it.
struct GeneRecord {
    std::uint16_t byteIndex;       // position in the voice block 0-207; EndOfTable ends the table
    std::uint16_t group;           // parameter group 1-6, 0 for an ungrouped gene
    std::uint16_t member;          // operator slot 1-4 of a grouped gene, 0 otherwise
    std::uint16_t crossoverPoint;  // non-zero: crossover draws its parent anew from here on
    std::uint16_t minValue;        // smallest value
    std::uint16_t maxValue;        // largest value; equal to minValue for a fixed byte

    static constexpr std::uint16_t EndOfTable = 0xFFFF;
};

constexpr std::uint16_t VoiceNameStart = 190;  // first position of the name field
constexpr std::uint16_t VoiceNameLength = 10;  // characters in the name field

std::uint16_t VoiceLength();        // 208
std::uint16_t VoiceMessageCount();  // 4 system-exclusive messages make one voice

// The 208 gene records in breeding order, then the terminator (byteIndex == EndOfTable).
const GeneRecord* GeneTable();

// Checksum byte over positions first..last inclusive: minus the sum of the bytes, in 7 bits.
// Nothing is summed when first > last (the result is then 0).
std::uint8_t VoiceChecksum(const std::uint8_t* data, std::int16_t first, std::int16_t last);

// Recomputes the four checksum bytes (positions 36, 64, 105, 206) in place.
void FixVoiceChecksums(std::uint8_t* data);

// Copies the name field into the process-wide name buffer (10 characters and a NUL) and
// returns it. Trailing spaces stay; a NUL in the field ends the text there. The buffer is
// overwritten by the next call.
const char* GetVoiceName(const std::uint8_t* data);

// Writes the first ten characters of name into the name field, padding with spaces. A byte
// outside printable ASCII (0x20-0x7E, voice_name.h) goes in as '?': the field never holds a
// byte that would damage the voice. OChromosome::SetName hands over the printable form.
void PutVoiceName(std::uint8_t* data, const char* name);

// What is wrong with a voice block that is not four well-formed dumps, by the first bad byte.
enum class VoiceFault {
    None,     // well-formed
    Length,   // the block is not VoiceLength() bytes long
    Start,    // a message does not start with F0
    Header,   // a fixed header byte (manufacturer, format, byte count, identifier) differs
    Device,   // the device byte is not 0x00-0x0F
    End,      // a message does not end with F7 at its last position
    NotData,  // a byte between F0 and F7 is 0x80 or above
};

struct VoiceBlockCheck {
    VoiceFault fault = VoiceFault::None;
    std::uint16_t message = 0;   // 1-4: the message of the first bad byte; 0 when well-formed
    std::uint16_t offset = 0;    // the bad byte's position inside its message
    std::uint16_t position = 0;  // and inside the block
    std::uint8_t found = 0;      // the byte there
    std::uint8_t expected = 0;   // what a fixed byte should be (Start, Header, End)

    bool Ok() const { return fault == VoiceFault::None; }
};

// Whether the block is exactly the four messages of the table above, fit to go to the
// instrument as they stand: each message's fixed header bytes and byte count, F7 at its end
// and nowhere else, every byte in between below 0x80. The checksums are not compared: sending
// makes them anew. Reports the first bad byte in block order.
VoiceBlockCheck CheckVoiceBlock(const std::uint8_t* data, std::size_t length);

// The check's finding in a few words for a message box, for example
// "message 2, byte 10: 0xFF is not a data byte (below 0x80)"; empty for a well-formed block.
std::string DescribeVoiceFault(const VoiceBlockCheck& check);
