#pragma once
// The instrument's initial voice, "INIT VOICE": the voice a virtual instrument of ours (the
// built-in synthesizer, mutara-instrument) holds at start, as its current voice and in each of
// its 32 internal voices. A plain tone: operator 1, the one carrier of algorithm 1, plays a sine
// at full level on the key's pitch; operators 2-4 have the same envelope and ratio at output
// level 0, so they modulate nothing until bred or edited.
//
//   parameter                 position (P: message 4's      value  meaning
//                             operator block, Q: message 3's)
//   algorithm                 165                           0      1: 4->3->2->1, op1 the carrier
//   feedback                  166                           0      off
//   output level, op1         162 (P+10 of slot 1)          99     full level
//   output level, ops 2-4     123, 136, 149                 0      silent
//   attack rate               P+0, every operator           31     fastest
//   decay 1 rate              P+1                           31     (no decay: D1L is 0 dB)
//   decay 2 rate              P+2                           0      hold while the key is down
//   release rate              P+3                           7      moderate (1-15)
//   decay 1 level             P+4                           15     0 dB: sustain full
//   coarse frequency          P+11                          4      ratio 1.00
//   detune                    P+12                          3      centre
//   waveform                  Q+3                           0      W1, sine
//   LFO speed, wave           167, 172                      35, 2  triangle; depths 0: no LFO
//   pitch-modulation sens.    173                           6      for the mod wheel's vibrato
//   transpose                 175                           24     none (C3)
//   pitch-bend range          177                           4      semitones
//   sustain foot switch       181                           1      the pedal holds notes
//   mod-wheel pitch           184                           50     vibrato with the wheel
//   breath pitch bias         188                           50     none
//   aftertouch pitch bias     56                            50     none
//   pitch EG rates, levels    200-202, 203-205              99, 50 no pitch movement
//   name                      190-199                       "INIT VOICE"
//
// Every other byte has the gene table's smallest value (the headers, identifiers and end bytes
// as fixed there, 0 elsewhere: no effect, no velocity or keyboard scaling, ratio mode, and no
// foot-controller volume, so that no pedal, nor a controller message lost on the way, changes
// the level); the four checksums are correct. Every value lies in its gene's range, so a bank
// slot holds the voice unchanged.

#include <cstdint>
#include <vector>

// The 208-byte voice block drawn above.
std::vector<std::uint8_t> InitialVoiceBlock();
