// A frozen copy of the engine's code from before its rewrite for speed: golden_output_test
// renders every case with it and with the engine and compares. Change it only to follow a change
// of sound made on purpose in the engine.
//
#include "fm/tests/golden/decimator.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace fm::golden {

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
    // Output k is centred on internal sample 2k of this call, delayed by HalfTaps.
    const float* x = history_.data() + HalfTaps;
    for (int k = 0; k < frames; ++k) {
        const float* c = x + 2 * k;
        float y = 0.5f * c[0];
        for (int j = 0; j < int(taps.size()); ++j)
            y += taps[j] * (c[-(2 * j + 1)] + c[2 * j + 1]);
        out[k] = y;
    }
    const int internal = 2 * frames;
    std::copy(history_.begin() + internal, history_.begin() + internal + Taps - 1,
              history_.begin());
}

}  // namespace fm::golden
