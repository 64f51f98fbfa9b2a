#pragma once
// An individual of a population: a voice block with a name of its own, its history in the
// breeding process and whether it is alive.

#include <cstdint>
#include <vector>

#include "genetics/lineage.h"
#include "genetics/voice.h"

class OChromosome {
public:
    static constexpr std::uint16_t FlagDead = 1;           // no voice to breed from
    static constexpr std::uint16_t FlagStillSendable = 2;  // killed once: voice may still be sent
    static constexpr std::size_t NameSize = 31;            // 30 characters and a NUL
    static constexpr std::size_t MaxNameLength = NameSize - 1;

    // Allocates the voice block filled with the minimum voice (every gene at its minValue),
    // then Reset(). The population passes VoiceLength().
    explicit OChromosome(std::uint16_t length = VoiceLength());

    void Reset();  // empty name, counters 0, flags FlagDead, lineage unknown
    void Kill();   // alive -> killed (3) -> dead (1)
    // A new voice, alive, age and children 0, lineage unknown (the caller says how it was
    // made), named after its name field (SetName: the field then holds the name's printable
    // form too).
    void SetData(const std::uint8_t* source);
    // The name: `text` (UTF-8, or bytes as ToPrintableName reads them) in its printable form
    // (voice_name.h), at most 30 characters of it; the first ten into the voice's name field.
    void SetName(const char* text);

    bool IsDead() const { return (flags & FlagDead) != 0; }
    bool IsSendable() const { return !IsDead() || (flags & FlagStillSendable) != 0; }

    // NUL-terminated, at most 30 characters; name[30] is NUL. Printable ASCII when SetName made
    // it; an individual read from a population file keeps the name the file holds.
    char name[NameSize];
    std::uint16_t age;               // evolve steps survived; 0 for a new individual
    std::uint16_t children;          // children given as a parent (clones and crossovers)
    std::uint16_t flags;             // FlagDead, FlagStillSendable: 0 alive, 3 killed, 1 dead
    std::uint16_t length;            // length of the voice block, always VoiceLength()
    std::vector<std::uint8_t> data;  // the voice block, `length` bytes
    Lineage lineage;                 // how the voice was made, its parents; kept in the file
};
