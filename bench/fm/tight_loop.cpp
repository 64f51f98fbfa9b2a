/*
 * Renders eight held notes of a four-operator voice with AVX2, adds them into one mix and writes
 * the same signal to both channels. The constructor turns the decoded voice into phase increments,
 * decibel levels and filter taps in s_, and Render then works through s_ block by block.
 * RenderBlock sets the level glides and hands the block to the Run made for the voice's algorithm;
 * at the doubled rate Decimate then halves the sample rate. Phases, amplitudes, feedback outputs
 * and filter history carry over in s_, so blocks must be rendered in order. Sample counts must be
 * multiples of eight, because the loops handle eight samples at a time.
 */
#include "bench/fm/tight_loop.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "fm/tables.h"
#include "fm/waves.h"

// Every function that uses AVX2 carries the target attribute; the benchmark runs them only
// where Available().
#define TIGHT __attribute__((target("avx2,fma")))
// A helper forced inline compiles only into a caller with the same target features, so whatever
// calls one must be TIGHT or TIGHT_INLINE too.
#define TIGHT_INLINE __attribute__((target("avx2,fma"), always_inline)) inline

namespace tight_loop {

namespace {

// A phase is a 32-bit fraction of a cycle: the top WaveBits select the table entry and these low
// bits interpolate towards the next. Integer overflow is the wrap to the next cycle.
constexpr int FractionBits = 32 - fm::WaveBits;
constexpr double TwoTo32 = 4294967296.0;

// 2^x for eight values (|x| < 126): 2^round(x) into the exponent, a degree-6 polynomial for
// the rest (relative error about 1e-7).
TIGHT_INLINE __m256 Exp2(__m256 x) {
    // Rounding to nearest keeps f within -0.5 to 0.5, where the polynomial fits. For x = -1.25, n
    // is -1 and f is -0.25; the polynomial gives about 0.841 and the exponent halves it to 0.420.
    const __m256 n = _mm256_round_ps(x, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    const __m256 f = _mm256_sub_ps(x, n);
    __m256 p = _mm256_set1_ps(1.5403530e-4f);
    p = _mm256_fmadd_ps(p, f, _mm256_set1_ps(1.3333558e-3f));
    p = _mm256_fmadd_ps(p, f, _mm256_set1_ps(9.6181291e-3f));
    p = _mm256_fmadd_ps(p, f, _mm256_set1_ps(5.5504109e-2f));
    p = _mm256_fmadd_ps(p, f, _mm256_set1_ps(2.4022651e-1f));
    p = _mm256_fmadd_ps(p, f, _mm256_set1_ps(6.9314718e-1f));
    p = _mm256_fmadd_ps(p, f, _mm256_set1_ps(1.0f));
    // Adding n at bit 23 raises the float's exponent field by n, which multiplies p by 2^n.
    // Outside the stated range of x the field would overflow into the sign or run below the normal
    // numbers.
    const __m256i e = _mm256_slli_epi32(_mm256_cvtps_epi32(n), 23);
    return _mm256_castsi256_ps(_mm256_add_epi32(_mm256_castps_si256(p), e));
}

// Eight (value, slope) pairs of a table, split into values and slopes.
TIGHT_INLINE void Pairs(const float* const* at, __m256& value, __m256& slope) {
    const auto pair = [](const float* a, const float* b) {
        return _mm_loadh_pi(_mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(a)),
                            reinterpret_cast<const __m64*>(b));
    };
    // The shuffles below work within each 128-bit half, so lo takes pairs 0, 1, 4, 5 and hi takes
    // 2, 3, 6, 7. That way value and slope come out in the order 0 to 7 with no further permute.
    const __m256 lo =
        _mm256_insertf128_ps(_mm256_castps128_ps256(pair(at[0], at[1])), pair(at[4], at[5]), 1);
    const __m256 hi =
        _mm256_insertf128_ps(_mm256_castps128_ps256(pair(at[2], at[3])), pair(at[6], at[7]), 1);
    value = _mm256_shuffle_ps(lo, hi, _MM_SHUFFLE(2, 0, 2, 0));
    slope = _mm256_shuffle_ps(lo, hi, _MM_SHUFFLE(3, 1, 3, 1));
}

TIGHT_INLINE __m256 Fraction(__m256i p) {
    return _mm256_mul_ps(
        _mm256_cvtepi32_ps(_mm256_and_si256(p, _mm256_set1_epi32((1 << FractionBits) - 1))),
        _mm256_set1_ps(1.0f / float(1u << FractionBits)));
}

// The wave at eight phases, the indices through memory (cheaper than eight moves out of a
// vector register).
TIGHT_INLINE __m256 WaveAt(const float* wave, __m256i p) {
    alignas(32) std::uint32_t index[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(index), _mm256_srli_epi32(p, FractionBits));
    // The empty asm claims to change index, so the compiler must reload the eight entries from
    // memory and cannot turn the store back into register extracts.
    asm("" : "+m"(index));
    // The index is doubled because each table entry is two floats, the value and then the slope.
    const float* const at[8] = {wave + 2 * index[0], wave + 2 * index[1], wave + 2 * index[2],
                                wave + 2 * index[3], wave + 2 * index[4], wave + 2 * index[5],
                                wave + 2 * index[6], wave + 2 * index[7]};
    __m256 value, slope;
    Pairs(at, value, slope);
    return _mm256_fmadd_ps(Fraction(p), slope, value);
}

// One operator of one note over a block, eight samples per register.
struct Op {
    __m256i phase, phaseStep;
    __m256 amplitude, amplitudeStep;
    const float* wave;

    TIGHT_INLINE void Start(std::uint32_t p0, std::uint32_t increment, float a0, float step,
                            const float* table) {
        const __m256i k = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
        // Lane k starts k samples into the block, so all lanes advance by eight increments at a
        // time. The products wrap at 32 bits, which only drops whole cycles.
        phase = _mm256_add_epi32(_mm256_set1_epi32(int(p0)),
                                 _mm256_mullo_epi32(k, _mm256_set1_epi32(int(increment))));
        phaseStep = _mm256_set1_epi32(int(8 * increment));
        amplitude =
            _mm256_fmadd_ps(_mm256_cvtepi32_ps(k), _mm256_set1_ps(step), _mm256_set1_ps(a0));
        amplitudeStep = _mm256_set1_ps(8 * step);
        wave = table;
    }
    template <bool Modulated> TIGHT_INLINE __m256 Next(__m256 mod) {
        __m256i p = phase;
        if constexpr (Modulated)  // full level: 4 cycles, converted in 2^24 units per cycle
            p = _mm256_add_epi32(
                p, _mm256_slli_epi32(
                       _mm256_cvttps_epi32(_mm256_mul_ps(mod, _mm256_set1_ps(67108864.0f))), 8));
        const __m256 y = _mm256_mul_ps(WaveAt(wave, p), amplitude);
        phase = _mm256_add_epi32(phase, phaseStep);
        amplitude = _mm256_add_ps(amplitude, amplitudeStep);
        return y;
    }
};

// Operator 4 of the eight notes, one sample per Step, the notes in the lanes.
struct Feedback {
    __m256i phase, increment;
    __m256 amplitude, step, y1, y2, level, unscale;  // y1, y2 scaled to phase offsets
    const float* wave;

    TIGHT_INLINE __m256 Step() {
        // y1 + y2 is already a phase offset in 2^24 units per cycle, so the shift by 8 brings it
        // to the 2^32 units of phase and discards whole cycles.
        const __m256i p = _mm256_add_epi32(
            phase, _mm256_slli_epi32(_mm256_cvttps_epi32(_mm256_add_ps(y1, y2)), 8));
        const __m256i index = _mm256_slli_epi32(_mm256_srli_epi32(p, FractionBits), 1);
        const __m128i lo = _mm256_castsi256_si128(index), hi = _mm256_extracti128_si256(index, 1);
        const float* const at[8] = {
            wave + _mm_cvtsi128_si32(lo),    wave + _mm_extract_epi32(lo, 1),
            wave + _mm_extract_epi32(lo, 2), wave + _mm_extract_epi32(lo, 3),
            wave + _mm_cvtsi128_si32(hi),    wave + _mm_extract_epi32(hi, 1),
            wave + _mm_extract_epi32(hi, 2), wave + _mm_extract_epi32(hi, 3)};
        // Scaling the output to phase units here lets the next Step use y1 and y2 without another
        // multiplication. The returned sample is scaled back by unscale.
        const __m256 l = _mm256_mul_ps(amplitude, level);
        const __m256 fraction = _mm256_mul_ps(Fraction(p), l);
        __m256 value, slope;
        Pairs(at, value, slope);
        const __m256 y = _mm256_fmadd_ps(value, l, _mm256_mul_ps(fraction, slope));
        y2 = y1;
        y1 = y;
        phase = _mm256_add_epi32(phase, increment);
        amplitude = _mm256_add_ps(amplitude, step);
        return _mm256_mul_ps(y, unscale);
    }
};

// Eight rows of eight transposed.
TIGHT_INLINE void Transpose(const float (*in)[8], float (*out)[8]) {
    __m256 r[8], t[8];
    for (int k = 0; k < 8; ++k)
        r[k] = _mm256_load_ps(in[k]);
    // With a to h as the input rows, the unpacks interleave neighbouring rows (a0 b0 a1 b1), the
    // shuffles join them in fours (a0 b0 c0 d0), and the final permutes attach e0 to h0. Each step
    // acts on both 128-bit halves, so elements 4 to 7 travel in the upper halves and become out[4]
    // to out[7].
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
        _mm256_store_ps(out[k], _mm256_permute2f128_ps(r[k], r[k + 4], 0x20));
        _mm256_store_ps(out[k + 4], _mm256_permute2f128_ps(r[k], r[k + 4], 0x31));
    }
}

// What one note leaves for the next stage at one group of eight samples.
struct Group {
    // Eight samples of operator 4, filled from the transposed feedback output.
    alignas(32) float m4[8];
    alignas(32) float y3[8];
    // Operator 2's output, with m4 already added for algorithm 2 and y3 for algorithm 3, so that
    // StageZ can use b directly as operator 1's modulation there.
    alignas(32) float b[8];
};

// Operators 3 (X), 2 (Y) and 1 with the mix (Z) of algorithm A.
template <int A> TIGHT_INLINE void StageX(Op& o3, Group& g) {
    // In the other algorithms (1, 2 and 7) operator 3 runs free, and Next ignores the m4 passed to
    // it.
    constexpr bool Modulated = A == 0 || A == 3 || A == 4 || A == 5 || A == 6;
    _mm256_store_ps(g.y3, o3.Next<Modulated>(_mm256_load_ps(g.m4)));
}

template <int A> TIGHT_INLINE void StageY(Op& o2, Group& g) {
    const __m256 m4 = _mm256_load_ps(g.m4), y3 = _mm256_load_ps(g.y3);
    __m256 b;
    if constexpr (A == 0)
        b = o2.Next<true>(y3);
    else if constexpr (A == 1)
        b = o2.Next<true>(_mm256_add_ps(y3, m4));
    else if constexpr (A == 2)
        b = _mm256_add_ps(o2.Next<true>(y3), m4);
    else if constexpr (A == 3)
        b = _mm256_add_ps(o2.Next<false>(m4), y3);
    else if constexpr (A == 5)
        b = o2.Next<true>(m4);
    else
        b = o2.Next<false>(m4);
    _mm256_store_ps(g.b, b);
}

template <int A> TIGHT_INLINE void StageZ(Op& o1, const Group& g, float* mix) {
    const __m256 m4 = _mm256_load_ps(g.m4), y3 = _mm256_load_ps(g.y3), b = _mm256_load_ps(g.b);
    // The notes share one mix, so each adds to what is already there.
    __m256 x = _mm256_loadu_ps(mix);
    if constexpr (A <= 3) {
        x = _mm256_add_ps(o1.Next<true>(b), x);
    } else if constexpr (A == 4) {
        x = _mm256_add_ps(_mm256_add_ps(o1.Next<true>(b), y3), x);
    } else if constexpr (A == 5) {
        x = _mm256_add_ps(_mm256_add_ps(o1.Next<true>(m4), _mm256_add_ps(b, y3)), x);
    } else {
        __m256 sum = _mm256_add_ps(o1.Next<false>(m4), _mm256_add_ps(b, y3));
        if constexpr (A == 7)
            sum = _mm256_add_ps(sum, m4);
        x = _mm256_add_ps(sum, x);
    }
    _mm256_storeu_ps(mix, x);
}

// The block's loop: step g runs operator 4's chain through group g (a sample per note) beside
// operator 3 of group g - 1, operator 2 of g - 2 and operator 1 of g - 3.
template <int A> TIGHT void Run(Feedback& f, Op (*op)[3], float* mix, int groups) {
    // Four slots are enough: the slot refilled at the end of step g held group g - 4, which
    // operator 1 finished with in step g - 1.
    Group ring[4][Notes];
    alignas(32) float column[8][8];
    alignas(32) float rows[8][8];
    // Three extra steps drain the last groups through operators 3, 2 and 1. With groups = 1,
    // operator 4 runs at g = 0, operator 3 at 1, operator 2 at 2, and operator 1 writes mix[0] to
    // mix[7] at g = 3.
    for (int g = 0; g < groups + 3; ++g) {
        const bool more = g < groups;
        Group* x = ring[(g - 1) & 3];
        Group* y = ring[(g - 2) & 3];
        Group* z = ring[(g - 3) & 3];
        const bool doX = g >= 1 && g <= groups, doY = g >= 2 && g <= groups + 1, doZ = g >= 3;
        float* zMix = mix + 8 * (g - 3);
        // n has two meanings: for operator 4 it is the sample within the group, with all notes in
        // the lanes, and for the other stages it is the note. This works only because Notes equals
        // the eight samples of a group. The four calls touch different ring slots, so none waits
        // for another's result.
        for (int n = 0; n < Notes; ++n) {
            if (more)
                _mm256_store_ps(column[n], f.Step());
            if (doX)
                StageX<A>(op[n][2], x[n]);
            if (doY)
                StageY<A>(op[n][1], y[n]);
            if (doZ)
                StageZ<A>(op[n][0], z[n], zMix);
        }
        if (more) {
            // column[n] holds sample n of all notes; after the transpose rows[n] holds the eight
            // samples of note n, as the other stages expect.
            Transpose(column, rows);
            for (int n = 0; n < Notes; ++n)
                _mm256_store_ps(ring[g & 3][n].m4, _mm256_load_ps(rows[n]));
        }
    }
}

using RunFunction = void (*)(Feedback&, Op (*)[3], float*, int);
// Indexed by the voice's algorithm, 0 to 7, so the choice is made once per block and not per
// sample.
constexpr RunFunction Runs[8] = {Run<0>, Run<1>, Run<2>, Run<3>, Run<4>, Run<5>, Run<6>, Run<7>};

TIGHT void RenderBlock(State& s, float* mix, int samples) {
    // Envelopes and levels, eight notes per register; each level glides across the block.
    alignas(32) float step[4][Notes], start[4][Notes];
    // A factor of two in amplitude is 6.0206 dB, so an attenuation of 12.04 dB becomes the
    // exponent -2 and the gain 0.25.
    const __m256 toExponent = _mm256_set1_ps(-1.0f / 6.0205999f);
    // Equals samples divided by the internal rate, so a shorter last block decays by its true
    // length.
    const float seconds = s.blockSeconds * float(samples) / Block;
    for (int i = 0; i < 4; ++i) {
        const __m256 db =
            _mm256_min_ps(_mm256_set1_ps(96.0f),
                          _mm256_fmadd_ps(_mm256_load_ps(s.dbPerSecond[i]), _mm256_set1_ps(seconds),
                                          _mm256_load_ps(s.envelopeDb[i])));
        _mm256_store_ps(s.envelopeDb[i], db);
        const __m256 gain =
            Exp2(_mm256_mul_ps(_mm256_add_ps(db, _mm256_load_ps(s.staticDb[i])), toExponent));
        // The glide starts at the gain the previous block aimed for and reaches the new one at the
        // first sample of the next block, so levels do not jump between blocks. Storing gain
        // itself, not the summed steps, keeps rounding errors from building up.
        const __m256 a = _mm256_load_ps(s.amplitude[i]);
        _mm256_store_ps(start[i], a);
        _mm256_store_ps(
            step[i], _mm256_mul_ps(_mm256_sub_ps(gain, a), _mm256_set1_ps(1.0f / float(samples))));
        _mm256_store_ps(s.amplitude[i], gain);
    }
    Op op[Notes][3];
    for (int n = 0; n < Notes; ++n)
        for (int i = 0; i < 3; ++i)
            op[n][i].Start(s.phase[i][n], s.increment[i][n], start[i][n], step[i][n], s.wave[i]);
    // Divided by 256 because Step works in 2^24 units per cycle. For feedbackRadians of pi,
    // feedbackScale is 2^30 and scale 2^22; two past outputs of 1 then sum to 2^23, half a cycle.
    const __m256 scale = _mm256_set1_ps(s.feedbackScale / 256.0f);
    Feedback f{_mm256_load_si256(reinterpret_cast<const __m256i*>(s.phase[3])),
               _mm256_load_si256(reinterpret_cast<const __m256i*>(s.increment[3])),
               _mm256_load_ps(start[3]),
               _mm256_load_ps(step[3]),
               _mm256_mul_ps(_mm256_load_ps(s.feedback[0]), scale),
               _mm256_mul_ps(_mm256_load_ps(s.feedback[1]), scale),
               scale,
               _mm256_set1_ps(256.0f / s.feedbackScale),
               s.wave[3]};
    std::fill(mix, mix + samples, 0.0f);
    Runs[s.algorithm](f, op, mix, samples / 8);
    // The state keeps the plain outputs, not the scaled ones, and the next block scales them
    // again.
    _mm256_store_ps(s.feedback[0], _mm256_mul_ps(f.y1, f.unscale));
    _mm256_store_ps(s.feedback[1], _mm256_mul_ps(f.y2, f.unscale));
    // Op and Feedback advanced only their own copies, so the stored phases move on here, after the
    // copies were started from them. The 32-bit product wraps by whole cycles.
    for (int i = 0; i < 4; ++i) {
        const __m256i inc = _mm256_load_si256(reinterpret_cast<const __m256i*>(s.increment[i]));
        __m256i* p = reinterpret_cast<__m256i*>(s.phase[i]);
        _mm256_store_si256(p,
                           _mm256_add_epi32(_mm256_load_si256(p),
                                            _mm256_mullo_epi32(inc, _mm256_set1_epi32(samples))));
    }
}

// Output k = 0.5 x[2k + 31] + sum over j of tap j (x[2k + 30 - 2j] + x[2k + 32 + 2j]) of the
// history, eight outputs per register over the even samples.
TIGHT void Decimate(State& s, float* out, int frames) {
    // Splitting the samples lets eight consecutive outputs read consecutive floats. In a half-band
    // filter the only odd sample that counts is the centre one, weighted 0.5.
    alignas(32) float even[MaxFrames + 32], odd[MaxFrames + 32];
    const float* x = s.history.data();
    for (int m = 0; m < frames + 32; ++m) {
        even[m] = x[2 * m];
        odd[m] = x[2 * m + 1];
    }
    // Each pass stores eight outputs, so frames must be a multiple of eight. Output 0 spans x[0]
    // to x[62], that is the 62 kept samples and the first new one.
    for (int k = 0; k < frames; k += 8) {
        __m256 y = _mm256_mul_ps(_mm256_set1_ps(0.5f), _mm256_loadu_ps(odd + k + 15));
        for (int j = 0; j < 16; ++j)
            y = _mm256_fmadd_ps(_mm256_set1_ps(s.taps[std::size_t(j)]),
                                _mm256_add_ps(_mm256_loadu_ps(even + k + 15 - j),
                                              _mm256_loadu_ps(even + k + 16 + j)),
                                y);
        _mm256_storeu_ps(out + k, y);
    }
    // The last 62 samples move to the front as the past of the next call; without them each chunk
    // would start with a gap in the filter's input.
    std::copy(s.history.begin() + 2 * frames, s.history.begin() + 2 * frames + 62,
              s.history.begin());
}

}  // namespace

// Must have returned true before Render is called, as the AVX2 code would otherwise stop on an
// illegal instruction.
bool Available() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
}

Loop::Loop(const fm::VoiceParameters& voice, const std::array<int, Notes>& keys, double outputRate,
           int oversampling) {
    s_.algorithm = voice.algorithm;
    s_.oversampling = oversampling;
    s_.blockSeconds = float(Block / (outputRate * oversampling));
    // Radians become cycles and then 2^32 phase units. The final halving makes the sum of the last
    // two outputs act as their average.
    s_.feedbackScale = float(voice.feedbackRadians / (2 * std::numbers::pi) * TwoTo32 / 2);
    const double internalRate = outputRate * oversampling;
    const std::uint8_t carriers = fm::tables::Carriers[voice.algorithm];
    for (int i = 0; i < 4; ++i) {
        const fm::OperatorParameters& p = voice.op[i];
        // The table is read from here on as a flat run of floats, value and slope in turn, so an
        // entry must stay exactly these two floats.
        s_.wave[i] = &fm::Wave(p.waveform)[0].value;
        int tl = p.totalLevel;
        // Bit i of carriers marks operator i + 1 as heard directly. The compensation is added
        // before the limit to SilentTl below, so the sum cannot pass that level.
        if (carriers & (1u << i))
            tl += fm::tables::CarrierCompensationTl[voice.algorithm];
        // Doubles the voice's rate, so 10 becomes 20; the cap at 63 takes effect from 32 upwards.
        // Key scaling of the rate is not applied.
        const int chip = p.decay2Rate == 0 ? 0 : std::min(63, 2 * p.decay2Rate);
        for (int n = 0; n < Notes; ++n) {
            const double keyHz = 440.0 * std::exp2((keys[std::size_t(n)] - 69) / 12.0);
            const double hz = p.fixedFrequency ? p.fixedHz : keyHz * p.ratio;
            // 440 Hz at an internal rate of 96000 gives 19685266 after truncation. Going through
            // 64 bits lets a frequency at or above the internal rate wrap instead of overflowing
            // the conversion.
            s_.increment[i][n] = std::uint32_t(std::int64_t(hz * TwoTo32 / internalRate));
            s_.staticDb[i][n] = float(std::min(tl, fm::tables::SilentTl) * fm::tables::DbPerTl);
            s_.dbPerSecond[i][n] = float(fm::tables::DecayDbPerSecond(chip));
            // Starts the first block's glide at the operator's static level, not at zero.
            s_.amplitude[i][n] = std::exp2(s_.staticDb[i][n] * (-1.0f / 6.0205999f));
        }
    }
    // The engine's half-band filter: 0.5 sinc(n / 2) under a Kaiser window, beta 8.
    const auto bessel0 = [](double x) {
        double sum = 1, term = 1;
        // Sums the power series of the Bessel function I0, where each term is the last times (x /
        // 2k) squared. For the arguments up to 8 used here the terms have vanished long before k =
        // 30.
        for (int k = 1; k < 30; ++k) {
            term *= (x / (2 * k)) * (x / (2 * k));
            sum += term;
        }
        return sum;
    };
    for (int j = 0; j < 16; ++j) {
        // Only odd distances from the centre need taps, as the sinc is zero at the even ones. The
        // signs alternate: tap 0 is about 0.317 and tap 1 about -0.103.
        const int n = 2 * j + 1;
        const double r = double(n) / 32;
        const double window = bessel0(8.0 * std::sqrt(1 - r * r)) / bessel0(8.0);
        s_.taps[std::size_t(j)] =
            float(std::sin(std::numbers::pi * n / 2) / (std::numbers::pi * n) * window);
    }
}

void Loop::Render(float* left, float* right, int frames) {
    while (frames > 0) {
        const int chunk = std::min(frames, MaxFrames);
        const int internal = chunk * s_.oversampling;
        // New samples go behind the 62 that Decimate kept from the chunk before.
        float* mix = s_.history.data() + 62;
        for (int at = 0; at < internal; at += Block)
            RenderBlock(s_, mix + at, std::min(Block, internal - at));
        // Decimate always halves the rate, so oversampling may only be 1 or 2.
        if (s_.oversampling == 1)
            std::copy(mix, mix + chunk, left);
        else
            Decimate(s_, left, chunk);
        std::copy(left, left + chunk, right);
        left += chunk;
        right += chunk;
        frames -= chunk;
    }
}

}  // namespace tight_loop
