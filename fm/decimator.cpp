#include "fm/decimator.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <tuple>

namespace fm {

const std::array<float, (HalfBandDecimator::HalfTaps + 1) / 2>& HalfBandDecimator::OddTaps() {
    static const auto taps = [] {
        // Half-band low-pass at a quarter of the internal rate: 0.5 sinc(n / 2), Kaiser window.
        constexpr double Beta = 8.0;
        const auto bessel0 = [](double x) {
            double sum = 1, term = 1;
            for (int k = 1; k < 30; ++k) {
                term *= (x / (2 * k)) * (x / (2 * k));
                sum += term;
            }
            return sum;
        };
        std::array<float, (HalfTaps + 1) / 2> t{};
        for (int j = 0; j < int(t.size()); ++j) {
            const int n = 2 * j + 1;
            const double r = double(n) / (HalfTaps + 1);
            const double window = bessel0(Beta * std::sqrt(1 - r * r)) / bessel0(Beta);
            t[j] = float(std::sin(std::numbers::pi * n / 2) / (std::numbers::pi * n) * window);
        }
        return t;
    }();
    return taps;
}

HalfBandDecimator::HalfBandDecimator() {
    (void)OddTaps();  // computes the taps now, not on the audio thread
}

void HalfBandDecimator::Decimate(float* out, int frames) {
    // A copy beside the loop's other data: read from the static table itself, the loop ran
    // measurably slower (bench/fm, oversampled).
    const std::array<float, (HalfTaps + 1) / 2> taps = OddTaps();
    // Output k is centred on internal sample 2k of this call, delayed by HalfTaps: on the odd
    // sample 2k + HalfTaps of the history, whose neighbours at odd distances are the even
    // samples. Split into even and odd samples, each output is a sum over consecutive evens,
    // and the loops below run over outputs side by side (the compiler vectorises them), each
    // output's sum in the same order as one at a time.
    constexpr int Odd = int(std::tuple_size_v<decltype(taps)>);  // 16 odd taps
    const int evens = frames + 2 * Odd;
    alignas(32) float even[MaxFrames + 2 * Odd];
    alignas(32) float y[MaxFrames];
    for (int m = 0; m < evens; ++m)
        even[m] = history_[std::size_t(2 * m)];
    for (int k = 0; k < frames; ++k)
        y[k] = 0.5f * history_[std::size_t(2 * k + HalfTaps)];
    for (int j = 0; j < Odd; ++j) {
        const float tap = taps[std::size_t(j)];
        const float* before = even + Odd - 1 - j;  // sample 2k + HalfTaps - (2j + 1)
        const float* after = even + Odd + j;       // sample 2k + HalfTaps + (2j + 1)
        for (int k = 0; k < frames; ++k)
            y[k] += tap * (before[k] + after[k]);
    }
    std::copy(y, y + frames, out);
    const int internal = 2 * frames;
    std::copy(history_.begin() + internal, history_.begin() + internal + Taps - 1,
              history_.begin());
}

}  // namespace fm
