#pragma once
// Mel-spaced triangular bands over a frame's frequency bins, as the offline measures (a note's
// frequency picture, the sound distance, the archive's features) group a spectrum.
//
//   mel(hz) = 2595 log10(1 + hz / 700)
//   band b  a triangle from edge b up to edge b + 1 and down to edge b + 2; the bands + 2
//           edges evenly spaced in mel from lowHz to highHz
//   a band too narrow to hold a bin takes the bin nearest its centre, with weight 1

#include <cstddef>
#include <vector>

namespace fm {

double HzToMel(double hz);
double MelToHz(double mel);

// The bands + 2 edges in Hz, lowHz first and highHz last.
std::vector<double> MelBandEdges(std::size_t bands, double lowHz, double highHz);

// Each band's weight of each bin 0..frame/2 of a `frame`-sample spectrum at `rate` Hz (not
// normalised: a bin at a band's centre weighs 1).
std::vector<std::vector<double>> MelBandWeights(std::size_t bands, double lowHz, double highHz,
                                                std::size_t frame, double rate);

}  // namespace fm
