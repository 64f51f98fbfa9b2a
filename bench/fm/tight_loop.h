#pragma once
// The yardstick for the engine's speed: eight held notes of one voice rendered by a loop
// written for speed alone with AVX2 and FMA, to compare with fm::Synth on the same voice and
// keys (fm_bench's BM_TightLoop beside BM_Engine).
//
// What it does, as the engine does: four operators per note connected by the voice's
// algorithm (all eight), operator 4 with feedback (the sum of its last two outputs times the
// engine's feedback scale, added to its phase), a modulator at full level moving its
// carrier's phase by 4 cycles; the same 1024-point (value, slope) wave tables (fm::Wave) with
// linear interpolation, 32-bit phases; per block of 64 internal samples an envelope step per
// operator (a linear decay in dB, as decay 2 and release move), its level through exp2 and a
// linear amplitude ramp across the block; at twice the output rate the same 63-tap half-band
// filter down to the output rate; the mono mix copied to both channels.
//
// How it is written: the state as structure of arrays; operator 4 of the eight notes in the
// lanes of one register, its state in registers for the block; operators 1-3 eight samples
// per register, in one loop per algorithm that runs operator 4's chain (each sample waits
// for the one before) beside operators 3, 2 and 1 of earlier groups of eight samples; table
// lookups as loads of (value, slope) pairs (gathers measured slower); exp2 vectorised, eight
// notes per register; frequencies computed once, as the pitch never moves; fused
// multiply-adds wherever they fit.
//
// What it leaves out: the envelope's stages and rate scaling, the LFO, pitch EG, portamento,
// controllers, level scaling and velocity (levels are fixed at the start), note allocation
// and release, blocks that are not a multiple of eight samples, and the chorus. Needs AVX2 and
// FMA (Available()).

#include <array>
#include <cstdint>

#include "fm/voice_parameters.h"

namespace tight_loop {

bool Available();  // the processor has AVX2 and FMA

constexpr int Notes = 8;
constexpr int Block = 64;       // internal samples per envelope step
constexpr int MaxFrames = 256;  // output frames per pass

// Everything the loop keeps from block to block; [operator][note].
struct State {
    int algorithm;
    int oversampling;
    float blockSeconds;
    float feedbackScale;
    alignas(32) std::uint32_t phase[4][Notes] = {};
    alignas(32) std::uint32_t increment[4][Notes] = {};
    alignas(32) float amplitude[4][Notes] = {};
    alignas(32) float staticDb[4][Notes] = {};
    alignas(32) float envelopeDb[4][Notes] = {};
    alignas(32) float dbPerSecond[4][Notes] = {};
    const float* wave[4];
    alignas(32) float feedback[2][Notes] = {};  // operator 4's last two outputs
    std::array<float, 16> taps{};               // the half-band filter's odd taps
    alignas(32) std::array<float, 2 * MaxFrames + 64> history{};
};

class Loop {
public:
    // The voice's eight notes at `keys`, every operator starting at its full level.
    Loop(const fm::VoiceParameters& voice, const std::array<int, Notes>& keys, double outputRate,
         int oversampling);

    // frames: a multiple of 8.
    void Render(float* left, float* right, int frames);

private:
    State s_;
};

}  // namespace tight_loop
