#pragma once
// System-exclusive (.syx) files and messages of the four-operator FM instrument: reading single
// voices and 32-voice banks from any file that holds them, and writing them.
//
// A voice is up to four bulk-dump messages (genetics/voice.h); n is the device number 0-15:
//   1  F0 43 0n 7E 00 1E "LM  8073AE" 20 data, checksum, F7     38 bytes
//   2  F0 43 0n 7E 00 14 "LM  8023AE" 10 data, checksum, F7     28 bytes
//   3  F0 43 0n 7E 00 21 "LM  8976AE" 23 data, checksum, F7     41 bytes
//   4  F0 43 0n 03 00 5D 93 data, checksum, F7                 101 bytes
// Instruments that lack messages 1-3 send fewer of them, always in this order and always ending
// with message 4, so a voice is a run of them that ends with message 4 (4; 3 4; 2 3 4;
// 1 2 3 4). A missing message's values are the instrument's init voice (below).
// A bank is one message of 4104 bytes:
//   F0 43 0n 04 20 00, 32 packed voices of 128 bytes (packed_voice.h), checksum, F7
// Checksums are minus the sum of the covered bytes, in 7 bits: the identifier and data of
// messages 1-3, the data of message 4 and of a bank. The device byte is never covered.
//
// Reading is lenient: any device number, any number of messages, other system-exclusive
// messages (other makers, requests, other formats) and bytes outside messages are skipped. It
// refuses a file, naming the first bad message and its offset, for: a message of ours with the
// wrong length, a bad checksum (unless accepted, see SyxReadOptions), a data byte with bit 7
// set, a message cut short (by the file's end or another status byte), voice messages not
// followed by message 4, out of their order or with one left out, and a file without any voice.
//
// Every voice read is made a valid voice block of ours: fixed bytes from the gene table, device
// byte 0, values clamped as ClampForInstrument says (packed_voice.h), checksums correct.
//
// Defaults of the messages a voice lacks (the instrument's init voice): message 3 — FIX 0,
// FIXRG 0, FINE 0, waveform W1, EG shift 0, reverb 0, FC pitch 0, FC amplitude 0; message 2 —
// aftertouch pitch 0, amplitude 0, pitch bias 50 (no bias), EG bias 0, FIXRM 0, level-scaling
// signs 0; message 1 — effect off, every effect value 0.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr std::size_t BankVoices = 32;
constexpr std::size_t BankDataSize = BankVoices * 128;      // 4096
constexpr std::size_t BankDumpSize = 6 + BankDataSize + 2;  // 4104
constexpr std::size_t BankRequestSize = 5;                  // F0 43 2n 04 F7

struct SyxReadOptions {
    bool acceptBadChecksums = false;  // load messages whose checksum is wrong all the same
};

struct SyxContents {
    std::vector<std::vector<std::uint8_t>> voices;  // 208-byte voice blocks, in file order
    std::size_t banks = 0;                          // bank dumps read (32 voices each)
    std::size_t singleVoices = 0;                   // voices read from voice messages
    std::size_t skippedMessages = 0;                // other system-exclusive messages
    std::size_t badChecksums = 0;                   // accepted despite their checksum
    std::size_t clampedValues = 0;                  // values clamped into range
};

// Reads every voice of `size` bytes at `data`. True with `contents` filled, or false with
// `error` saying why (the first bad message and its offset); never reads past the input.
bool ReadSyx(const std::uint8_t* data, std::size_t size, const SyxReadOptions& options,
             SyxContents& contents, std::string& error);

// The four-message dump of a voice block (208 bytes), values clamped for the instrument,
// device byte n = `device` (0-15) in each message, checksums correct.
std::vector<std::uint8_t> VoiceDumpOf(const std::uint8_t* block, std::uint8_t device = 0);

// The bank dump (4104 bytes) of up to 32 voice blocks; slots without a voice get the minimum
// voice (every gene at its smallest value). Values clamped for the instrument.
std::vector<std::uint8_t> BankDumpOf(const std::vector<const std::uint8_t*>& blocks,
                                     std::uint8_t device = 0);

// The bank request F0 43 2n 04 F7.
std::vector<std::uint8_t> BankRequest(std::uint8_t device);

// True when `message` (F0 to F7) is a bank dump's header: F0 43 0n 04 20 00, any n.
bool IsBankDumpHeader(const std::uint8_t* message, std::size_t size);
