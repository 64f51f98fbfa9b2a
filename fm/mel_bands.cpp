/*
 * Places edges evenly in mel, turns them back into Hz and weighs each bin's frequency against
 * three consecutive edges. Neighbouring bands share two edges, so one falls where the next rises.
 */
#include "fm/mel_bands.h"

#include <algorithm>
#include <cmath>

namespace fm {

double HzToMel(double hz) {
    return 2595.0 * std::log10(1.0 + hz / 700.0);
}

double MelToHz(double mel) {
    return 700.0 * (std::pow(10.0, mel / 2595.0) - 1.0);
}

std::vector<double> MelBandEdges(std::size_t bands, double lowHz, double highHz) {
    std::vector<double> edges(bands + 2);
    // Dividing by bands + 1 makes the last fraction 1: three bands give 0, 1/4, 1/2, 3/4, 1.
    for (std::size_t e = 0; e < edges.size(); ++e)
        edges[e] = MelToHz(HzToMel(lowHz) +
                           (HzToMel(highHz) - HzToMel(lowHz)) * double(e) / double(bands + 1));
    return edges;
}

std::vector<std::vector<double>> MelBandWeights(std::size_t bands, double lowHz, double highHz,
                                                std::size_t frame, double rate) {
    const std::size_t bins = frame / 2 + 1;
    const double binHz = rate / double(frame);
    const std::vector<double> edge = MelBandEdges(bands, lowHz, highHz);
    std::vector<std::vector<double>> weights(bands);
    for (std::size_t b = 0; b < bands; ++b) {
        auto& w = weights[b];
        w.assign(bins, 0.0);
        double sum = 0;
        for (std::size_t k = 0; k < bins; ++k) {
            const double hz = double(k) * binHz;
            // Strict comparisons also keep coinciding edges from dividing by zero.
            if (hz > edge[b] && hz < edge[b + 2])
                w[k] = hz <= edge[b + 1] ? (hz - edge[b]) / (edge[b + 1] - edge[b])
                                         : (edge[b + 2] - hz) / (edge[b + 2] - edge[b + 1]);
            sum += w[k];
        }
        // Weights inside a band are positive, so zero means it holds no bin. Edges 50, 60, 70 with
        // 46.875 Hz bins: 60 / 46.875 = 1.28, bin 1. The min keeps a centre above the last bin in
        // range.
        if (sum == 0)
            w[std::min(bins - 1, std::size_t(std::lround(edge[b + 1] / binHz)))] = 1;
    }
    return weights;
}

}  // namespace fm
