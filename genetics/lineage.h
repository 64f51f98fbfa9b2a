#pragma once
// How a voice came to be: the operator that made it, the generation it was made in, and its
// parents by identity and name. Evolve sets it on each voice it makes; receiving, importing,
// editing and the search toward a recording set their own origin.
#include <cstddef>
#include <cstdint>
#include <string>
enum class VoiceOrigin : std::uint8_t {
    Unknown = 0,
    Random,
    Clone,
    Crossover,
    Receive,
    Import,
    Edit,
    Match  // found by the search toward a recording; parent a names the recording (id 0)
};
constexpr VoiceOrigin LastVoiceOrigin = VoiceOrigin::Match;
const char* VoiceOriginName(VoiceOrigin origin);  // "random", "clone", "crossover", "receive",
                                                  // "import", "edit", "match", "" for Unknown
struct VoiceParent {
    std::uint64_t id = 0;  // VoiceId of the parent's block; 0: none
    std::string name;      // the parent individual's name when the child was made
    bool operator==(const VoiceParent&) const = default;
};
struct Lineage {
    VoiceOrigin origin = VoiceOrigin::Unknown;
    std::uint16_t generation = 0;  // the population's generation the voice was made in
    VoiceParent a, b;              // a crossover has both, a clone only a, others none
    bool operator==(const Lineage&) const = default;
};
// A voice's identity: 64-bit FNV-1a over the block with its four checksum bytes (36, 64, 105,
// 206) left out, so the same voice is the same id whatever its checksums say.
std::uint64_t VoiceId(const std::uint8_t* block, std::size_t length);
// The identity of its sound: as VoiceId with the name field (190-199) left out as well.
std::uint64_t SoundId(const std::uint8_t* block, std::size_t length);
