/*
 * Keeps an individual's name, voice block and life state in step: SetData takes the name from the
 * new block, and SetName writes it back into the block's name field. A new or reset individual
 * counts as dead until SetData clears its flags.
 */
#include "genetics/chromosome.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "genetics/voice_name.h"

OChromosome::OChromosome(std::uint16_t length) : length(length), data(length, 0) {
    for (const GeneRecord* gene = GeneTable(); gene->byteIndex != GeneRecord::EndOfTable; ++gene)
        data[gene->byteIndex] = static_cast<std::uint8_t>(gene->minValue);
    Reset();
}

void OChromosome::Reset() {
    std::fill(std::begin(name), std::end(name), '\0');
    age = 0;
    children = 0;
    flags = FlagDead;
    lineage = {};
}

// The first kill takes flags from 0 to 3, so the voice can still be sent; a second takes 3 to 1,
// which ends that.
void OChromosome::Kill() {
    if (flags & FlagDead)
        flags = FlagDead;
    else
        flags |= FlagDead | FlagStillSendable;
}

void OChromosome::SetData(const std::uint8_t* source) {
    // memmove: the source may be this individual's own block.
    std::memmove(data.data(), source, length);
    SetName(GetVoiceName(data.data()));
    age = 0;
    children = 0;
    flags = 0;
    lineage = {};
}

void OChromosome::SetName(const char* text) {
    // Printable ASCII goes in as it is; anything else in its printable form (voice_name.h).
    const std::size_t length = strnlen(text, MaxNameLength);
    const bool printable = std::all_of(text, text + length, [](char c) {
        return IsPrintableNameByte(static_cast<unsigned char>(c));
    });
    // Outlives the if block because text may point into it until the copy loop is done.
    std::string converted;
    if (!printable) {
        converted = ToPrintableName(std::string_view(text, strlen(text))).text;
        text = converted.c_str();
    }
    std::size_t n = 0;
    for (; n < MaxNameLength && text[n] != '\0'; ++n)
        name[n] = text[n];
    std::fill(name + n, std::end(name), '\0');
    PutVoiceName(data.data(), name);
}
