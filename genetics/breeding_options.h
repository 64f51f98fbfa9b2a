#pragma once
// What a population's breeding aims at, beside the genetics settings: new voices that must
// sound, voices kept in tune, mutation by amount, and locks on parts of the voice. Kept with the
// population (the population file's options part); a new population takes the defaults of the
// settings file's [Genetics] section. With every option off (BreedingOptions::Off()) breeding
// is exactly the plain genetic algorithm, draw for draw.

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The parts of a voice that a lock keeps, by the names the Locks dialog and mutara-breed use:
//
//   part               the voice block's bytes it covers (per operator N = 1-4)
//   opN.frequency      coarse, fine, detune, fixed mode, fixed range, fixed-range mode
//   opN.envelope       attack, decay 1, decay 2, release, decay-1 level, rate scaling, EG shift
//   opN.level          output level, level scaling, key velocity, EG bias sensitivity, AM enable
//   opN.waveform       waveform
//   algorithm          algorithm and feedback
//   lfo                speed, delay, pitch and amplitude depth, sync, wave, both sensitivities
//   pitch-envelope     the pitch EG's three rates and three levels
//   transpose          transpose
//   name               the name field (and the individual's name)
namespace voice_parts {

constexpr std::size_t OperatorParts = 4;  // frequency, envelope, level, waveform
constexpr std::size_t Count = 4 * OperatorParts + 5;

enum OperatorPart : std::size_t { Frequency, Envelope, Level, Waveform };
constexpr std::size_t OperatorPartIndex(int op, OperatorPart part) {  // op 1-4
    return static_cast<std::size_t>(op - 1) * OperatorParts + part;
}
constexpr std::size_t Algorithm = 4 * OperatorParts, Lfo = Algorithm + 1,
                      PitchEnvelope = Algorithm + 2, Transpose = Algorithm + 3,
                      Name = Algorithm + 4;

const char* PartName(std::size_t part);                      // "op2.envelope", "lfo", ...
std::optional<std::size_t> FindPart(std::string_view name);  // by PartName; nullopt: none
// The voice block positions that `part` covers, ascending.
const std::vector<std::uint16_t>& Positions(std::size_t part);

}  // namespace voice_parts

using VoiceLocks = std::bitset<voice_parts::Count>;

struct BreedingOptions {
    // Every voice that evolve makes must sound (checked by the breeding layer with the engine).
    bool audibleVoices = true;
    // Carriers on harmonic ratios, transpose and pitch envelope neutral, little vibrato.
    bool inTune = false;
    // A mutated gene moves by at most this share of its range, 1-100 %; 100 draws it anew over
    // its full range (the plain algorithm).
    int mutationAmount = 100;
    // Locked parts keep the values of `lockSource` (a voice block, with `lockName` its
    // individual's name) in every voice that evolve makes.
    VoiceLocks locks;
    std::vector<std::uint8_t> lockSource;
    std::string lockName;

    static BreedingOptions Off() {
        BreedingOptions off;
        off.audibleVoices = false;
        return off;
    }
    bool operator==(const BreedingOptions&) const = default;
};

// Puts the locked parts of `options.lockSource` into `voice` (and, with the name locked,
// `lockName` into `name` when given). Nothing when no part is locked.
void ApplyLocks(const BreedingOptions& options, std::uint8_t* voice, std::string* name = nullptr);

// Keeps `voice` in tune: each carrier of its algorithm on a harmonic ratio (0.5, 1, 2, 4 or 8,
// fine 0, the nearest to its ratio, in ratio mode), transpose 24, the pitch envelope's levels at
// 50, the vibrato (pitch modulation sensitivity) at most 1. Parts locked in `locks` stay.
void KeepInTune(std::uint8_t* voice, const VoiceLocks& locks = {});

// The carriers of an algorithm (voice byte 165, 0-7), a bit per operator: bit 0 = op1 ... bit 3
// = op4.
unsigned CarrierMask(std::uint8_t algorithm);
