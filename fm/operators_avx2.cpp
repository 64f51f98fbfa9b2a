// The operators with AVX2, for processors that have it (RunOperators chooses at run time; the
// rest of the program keeps to SSE2). Every function that uses AVX2 carries the target
// attribute, so that nothing built for AVX2 is shared with the SSE2 code. Sample for sample,
// the results are those of the SSE2 code in operators.cpp: the same operations in the same
// order, lane by lane (no fused multiply-add), the amplitude ramps stepped as there.
//
// - Operator 4 with its feedback: the eight notes in the lanes of one register, its state in
//   registers for the block; each sample waits for the one before.
// - Operators 1-3: eight samples per register, in a pipeline beside operator 4 (Pipeline):
//   while operator 4 steps through one group of eight samples, operators 3, 2 and 1 of each
//   note run the three groups before it, work that waits for nothing in that step.
// - The table lookups are 64-bit loads of (value, slope); gathers measured slower.
// - A block that is not a multiple of eight ends with four samples in the lower lanes and
//   single samples, as the SSE2 code ends it.

#include "fm/operators.h"

#if defined(__x86_64__)

#include <immintrin.h>

#include <algorithm>
#include <cstdint>

#define FM_AVX2 __attribute__((target("avx2")))
// The per-sample helpers, inlined into the loops (the compiler would not always).
#define FM_AVX2_INLINE __attribute__((target("avx2"), always_inline)) inline

namespace fm {

namespace {

constexpr float ModulationScale = 4.0f * 4294967296.0f;  // full level = 4 cycles (8 pi)
constexpr int FractionBits = 32 - WaveBits;

inline std::uint32_t PhaseOffset(float phaseUnits) {
    return static_cast<std::uint32_t>(static_cast<std::int64_t>(phaseUnits));
}

// Eight (value, slope) pairs, one 64-bit load each, split into values and slopes. Gathers
// measured slower on the processors at hand than these loads.
FM_AVX2_INLINE void Load8(const WavePoint* const* at, __m256& value, __m256& slope) {
    const auto pair = [](const WavePoint* a, const WavePoint* b) {
        return _mm_loadh_pi(_mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(a)),
                            reinterpret_cast<const __m64*>(b));
    };
    const __m256 lo =
        _mm256_insertf128_ps(_mm256_castps128_ps256(pair(at[0], at[1])), pair(at[4], at[5]), 1);
    const __m256 hi =
        _mm256_insertf128_ps(_mm256_castps128_ps256(pair(at[2], at[3])), pair(at[6], at[7]), 1);
    value = _mm256_shuffle_ps(lo, hi, _MM_SHUFFLE(2, 0, 2, 0));
    slope = _mm256_shuffle_ps(lo, hi, _MM_SHUFFLE(3, 1, 3, 1));
}

// A wave table at eight phases, interpolated.
FM_AVX2_INLINE __m256 WaveAt8(const WavePoint* wave, __m256i p) {
    // The indices through memory: eight loads cost less than eight moves from the vector
    // register, which the compiler would make of them without the barrier.
    alignas(32) std::uint32_t index[8];
    const __m256i i8 = _mm256_srli_epi32(p, FractionBits);
    _mm256_store_si256(reinterpret_cast<__m256i*>(index), i8);
    asm("" : "+m"(index));
    const __m256 fraction = _mm256_mul_ps(
        _mm256_cvtepi32_ps(_mm256_and_si256(p, _mm256_set1_epi32((1 << FractionBits) - 1))),
        _mm256_set1_ps(1.0f / float(1u << FractionBits)));
    const WavePoint* const at[8] = {wave + index[0], wave + index[1], wave + index[2],
                                    wave + index[3], wave + index[4], wave + index[5],
                                    wave + index[6], wave + index[7]};
    __m256 value, slope;
    Load8(at, value, slope);
    return _mm256_add_ps(value, _mm256_mul_ps(fraction, slope));
}

// One operator over a block, eight samples per register. Lanes 0-3 and 4-7 hold two groups of
// four samples as the SSE2 code steps them: the amplitude is a0 + k * step in the first group,
// and each group adds 4 * step to the one before.
struct Lanes {
    __m256i phase;
    __m256i phaseStep;  // 8 increments
    __m256 amplitude;
    __m256 groupStep;  // 4 steps
    const WavePoint* wave;

    FM_AVX2 void Start(const Osc& o) {
        const std::uint32_t inc = o.increment;
        phase = _mm256_add_epi32(_mm256_set1_epi32(int(o.phase)),
                                 _mm256_mullo_epi32(_mm256_set1_epi32(int(inc)),
                                                    _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7)));
        phaseStep = _mm256_set1_epi32(int(8 * inc));
        const float a0 = o.amplitude, step = o.step;
        const __m128 first = _mm_setr_ps(a0, a0 + step, a0 + 2 * step, a0 + 3 * step);
        const __m128 four = _mm_set1_ps(4 * step);
        amplitude = _mm256_insertf128_ps(_mm256_castps128_ps256(first), _mm_add_ps(first, four), 1);
        groupStep = _mm256_set1_ps(4 * step);
        wave = o.wave;
    }
    // The operator's output at the eight samples, its phase moved by mod (full level: 4 cycles).
    template <bool Modulated> FM_AVX2_INLINE __m256 At(__m256 mod) const {
        __m256i p = phase;
        if constexpr (Modulated)
            p = _mm256_add_epi32(
                p, _mm256_slli_epi32(_mm256_cvttps_epi32(_mm256_mul_ps(
                                         mod, _mm256_set1_ps(ModulationScale / 256.0f))),
                                     8));
        return _mm256_mul_ps(WaveAt8(wave, p), amplitude);
    }
    FM_AVX2_INLINE void Next() {
        phase = _mm256_add_epi32(phase, phaseStep);
        amplitude = _mm256_add_ps(_mm256_add_ps(amplitude, groupStep), groupStep);
    }
    // After a last group of four: the sample after it is in lane 4, else in lane 0.
    FM_AVX2_INLINE void Finish(Osc& o, bool half) const {
        const __m128i p = half ? _mm256_extracti128_si256(phase, 1) : _mm256_castsi256_si128(phase);
        const __m128 a =
            half ? _mm256_extractf128_ps(amplitude, 1) : _mm256_castps256_ps128(amplitude);
        o.phase = std::uint32_t(_mm_cvtsi128_si32(p));
        o.amplitude = _mm_cvtss_f32(a);
    }
};

// The same for one sample, as the SSE2 code's scalar tail computes it.
struct Scalar {
    std::uint32_t phase, increment;
    float amplitude, step;
    const WavePoint* wave;

    void Start(const Osc& o) {
        phase = o.phase;
        increment = o.increment;
        amplitude = o.amplitude;
        step = o.step;
        wave = o.wave;
    }
    template <bool Modulated> __attribute__((always_inline)) float At(float mod) const {
        std::uint32_t p = phase;
        if constexpr (Modulated)
            p += PhaseOffset(mod * ModulationScale);
        return WaveAt(wave, p) * amplitude;
    }
    void Next() {
        phase += increment;
        amplitude += step;
    }
    void Finish(Osc& o) const {
        o.phase = phase;
        o.amplitude = amplitude;
    }
};

FM_AVX2_INLINE __m256 Add(__m256 a, __m256 b) {
    return _mm256_add_ps(a, b);
}
inline float Add(float a, float b) {
    return a + b;
}

// What the carriers of algorithm A send to the mix, term by term, in the order the SSE2 code
// adds them.
constexpr int Terms(int a) {
    return a <= 3 ? 1 : a == 4 ? 2 : a == 7 ? 4 : 3;
}

// Operators 1-3 of a note at one step (four samples in the lower lanes, or one) after
// operator 4's output m4, connected as algorithm A connects them: the carriers' terms into t.
template <int A, typename Op, typename V> FM_AVX2_INLINE void Carriers(const Op* o, V m4, V* t) {
    const V zero{};
    if constexpr (A == 0) {  // 4 -> 3 -> 2 -> 1
        const V y3 = o[2].template At<true>(m4);
        const V y2 = o[1].template At<true>(y3);
        t[0] = o[0].template At<true>(y2);
    } else if constexpr (A == 1) {  // (4 + 3) -> 2 -> 1
        const V a = Add(o[2].template At<false>(zero), m4);
        const V y2 = o[1].template At<true>(a);
        t[0] = o[0].template At<true>(y2);
    } else if constexpr (A == 2) {  // 3 -> 2; (4 + 2) -> 1
        const V y3 = o[2].template At<false>(zero);
        const V b = Add(o[1].template At<true>(y3), m4);
        t[0] = o[0].template At<true>(b);
    } else if constexpr (A == 3) {  // 4 -> 3; (3 + 2) -> 1
        const V a = Add(o[1].template At<false>(zero), o[2].template At<true>(m4));
        t[0] = o[0].template At<true>(a);
    } else if constexpr (A == 4) {  // 4 -> 3; 2 -> 1
        t[0] = o[2].template At<true>(m4);
        t[1] = o[0].template At<true>(o[1].template At<false>(zero));
    } else if constexpr (A == 5) {  // 4 -> 3, 2, 1
        t[0] = o[2].template At<true>(m4);
        t[1] = o[1].template At<true>(m4);
        t[2] = o[0].template At<true>(m4);
    } else if constexpr (A == 6) {  // 4 -> 3; 2; 1
        t[0] = o[2].template At<true>(m4);
        t[1] = o[1].template At<false>(zero);
        t[2] = o[0].template At<false>(zero);
    } else {  // 4, 3, 2, 1
        t[0] = m4;
        t[1] = o[2].template At<false>(zero);
        t[2] = o[1].template At<false>(zero);
        t[3] = o[0].template At<false>(zero);
    }
}

// One note at one step: mix with its carriers added.
template <int A, typename Op, typename V> FM_AVX2_INLINE V Connect(const Op* o, V m4, V mix) {
    V t[Terms(A)];
    Carriers<A>(o, m4, t);
    for (int k = 0; k < Terms(A); ++k)
        mix = Add(t[k], mix);
    return mix;
}

// The last `rest` (0-7) samples of the block: a group of four in the lower lanes when there
// are four, then one sample at a time; the state goes back into osc. m4 is padded to eight.
template <int A> FM_AVX2 void NoteTail(Lanes* v, Osc* osc, const float* m4, float* mix, int rest) {
    int i = 0;
    const bool half = rest >= 4;
    if (half) {
        // The mix is read and written four wide.
        const __m256 m = _mm256_castps128_ps256(_mm_loadu_ps(mix));
        _mm_storeu_ps(mix, _mm256_castps256_ps128(Connect<A>(v, _mm256_loadu_ps(m4), m)));
        i = 4;
    }
    for (int k = 0; k < 3; ++k)
        v[k].Finish(osc[k], half);
    if (i == rest)
        return;
    Scalar s[3];
    for (int k = 0; k < 3; ++k)
        s[k].Start(osc[k]);
    for (; i < rest; ++i) {
        mix[i] = Connect<A>(s, m4[i], mix[i]);
        for (Scalar& l : s)
            l.Next();
    }
    for (int k = 0; k < 3; ++k)
        s[k].Finish(osc[k]);
}

// Operator 4 without feedback, into y4.
FM_AVX2 void RunFree(Osc& osc, float* y4, int samples) {
    Lanes v;
    v.Start(osc);
    int i = 0;
    for (; i + 8 <= samples; i += 8) {
        _mm256_storeu_ps(y4 + i, v.At<false>(_mm256_setzero_ps()));
        v.Next();
    }
    const bool half = samples - i >= 4;
    if (half) {
        _mm_storeu_ps(y4 + i, _mm256_castps256_ps128(v.At<false>(_mm256_setzero_ps())));
        i += 4;
    }
    v.Finish(osc, half);
    Scalar s;
    s.Start(osc);
    for (; i < samples; ++i) {
        y4[i] = s.At<false>(0);
        s.Next();
    }
    s.Finish(osc);
}

// Eight rows of eight floats transposed: in[r][c] -> out[c * stride + r].
FM_AVX2_INLINE void Transpose8(const float* in, float* out, int stride) {
    __m256 r[8], t[8];
    for (int k = 0; k < 8; ++k)
        r[k] = _mm256_load_ps(in + 8 * k);
    for (int k = 0; k < 4; ++k) {
        t[2 * k] = _mm256_unpacklo_ps(r[2 * k], r[2 * k + 1]);
        t[2 * k + 1] = _mm256_unpackhi_ps(r[2 * k], r[2 * k + 1]);
    }
    for (int k = 0; k < 2; ++k) {
        r[4 * k] = _mm256_shuffle_ps(t[4 * k], t[4 * k + 2], _MM_SHUFFLE(1, 0, 1, 0));
        r[4 * k + 1] = _mm256_shuffle_ps(t[4 * k], t[4 * k + 2], _MM_SHUFFLE(3, 2, 3, 2));
        r[4 * k + 2] = _mm256_shuffle_ps(t[4 * k + 1], t[4 * k + 3], _MM_SHUFFLE(1, 0, 1, 0));
        r[4 * k + 3] = _mm256_shuffle_ps(t[4 * k + 1], t[4 * k + 3], _MM_SHUFFLE(3, 2, 3, 2));
    }
    for (int k = 0; k < 4; ++k) {
        _mm256_store_ps(out + k * stride, _mm256_permute2f128_ps(r[k], r[k + 4], 0x20));
        _mm256_store_ps(out + (k + 4) * stride, _mm256_permute2f128_ps(r[k], r[k + 4], 0x31));
    }
}

// Operator 4 of the eight notes with its feedback, one sample per Step: the notes side by side
// in the lanes, the state in registers. Unused lanes play the last note's table at amplitude 0.
struct Feedback {
    __m256i phase, increment;
    __m256 amplitude, step, y1, y2;  // y1, y2: the last two outputs as phase offsets
    __m256 scale, unscale;
    const WavePoint* wave[8];  // each lane's table

    FM_AVX2 void Start(const Osc* osc, const float (*feedback)[2], int notes, float feedbackScale) {
        alignas(32) std::uint32_t phases[8] = {}, increments[8] = {};
        alignas(32) float amplitudes[8] = {}, steps[8] = {}, last[8] = {}, before[8] = {};
        for (int l = 0; l < 8; ++l) {
            const Osc& o = osc[4 * std::min(l, notes - 1) + 3];
            wave[l] = o.wave;
            if (l < notes) {
                phases[l] = o.phase;
                increments[l] = o.increment;
                amplitudes[l] = o.amplitude;
                steps[l] = o.step;
                last[l] = feedback[l][0];
                before[l] = feedback[l][1];
            }
        }
        phase = _mm256_load_si256(reinterpret_cast<const __m256i*>(phases));
        increment = _mm256_load_si256(reinterpret_cast<const __m256i*>(increments));
        amplitude = _mm256_load_ps(amplitudes);
        step = _mm256_load_ps(steps);
        // Carried scaled to phase offsets (2^24 units per cycle), as in the SSE2 code.
        scale = _mm256_set1_ps(feedbackScale / 256.0f);
        unscale = _mm256_set1_ps(256.0f / feedbackScale);
        y1 = _mm256_mul_ps(_mm256_load_ps(last), scale);
        y2 = _mm256_mul_ps(_mm256_load_ps(before), scale);
    }
    // The eight notes' next output.
    FM_AVX2_INLINE __m256 Step() {
        const __m256i p = _mm256_add_epi32(
            phase, _mm256_slli_epi32(_mm256_cvttps_epi32(_mm256_add_ps(y1, y2)), 8));
        // The indices straight from the register (a store and reloads would lengthen the
        // wait from one sample to the next).
        const __m256i index = _mm256_srli_epi32(p, FractionBits);
        const __m128i low = _mm256_castsi256_si128(index);
        const __m128i high = _mm256_extracti128_si256(index, 1);
        const WavePoint* at[8] = {
            wave[0] + _mm_cvtsi128_si32(low),     wave[1] + _mm_extract_epi32(low, 1),
            wave[2] + _mm_extract_epi32(low, 2),  wave[3] + _mm_extract_epi32(low, 3),
            wave[4] + _mm_cvtsi128_si32(high),    wave[5] + _mm_extract_epi32(high, 1),
            wave[6] + _mm_extract_epi32(high, 2), wave[7] + _mm_extract_epi32(high, 3)};
        const __m256 level = _mm256_mul_ps(amplitude, scale);
        const __m256 fraction = _mm256_mul_ps(
            _mm256_mul_ps(
                _mm256_cvtepi32_ps(_mm256_and_si256(p, _mm256_set1_epi32((1 << FractionBits) - 1))),
                _mm256_set1_ps(1.0f / float(1u << FractionBits))),
            level);
        __m256 value, slope;
        Load8(at, value, slope);
        const __m256 y = _mm256_add_ps(_mm256_mul_ps(value, level), _mm256_mul_ps(fraction, slope));
        y2 = y1;
        y1 = y;
        phase = _mm256_add_epi32(phase, increment);
        amplitude = _mm256_add_ps(amplitude, step);
        return _mm256_mul_ps(y, unscale);
    }
    FM_AVX2 void Finish(Osc* osc, float (*feedback)[2], int notes) const {
        alignas(32) std::uint32_t phases[8];
        alignas(32) float amplitudes[8], last[8], before[8];
        _mm256_store_si256(reinterpret_cast<__m256i*>(phases), phase);
        _mm256_store_ps(amplitudes, amplitude);
        _mm256_store_ps(last, _mm256_mul_ps(y1, unscale));
        _mm256_store_ps(before, _mm256_mul_ps(y2, unscale));
        for (int l = 0; l < notes; ++l) {
            Osc& o = osc[4 * l + 3];
            o.phase = phases[l];
            o.amplitude = amplitudes[l];
            feedback[l][0] = last[l];
            feedback[l][1] = before[l];
        }
    }
};

// The three stages of operators 1-3 at one group of eight samples of one note, as algorithm A
// connects them: operator 3 (X), operator 2 (Y), operator 1 and the mix (Z). Each stage reads
// what the stages before it left for this group, so that stages of different groups are
// independent of each other and can run side by side.
struct Group {
    alignas(32) float m4[8];  // operator 4
    alignas(32) float y3[8];  // operator 3
    alignas(32) float b[8];   // operator 2, or what operator 1 takes from it
};

template <int A> FM_AVX2_INLINE void StageX(Lanes& o3, Group& g) {
    const __m256 m4 = _mm256_load_ps(g.m4);
    constexpr bool Modulated = A == 0 || A == 3 || A == 4 || A == 5 || A == 6;
    _mm256_store_ps(g.y3, o3.At<Modulated>(m4));
    o3.Next();
}

template <int A> FM_AVX2_INLINE void StageY(Lanes& o2, Group& g) {
    const __m256 m4 = _mm256_load_ps(g.m4), y3 = _mm256_load_ps(g.y3);
    __m256 b;
    if constexpr (A == 0 || A == 2)
        b = o2.At<true>(y3);
    else if constexpr (A == 1)
        b = o2.At<true>(_mm256_add_ps(y3, m4));
    else if constexpr (A == 5)
        b = o2.At<true>(m4);
    else
        b = o2.At<false>(m4);
    if constexpr (A == 2)
        b = _mm256_add_ps(b, m4);
    else if constexpr (A == 3)
        b = _mm256_add_ps(b, y3);
    _mm256_store_ps(g.b, b);
    o2.Next();
}

template <int A> FM_AVX2_INLINE void StageZ(Lanes& o1, const Group& g, float* mix) {
    const __m256 m4 = _mm256_load_ps(g.m4), y3 = _mm256_load_ps(g.y3), b = _mm256_load_ps(g.b);
    __m256 x = _mm256_loadu_ps(mix);
    if constexpr (A <= 4) {
        if constexpr (A == 4)
            x = _mm256_add_ps(y3, x);
        x = _mm256_add_ps(o1.At<true>(b), x);
    } else if constexpr (A == 5) {
        x = _mm256_add_ps(b, _mm256_add_ps(y3, x));
        x = _mm256_add_ps(o1.At<true>(m4), x);
    } else {
        if constexpr (A == 7)
            x = _mm256_add_ps(x, m4);
        x = _mm256_add_ps(b, _mm256_add_ps(y3, x));
        x = _mm256_add_ps(o1.At<false>(m4), x);
    }
    _mm256_storeu_ps(mix, x);
    o1.Next();
}

// Operators 1-3 of every note over the block's groups of eight samples, in a pipeline: in
// step g, operator 4's next group (with feedback: Feed steps it through eight samples, each
// waiting for the one before) beside operator 3 of group g - 1, operator 2 of group g - 2 and
// operator 1 of group g - 3, one note after another. Nothing in a step waits for anything
// else in it, so the processor overlaps them all. Groups are kept four deep.
template <int A, typename Feed>
FM_AVX2_INLINE void Pipeline(Lanes (*v)[3], int notes, int groups, float* mix, Feed& feed) {
    Group ring[4][MaxOperatorNotes];
    for (int g = 0; g < groups + 3; ++g) {
        const bool more = g < groups;
        Group* x = ring[(g - 1) & 3];
        Group* y = ring[(g - 2) & 3];
        Group* z = ring[(g - 3) & 3];
        const bool doX = g >= 1 && g <= groups, doY = g >= 2 && g <= groups + 1, doZ = g >= 3;
        float* zMix = mix + 8 * (g - 3);
        int n = 0;
        for (; n < notes; ++n) {
            if (more)
                feed.Step(n);
            if (doX)
                StageX<A>(v[n][2], x[n]);
            if (doY)
                StageY<A>(v[n][1], y[n]);
            if (doZ)
                StageZ<A>(v[n][0], z[n], zMix);
        }
        if (more) {
            for (; n < 8; ++n)
                feed.Step(n);
            feed.End(ring[g & 3]);
        }
    }
}

// Operator 4 for the pipeline with feedback: eight steps of one sample each (Step), then
// transposed into one row per note (End).
struct FeedbackFeed {
    Feedback& f;
    alignas(32) float column[8][8];  // [sample][note]
    FM_AVX2_INLINE void Step(int s) { _mm256_store_ps(column[s], f.Step()); }
    FM_AVX2_INLINE void End(Group* into) {
        // Straight into each note's group (all eight: the ring holds them).
        static_assert(sizeof(Group) % 32 == 0);
        Transpose8(column[0], into[0].m4, int(sizeof(Group) / sizeof(float)));
    }
};

// Operator 4 for the pipeline without feedback: from rows computed before.
template <int Row> struct FreeFeed {
    const float (*y4)[Row];
    int notes;
    int group;
    FM_AVX2_INLINE void Step(int) {}
    FM_AVX2_INLINE void End(Group* into) {
        for (int n = 0; n < notes; ++n)
            _mm256_store_ps(into[n].m4, _mm256_loadu_ps(y4[n] + 8 * group));
        ++group;
    }
};

template <int A>
FM_AVX2 void RunAlgorithm(Osc* osc, float (*feedback)[2], int notes, float feedbackScale,
                          float* mix, int samples) {
    Lanes v[MaxOperatorNotes][3];
    for (int n = 0; n < notes; ++n)
        for (int k = 0; k < 3; ++k)
            v[n][k].Start(osc[4 * n + k]);
    const int groups = samples / 8, rest = samples - 8 * groups;
    alignas(32) float tail[MaxOperatorNotes][8] = {};  // operator 4 after the last group
    if (feedbackScale != 0) {
        Feedback f;
        f.Start(osc, feedback, notes, feedbackScale);
        FeedbackFeed feed{f, {}};
        Pipeline<A>(v, notes, groups, mix, feed);
        float(&column)[8][8] = feed.column;
        for (int s = 0; s < rest; ++s)
            _mm256_store_ps(column[s], f.Step());
        f.Finish(osc, feedback, notes);
        for (int n = 0; n < notes; ++n)
            for (int s = 0; s < rest; ++s)
                tail[n][s] = column[s][n];
    } else {
        constexpr int Row = MaxOperatorBlock + 8;  // padded for a last group of four
        alignas(32) float y4[MaxOperatorNotes][Row];
        for (int n = 0; n < notes; ++n) {
            RunFree(osc[4 * n + 3], y4[n], samples);
            feedback[n][0] = feedback[n][1] = 0;
        }
        FreeFeed<Row> feed{y4, notes, 0};
        Pipeline<A>(v, notes, groups, mix, feed);
        for (int n = 0; n < notes; ++n)
            for (int s = 0; s < rest; ++s)
                tail[n][s] = y4[n][8 * groups + s];
    }
    for (int n = 0; n < notes; ++n)
        NoteTail<A>(v[n], osc + 4 * n, tail[n], mix + 8 * groups, rest);
}

using AlgorithmFunction = void (*)(Osc*, float (*)[2], int, float, float*, int);
constexpr AlgorithmFunction Algorithms[8] = {
    RunAlgorithm<0>, RunAlgorithm<1>, RunAlgorithm<2>, RunAlgorithm<3>,
    RunAlgorithm<4>, RunAlgorithm<5>, RunAlgorithm<6>, RunAlgorithm<7>,
};

}  // namespace

void RunOperatorsAvx2(int algorithm, Osc* osc, float (*feedback)[2], int notes, float feedbackScale,
                      float* mix, int samples) {
    Algorithms[algorithm](osc, feedback, notes, feedbackScale, mix, samples);
}

}  // namespace fm

#endif
