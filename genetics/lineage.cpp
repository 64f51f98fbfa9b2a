/*
 * Hashes voice blocks with 64-bit FNV-1a into two ids, one with the name bytes and one without,
 * and turns voice origins into text.
 */
#include "genetics/lineage.h"

namespace {

constexpr std::uint64_t FnvOffsetBasis = 0xcbf29ce484222325ull;
constexpr std::uint64_t FnvPrime = 0x100000001b3ull;

constexpr bool IsChecksumByte(std::size_t position) {
    return position == 36 || position == 64 || position == 105 || position == 206;
}

constexpr bool IsNameByte(std::size_t position) {
    return position >= 190 && position <= 199;
}

template <typename Skip>
std::uint64_t Fnv1a(const std::uint8_t* block, std::size_t length, Skip skip) {
    std::uint64_t hash = FnvOffsetBasis;
    for (std::size_t i = 0; i < length; ++i) {
        if (skip(i))
            continue;
        // XOR before multiply is the FNV-1a order; the unsigned product wraps modulo 2^64.
        hash ^= block[i];
        hash *= FnvPrime;
    }
    return hash;
}

}  // namespace

const char* VoiceOriginName(VoiceOrigin origin) {
    switch (origin) {
    case VoiceOrigin::Random:
        return "random";
    case VoiceOrigin::Clone:
        return "clone";
    case VoiceOrigin::Crossover:
        return "crossover";
    case VoiceOrigin::Receive:
        return "receive";
    case VoiceOrigin::Import:
        return "import";
    case VoiceOrigin::Match:
        return "match";
    case VoiceOrigin::Edit:
        return "edit";
    case VoiceOrigin::Unknown:
        break;
    }
    // Reached for Unknown and for a value outside the enum alike.
    return "";
}

// Blocks that differ only in their checksum bytes get the same id, but the name counts.
std::uint64_t VoiceId(const std::uint8_t* block, std::size_t length) {
    return Fnv1a(block, length, IsChecksumByte);
}

// Renaming a voice leaves this id as it was, since bytes 190-199 are skipped too.
std::uint64_t SoundId(const std::uint8_t* block, std::size_t length) {
    return Fnv1a(block, length, [](std::size_t i) { return IsChecksumByte(i) || IsNameByte(i); });
}
