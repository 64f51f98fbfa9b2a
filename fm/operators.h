#pragma once
// Operators: the oscillators of the notes' four operators, connected by one of the eight
// algorithms, over one block at the internal rate. These are the engine's hot kernels: they
// run per sample, everything else in fm/ once a block.
//
// Units: phases in 2^32 per cycle; amplitudes linear, 1.0 = an operator at full level; a
// modulator at full level moves its carrier's phase by 4 cycles (8 pi); op4's feedback
// offset is (the sum of its last two outputs) * feedbackScale, in 2^32 per cycle. Operator 4
// of all notes runs first, side by side (its feedback makes each sample wait for the one
// before); the others then run a whole block each. With SSE2 (every x86-64), four samples or
// four notes at a time, the table lookups scalar loads; with AVX2, where the processor has it,
// eight, the lookups gathers (operators_avx2.cpp).

#include <cstdint>

#include "fm/waves.h"

namespace fm {

constexpr int MaxOperatorNotes = 8;   // notes per RunOperators call
constexpr int MaxOperatorBlock = 64;  // samples per RunOperators call

// One operator's oscillator during a block: phase, step and a linear amplitude ramp.
struct Osc {
    std::uint32_t phase;      // 2^32 per cycle, at the block's next sample
    std::uint32_t increment;  // phase step per sample
    float amplitude;          // linear level at the block's next sample
    float step;               // amplitude change per sample
    const WavePoint* wave;    // one of the eight wave tables (waves.h)

    float Next(std::uint32_t offset) {
        const float y = WaveAt(wave, phase + offset) * amplitude;
        phase += increment;
        amplitude += step;
        return y;
    }
};

// Algorithm 0-7 (panel 1-8) for `notes` (1-MaxOperatorNotes) notes over `samples`
// (1-MaxOperatorBlock) samples: osc[4 * n + i] is operator i + 1 of note n, feedback[n] op4's
// last two outputs of note n; both carry on to the next block. The carriers add into mix.
void RunOperators(int algorithm, Osc* osc, float (*feedback)[2], int notes, float feedbackScale,
                  float* mix, int samples);

// The instruction sets RunOperators can run on; both give the same samples. It takes AVX2
// for five notes or more where the processor has it, unless the environment variable
// MUTARA_FM_SIMD is "sse2" when it is first called.
enum class Simd { Sse2, Avx2 };
bool SimdAvailable(Simd simd);
Simd ActiveSimd();
// Chooses the instruction set from now on, for the tests and benchmarks; one the processor
// lacks stays unchosen (false). Not for a moment when another thread renders.
bool ChooseSimd(Simd simd);

// RunOperators with AVX2 (operators_avx2.cpp): only where the processor has it.
void RunOperatorsAvx2(int algorithm, Osc* osc, float (*feedback)[2], int notes, float feedbackScale,
                      float* mix, int samples);

}  // namespace fm
