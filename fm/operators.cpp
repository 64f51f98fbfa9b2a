#include "fm/operators.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace fm {

namespace {

constexpr float ModulationScale = 4.0f * 4294967296.0f;  // full level = 4 cycles (8 pi)

// A signed phase offset in units of 2^32 per cycle, wrapped.
inline std::uint32_t PhaseOffset(float phaseUnits) {
    return static_cast<std::uint32_t>(static_cast<std::int64_t>(phaseUnits));
}

// One operator over a block: out[i] = wave(phase + modulation[i]) * amplitude, where a
// modulator's output at full level (1.0) is 4 cycles (8 pi) of phase. Without modulation
// when not Modulated; adds into out when Add. With SSE2 (every x86-64), four samples at a
// time: the table lookups stay scalar loads, everything around them runs four-wide.
template <bool Add, bool Modulated = true>
void RunOperator(Osc& o, const float* mod, float* out, int samples) {
    int i = 0;
#if defined(__SSE2__)
    if (samples >= 4) {
        const std::uint32_t p0 = o.phase, inc = o.increment;
        const float a0 = o.amplitude, step = o.step;
        __m128i phase =
            _mm_setr_epi32(int(p0), int(p0 + inc), int(p0 + 2 * inc), int(p0 + 3 * inc));
        const __m128i phaseStep = _mm_set1_epi32(int(4 * inc));
        __m128 amplitude = _mm_setr_ps(a0, a0 + step, a0 + 2 * step, a0 + 3 * step);
        const __m128 amplitudeStep = _mm_set1_ps(4 * step);
        // Offsets are converted in units of 2^24 per cycle (32-bit), then shifted into place.
        const __m128 modulationScale = _mm_set1_ps(ModulationScale / 256.0f);
        const __m128i fractionMask = _mm_set1_epi32((1 << (32 - WaveBits)) - 1);
        const __m128 fractionScale = _mm_set1_ps(1.0f / float(1u << (32 - WaveBits)));
        const WavePoint* wave = o.wave;
        for (; i + 4 <= samples; i += 4) {
            __m128i p = phase;
            if constexpr (Modulated)
                p = _mm_add_epi32(p, _mm_slli_epi32(_mm_cvttps_epi32(_mm_mul_ps(
                                                        _mm_loadu_ps(mod + i), modulationScale)),
                                                    8));
            alignas(16) std::uint32_t index[4];
            _mm_store_si128(reinterpret_cast<__m128i*>(index), _mm_srli_epi32(p, 32 - WaveBits));
            const __m128 fraction =
                _mm_mul_ps(_mm_cvtepi32_ps(_mm_and_si128(p, fractionMask)), fractionScale);
            __m128 lo =
                _mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(wave + index[0]));
            lo = _mm_loadh_pi(lo, reinterpret_cast<const __m64*>(wave + index[1]));
            __m128 hi =
                _mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(wave + index[2]));
            hi = _mm_loadh_pi(hi, reinterpret_cast<const __m64*>(wave + index[3]));
            const __m128 value = _mm_shuffle_ps(lo, hi, _MM_SHUFFLE(2, 0, 2, 0));
            const __m128 slope = _mm_shuffle_ps(lo, hi, _MM_SHUFFLE(3, 1, 3, 1));
            __m128 y = _mm_mul_ps(_mm_add_ps(value, _mm_mul_ps(fraction, slope)), amplitude);
            if constexpr (Add)
                y = _mm_add_ps(y, _mm_loadu_ps(out + i));
            _mm_storeu_ps(out + i, y);
            phase = _mm_add_epi32(phase, phaseStep);
            amplitude = _mm_add_ps(amplitude, amplitudeStep);
        }
        o.phase = std::uint32_t(_mm_cvtsi128_si32(phase));
        o.amplitude = _mm_cvtss_f32(amplitude);
    }
#endif
    constexpr float M = ModulationScale;
    std::uint32_t phase = o.phase;
    float amplitude = o.amplitude;
    const std::uint32_t increment = o.increment;
    const float step = o.step;
    const WavePoint* wave = o.wave;
    for (; i < samples; ++i) {
        std::uint32_t p = phase;
        if constexpr (Modulated)
            p += PhaseOffset(mod[i] * M);
        const float y = WaveAt(wave, p) * amplitude;
        out[i] = Add ? out[i] + y : y;
        phase += increment;
        amplitude += step;
    }
    o.phase = phase;
    o.amplitude = amplitude;
}

// Operator 4 of every note with its feedback, into y4[n * MaxBlock + i]. Each sample waits
// for the one before, so the notes run side by side: with SSE2, four notes in the lanes of
// a vector and all vectors in one loop, so that their waits overlap; otherwise one note
// after another within each sample.
#if defined(__SSE2__)
template <int Vectors>
void RunFeedbackLanes(Osc* osc, float (*feedback)[2], int notes, float feedbackScale, float* y4,
                      int samples) {
    constexpr int Lanes = 4 * Vectors;
    alignas(16) std::uint32_t phases[Lanes] = {}, increments[Lanes] = {};
    alignas(16) float amplitudes[Lanes] = {}, steps[Lanes] = {}, last[Lanes] = {},
                      before[Lanes] = {};
    const WavePoint* waves[Lanes];
    for (int l = 0; l < Lanes; ++l) {
        const Osc& o = osc[4 * std::min(l, notes - 1) + 3];
        waves[l] = o.wave;  // unused lanes read a real table at amplitude 0
        if (l < notes) {
            phases[l] = o.phase;
            increments[l] = o.increment;
            amplitudes[l] = o.amplitude;
            steps[l] = o.step;
            last[l] = feedback[l][0];
            before[l] = feedback[l][1];
        }
    }
    __m128i phase[Vectors], increment[Vectors];
    __m128 amplitude[Vectors], step[Vectors], y1[Vectors], y2[Vectors];
    for (int v = 0; v < Vectors; ++v) {
        phase[v] = _mm_load_si128(reinterpret_cast<const __m128i*>(phases + 4 * v));
        increment[v] = _mm_load_si128(reinterpret_cast<const __m128i*>(increments + 4 * v));
        amplitude[v] = _mm_load_ps(amplitudes + 4 * v);
        step[v] = _mm_load_ps(steps + 4 * v);
        y1[v] = _mm_load_ps(last + 4 * v);
        y2[v] = _mm_load_ps(before + 4 * v);
    }
    // The loop carries op4's outputs already scaled to phase offsets (2^24 units per cycle,
    // shifted into place), which keeps a multiply off the path from one sample to the next.
    const __m128 scale = _mm_set1_ps(feedbackScale / 256.0f);
    const __m128 unscale = _mm_set1_ps(256.0f / feedbackScale);
    const __m128i fractionMask = _mm_set1_epi32((1 << (32 - WaveBits)) - 1);
    const __m128 fractionScale = _mm_set1_ps(1.0f / float(1u << (32 - WaveBits)));
    for (int v = 0; v < Vectors; ++v) {
        y1[v] = _mm_mul_ps(y1[v], scale);
        y2[v] = _mm_mul_ps(y2[v], scale);
    }
    alignas(16) float out[MaxOperatorBlock][Lanes];
    for (int i = 0; i < samples; ++i) {
        for (int v = 0; v < Vectors; ++v) {
            const __m128i p = _mm_add_epi32(
                phase[v], _mm_slli_epi32(_mm_cvttps_epi32(_mm_add_ps(y1[v], y2[v])), 8));
            const __m128i index = _mm_srli_epi32(p, 32 - WaveBits);
            const __m128 level = _mm_mul_ps(amplitude[v], scale);
            const __m128 fraction = _mm_mul_ps(
                _mm_mul_ps(_mm_cvtepi32_ps(_mm_and_si128(p, fractionMask)), fractionScale), level);
            const WavePoint* const* w = waves + 4 * v;
            const int i0 = _mm_cvtsi128_si32(index);
            const int i1 = _mm_cvtsi128_si32(_mm_shuffle_epi32(index, _MM_SHUFFLE(1, 1, 1, 1)));
            const int i2 = _mm_cvtsi128_si32(_mm_shuffle_epi32(index, _MM_SHUFFLE(2, 2, 2, 2)));
            const int i3 = _mm_cvtsi128_si32(_mm_shuffle_epi32(index, _MM_SHUFFLE(3, 3, 3, 3)));
            __m128 lo = _mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(w[0] + i0));
            lo = _mm_loadh_pi(lo, reinterpret_cast<const __m64*>(w[1] + i1));
            __m128 hi = _mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(w[2] + i2));
            hi = _mm_loadh_pi(hi, reinterpret_cast<const __m64*>(w[3] + i3));
            const __m128 value = _mm_shuffle_ps(lo, hi, _MM_SHUFFLE(2, 0, 2, 0));
            const __m128 slope = _mm_shuffle_ps(lo, hi, _MM_SHUFFLE(3, 1, 3, 1));
            const __m128 y = _mm_add_ps(_mm_mul_ps(value, level), _mm_mul_ps(fraction, slope));
            y2[v] = y1[v];
            y1[v] = y;
            _mm_store_ps(out[i] + 4 * v, _mm_mul_ps(y, unscale));
            phase[v] = _mm_add_epi32(phase[v], increment[v]);
            amplitude[v] = _mm_add_ps(amplitude[v], step[v]);
        }
    }
    for (int v = 0; v < Vectors; ++v) {
        _mm_store_si128(reinterpret_cast<__m128i*>(phases + 4 * v), phase[v]);
        _mm_store_ps(amplitudes + 4 * v, amplitude[v]);
        _mm_store_ps(last + 4 * v, _mm_mul_ps(y1[v], unscale));
        _mm_store_ps(before + 4 * v, _mm_mul_ps(y2[v], unscale));
    }
    for (int l = 0; l < notes; ++l) {
        Osc& o = osc[4 * l + 3];
        o.phase = phases[l];
        o.amplitude = amplitudes[l];
        feedback[l][0] = last[l];
        feedback[l][1] = before[l];
        for (int i = 0; i < samples; ++i)
            y4[l * MaxOperatorBlock + i] = out[i][l];
    }
}
#endif

void RunFeedbackOperators(Osc* osc, float (*feedback)[2], int notes, float feedbackScale, float* y4,
                          int samples) {
#if defined(__SSE2__)
    static_assert(MaxOperatorNotes <= 8);
    if (notes <= 4)
        RunFeedbackLanes<1>(osc, feedback, notes, feedbackScale, y4, samples);
    else
        RunFeedbackLanes<2>(osc, feedback, notes, feedbackScale, y4, samples);
#else
    for (int i = 0; i < samples; ++i) {
        for (int n = 0; n < notes; ++n) {
            float* f = feedback[n];
            const float y = osc[4 * n + 3].Next(PhaseOffset((f[0] + f[1]) * feedbackScale));
            f[1] = f[0];
            f[0] = y;
            y4[n * MaxOperatorBlock + i] = y;
        }
    }
#endif
}

inline void Sum(const float* a, const float* b, float* out, int samples) {
    for (int i = 0; i < samples; ++i)
        out[i] = a[i] + b[i];
}

// The operators of the sounding notes for one block, per algorithm: osc[4 * n + i] is
// operator i + 1 of note n; "a -> b" is a modulating b; the carriers add into mix.
// Operator 4 goes first, for all notes side by side (its feedback makes each sample wait for
// the one before); the other operators then run a whole block each, nothing holding one
// sample back for another.
template <int Algorithm>
void RunAlgorithm(Osc* osc, float (*feedback)[2], int notes, float feedbackScale, float* mix,
                  int samples) {
    float y4[MaxOperatorBlock * MaxOperatorNotes];
    if (feedbackScale != 0)
        RunFeedbackOperators(osc, feedback, notes, feedbackScale, y4, samples);
    else
        for (int n = 0; n < notes; ++n) {
            RunOperator<false, false>(osc[4 * n + 3], nullptr, y4 + n * MaxOperatorBlock, samples);
            feedback[n][0] = feedback[n][1] = 0;
        }
    float a[MaxOperatorBlock], b[MaxOperatorBlock];
    for (int n = 0; n < notes; ++n) {
        Osc* o = osc + 4 * n;
        const float* m4 = y4 + n * MaxOperatorBlock;
        if constexpr (Algorithm == 0) {  // 4 -> 3 -> 2 -> 1
            RunOperator<false>(o[2], m4, a, samples);
            RunOperator<false>(o[1], a, b, samples);
            RunOperator<true>(o[0], b, mix, samples);
        } else if constexpr (Algorithm == 1) {  // (4 + 3) -> 2 -> 1
            RunOperator<false, false>(o[2], nullptr, a, samples);
            Sum(a, m4, a, samples);
            RunOperator<false>(o[1], a, b, samples);
            RunOperator<true>(o[0], b, mix, samples);
        } else if constexpr (Algorithm == 2) {  // 3 -> 2; (4 + 2) -> 1
            RunOperator<false, false>(o[2], nullptr, a, samples);
            RunOperator<false>(o[1], a, b, samples);
            Sum(b, m4, b, samples);
            RunOperator<true>(o[0], b, mix, samples);
        } else if constexpr (Algorithm == 3) {  // 4 -> 3; (3 + 2) -> 1
            RunOperator<false>(o[2], m4, a, samples);
            RunOperator<true, false>(o[1], nullptr, a, samples);
            RunOperator<true>(o[0], a, mix, samples);
        } else if constexpr (Algorithm == 4) {  // 4 -> 3; 2 -> 1
            RunOperator<true>(o[2], m4, mix, samples);
            RunOperator<false, false>(o[1], nullptr, a, samples);
            RunOperator<true>(o[0], a, mix, samples);
        } else if constexpr (Algorithm == 5) {  // 4 -> 3, 2, 1
            RunOperator<true>(o[2], m4, mix, samples);
            RunOperator<true>(o[1], m4, mix, samples);
            RunOperator<true>(o[0], m4, mix, samples);
        } else if constexpr (Algorithm == 6) {  // 4 -> 3; 2; 1
            RunOperator<true>(o[2], m4, mix, samples);
            RunOperator<true, false>(o[1], nullptr, mix, samples);
            RunOperator<true, false>(o[0], nullptr, mix, samples);
        } else {  // 4, 3, 2, 1
            Sum(mix, m4, mix, samples);
            RunOperator<true, false>(o[2], nullptr, mix, samples);
            RunOperator<true, false>(o[1], nullptr, mix, samples);
            RunOperator<true, false>(o[0], nullptr, mix, samples);
        }
    }
}

using AlgorithmFunction = void (*)(Osc*, float (*)[2], int, float, float*, int);
constexpr AlgorithmFunction Algorithms[8] = {
    RunAlgorithm<0>, RunAlgorithm<1>, RunAlgorithm<2>, RunAlgorithm<3>,
    RunAlgorithm<4>, RunAlgorithm<5>, RunAlgorithm<6>, RunAlgorithm<7>,
};

bool ProcessorHasAvx2() {
#if defined(__x86_64__)
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

std::atomic<Simd>& Chosen() {
    static std::atomic<Simd> chosen = [] {
        const char* asked = std::getenv("MUTARA_FM_SIMD");
        const bool sse2 = asked != nullptr && std::string_view(asked) == "sse2";
        return ProcessorHasAvx2() && !sse2 ? Simd::Avx2 : Simd::Sse2;
    }();
    return chosen;
}

}  // namespace

bool SimdAvailable(Simd simd) {
    static const bool avx2 = ProcessorHasAvx2();
    return simd == Simd::Sse2 || avx2;
}

Simd ActiveSimd() {
    return Chosen().load(std::memory_order_relaxed);
}

bool ChooseSimd(Simd simd) {
    if (!SimdAvailable(simd))
        return false;
    Chosen().store(simd, std::memory_order_relaxed);
    return true;
}

void RunOperators(int algorithm, Osc* osc, float (*feedback)[2], int notes, float feedbackScale,
                  float* mix, int samples) {
#if defined(__x86_64__)
    // Up to four notes fill the SSE2 code's vector of operator 4 as well; there its shorter
    // wait from sample to sample makes it the faster (bench/fm, one note: about 25 %).
    if (notes > 4 && ActiveSimd() == Simd::Avx2) {
        RunOperatorsAvx2(algorithm, osc, feedback, notes, feedbackScale, mix, samples);
        return;
    }
#endif
    Algorithms[algorithm](osc, feedback, notes, feedbackScale, mix, samples);
}

}  // namespace fm
