#pragma once
// Exchanging voices with the instrument: fetching one voice block with the bulk-dump request,
// and sending an individual's voice block as its four system-exclusive messages.

#include <cstdint>

#include "genetics/chromosome.h"
#include "midi/midi_in.h"
#include "midi/midi_out.h"

constexpr std::size_t DumpRequestLength = 15;  // F0 43 2n 7E "LM  8073AE" F7

// The instrument's system-exclusive device number, 1-16 as the instrument shows it (n = the
// number - 1 in byte 2 of every message sent); process-wide, from the settings' Midi section.
constexpr std::int16_t DefaultDeviceNumber = 1;
void SetDeviceNumber(std::int16_t number);  // a number outside 1-16 is taken as 1
std::int16_t DeviceNumber();
std::uint8_t DeviceNibble();  // DeviceNumber() - 1, 0-15

// The process-wide dump request, its device byte rewritten (0x20 | n) on every call.
const std::uint8_t* DumpRequest();

// Empties the input ring, sends the dump request and reads four system-exclusive messages
// into `block` (VoiceLength() bytes, the caller's). True only when the four messages arrived,
// each within 10000 ms per byte, are exactly 38, 28, 41 and 101 bytes long and make a
// well-formed voice block (CheckVoiceBlock); `fault`, when given, gets that check once all
// four arrived. Never writes past the block; an over-long answer is still read to its fourth
// 0xF7 (or until a byte times out), so that it does not stay behind in the ring.
bool ReceiveVoice(OMidiIn& midiIn, OMidiOut& midiOut, std::uint8_t* block,
                  VoiceBlockCheck* fault = nullptr);

// Sends the individual's voice unless it is dead and not sendable: fixes its four checksums in
// place, then sends the messages one after another, each done before the next, with the
// device number in byte 2 of each (the individual's own block keeps what it holds there). A
// block that is not four well-formed dumps is not sent at all, so no byte of 0x80 or above ever
// goes out between F0 and F7; the result is then the check that refused it (Ok() in every other
// case).
VoiceBlockCheck SendVoice(OMidiOut& midiOut, OChromosome& individual);
