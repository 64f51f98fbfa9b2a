#include "fm/waves.h"

#include <cmath>
#include <numbers>

#include "fm/readings.h"

namespace fm {

namespace {

// W2's curve at phase x (radians), as readings.h reads it.
double SquaredSine(double x) {
    return readings::SquaredSine(std::sin(x));
}

struct AllWaves {
    std::array<WaveTable, 8> table;
    AllWaves() {
        for (int w = 0; w < 8; ++w) {
            for (int i = 0; i < WaveSize; ++i) {
                const double a = WaveShape(w, double(i) / WaveSize);
                const double b = WaveShape(w, double(i + 1) / WaveSize);
                table[w][i] = {float(a), float(b - a)};
            }
        }
    }
};

}  // namespace

double WaveShape(int waveform, double theta) {
    theta -= std::floor(theta);
    const double x = 2 * std::numbers::pi * theta;
    const bool firstHalf = theta < 0.5;
    switch (waveform) {
    case 0:  // W1: sine
        return std::sin(x);
    case 1:  // W2: squared sine, sign kept
        return SquaredSine(x);
    case 2:  // W3: half sine
        return firstHalf ? std::sin(x) : 0.0;
    case 3:  // W4: half squared sine
        return firstHalf ? SquaredSine(x) : 0.0;
    case 4:  // W5: a double-speed sine in the first half
        return firstHalf ? std::sin(2 * x) : 0.0;
    case 5:  // W6: a double-speed squared sine in the first half
        return firstHalf ? SquaredSine(2 * x) : 0.0;
    case 6:  // W7: two positive sine humps in the first half
        return firstHalf ? std::abs(std::sin(2 * x)) : 0.0;
    default:  // W8: two positive squared-sine humps in the first half
        return firstHalf ? readings::SquaredSine(std::abs(std::sin(2 * x))) : 0.0;
    }
}

const WaveTable& Wave(int waveform) {
    static const AllWaves waves;
    return waves.table[waveform & 7];
}

}  // namespace fm
