#pragma once
// Exchanging the instrument's 32 internal voices as one bank: sending a bank dump (4104 bytes,
// one message) and fetching the instrument's bank with the bank request. Both carry the
// device number (voice_exchange.h); answers of any device number are taken.
//
// Times are milliseconds on the tick counter (platform/ticks.h).

#include <cstdint>
#include <string>
#include <vector>

#include "midi/midi_in.h"
#include "midi/midi_out.h"

constexpr std::uint32_t BankSettleTime = 800;      // ms after a bank before anything else
constexpr std::uint32_t BankReplyTimeout = 2000;   // ms for the answer's first and each next byte
constexpr std::uint32_t BankReceiveLimit = 15000;  // ms for the whole answer

// Sends `dump` (a bank dump, F0 to F7) as one long message and then waits the settle time, so
// that the instrument has stored the bank before the next message. False with `why` when the
// output port is closed or the message was not done.
bool SendBank(OMidiOut& midiOut, const std::vector<std::uint8_t>& dump, std::string& why);

// Empties the input ring, sends the bank request and reads the answer: the first bank dump to
// arrive (F0 43 0n 04 20 00 ... F7, 4104 bytes), skipping other messages. True with the
// answer in `dump`; false with `why` when no byte came within BankReplyTimeout, the answer
// stopped, was not 4104 bytes, or took longer than BankReceiveLimit. The answer's contents
// (checksum) are the caller's to check.
bool ReceiveBank(OMidiIn& midiIn, OMidiOut& midiOut, std::vector<std::uint8_t>& dump,
                 std::string& why);
