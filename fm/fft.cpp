#include "fm/fft.h"

#include <cmath>
#include <numbers>
#include <utility>

namespace fm {

void Fft(std::vector<std::complex<double>>& x, bool inverse) {
    const std::size_t n = x.size();
    // Bit-reversed order first, then butterflies of growing length.
    for (std::size_t i = 1, j = 0; i < n; ++i) {
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j |= bit;
        if (i < j)
            std::swap(x[i], x[j]);
    }
    const double sign = inverse ? 1.0 : -1.0;
    for (std::size_t length = 2; length <= n; length <<= 1) {
        const std::size_t half = length / 2;
        // The twiddles of this length from cos and sin each (no recurrence: no drift).
        std::vector<std::complex<double>> twiddle(half);
        for (std::size_t k = 0; k < half; ++k) {
            const double angle = sign * 2 * std::numbers::pi * double(k) / double(length);
            twiddle[k] = {std::cos(angle), std::sin(angle)};
        }
        for (std::size_t start = 0; start < n; start += length)
            for (std::size_t k = 0; k < half; ++k) {
                const std::complex<double> odd = twiddle[k] * x[start + k + half];
                x[start + k + half] = x[start + k] - odd;
                x[start + k] += odd;
            }
    }
}

}  // namespace fm
