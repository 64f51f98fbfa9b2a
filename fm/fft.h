#pragma once
// A small in-place radix-2 FFT for offline measures (voice_analysis.cpp): not for the audio
// thread, which never needs a spectrum.

#include <complex>
#include <cstddef>
#include <vector>

namespace fm {

// Transforms x (its size a power of two, at least 1) in place: X[k] = sum x[n] e^(-2 pi i kn/N),
// or with `inverse` the sum with e^(+2 pi i kn/N), not divided by N.
void Fft(std::vector<std::complex<double>>& x, bool inverse = false);

}  // namespace fm
