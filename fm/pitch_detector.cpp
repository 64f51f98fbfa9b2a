#include "fm/pitch_detector.h"

#include <algorithm>
#include <cmath>
#include <complex>

#include "fm/fft.h"

namespace fm {

namespace {

constexpr double LowestHz = 30.0, HighestHz = 2000.0;
constexpr std::size_t Integration = 2048;  // samples the difference function sums over
constexpr double Threshold = 0.15;         // a dip of the normalised difference below this
constexpr double Unclear = 0.35;           // no dip below this: the window has no period
constexpr std::size_t MaxWindows = 32;
constexpr double AttackSeconds = 0.05;  // not looked at
constexpr double QuietDb = 30.0;        // windows this far below the loudest are skipped

// The period of one window (x: Integration + maxLag samples) in samples, 0 when unclear.
double WindowPeriod(const double* x, std::size_t minLag, std::size_t maxLag) {
    // d(t) = sum_j (x_j - x_j+t)^2 = e(0) + e(t) - 2 r(t), with the cross-correlation r from
    // one FFT and the energies e from a running sum.
    const std::size_t total = Integration + maxLag;
    std::size_t n = 1;
    while (n < 2 * total)
        n <<= 1;
    std::vector<std::complex<double>> a(n), b(n);
    for (std::size_t j = 0; j < Integration; ++j)
        a[j] = x[j];
    for (std::size_t j = 0; j < total; ++j)
        b[j] = x[j];
    Fft(a);
    Fft(b);
    for (std::size_t k = 0; k < n; ++k)
        a[k] = std::conj(a[k]) * b[k];
    Fft(a, true);
    std::vector<double> energy(maxLag + 1);
    double e = 0;
    for (std::size_t j = 0; j < Integration; ++j)
        e += x[j] * x[j];
    energy[0] = e;
    for (std::size_t t = 1; t <= maxLag; ++t) {
        e += x[t + Integration - 1] * x[t + Integration - 1] - x[t - 1] * x[t - 1];
        energy[t] = e;
    }
    std::vector<double> normalised(maxLag + 1, 1.0);
    double running = 0;
    for (std::size_t t = 1; t <= maxLag; ++t) {
        const double d = std::max(0.0, energy[0] + energy[t] - 2 * a[t].real() / double(n));
        running += d;
        normalised[t] = running > 0 ? d * double(t) / running : 1.0;
    }
    std::size_t best = 0;
    for (std::size_t t = minLag; t <= maxLag; ++t)
        if (normalised[t] < Threshold) {
            while (t + 1 <= maxLag && normalised[t + 1] < normalised[t])
                ++t;
            best = t;
            break;
        }
    if (best == 0) {
        best = minLag;
        for (std::size_t t = minLag; t <= maxLag; ++t)
            if (normalised[t] < normalised[best])
                best = t;
        if (normalised[best] >= Unclear)
            return 0;
    }
    if (best <= minLag || best >= maxLag)
        return double(best);
    const double l = normalised[best - 1], m = normalised[best], r = normalised[best + 1];
    const double curve = l - 2 * m + r;
    return double(best) + (curve > 0 ? 0.5 * (l - r) / curve : 0.0);
}

}  // namespace

PitchEstimate DetectPitch(const std::vector<float>& samples, double sampleRate) {
    PitchEstimate estimate;
    const std::size_t minLag = std::size_t(std::floor(sampleRate / HighestHz));
    const std::size_t maxLag = std::size_t(std::ceil(sampleRate / LowestHz));
    const std::size_t block = Integration + maxLag + 1;
    const std::size_t skip = std::size_t(AttackSeconds * sampleRate);
    if (samples.size() < skip + block)
        return estimate;

    // The windows: evenly over what follows the attack, the quiet ones left out.
    const std::size_t span = samples.size() - skip - block;
    const std::size_t count = std::min<std::size_t>(MaxWindows, span / (Integration / 2) + 1);
    std::vector<std::size_t> starts;
    std::vector<double> levels;
    double loudest = 0;
    for (std::size_t w = 0; w < count; ++w) {
        const std::size_t start = skip + (count > 1 ? span * w / (count - 1) : 0);
        double sum = 0;
        for (std::size_t j = 0; j < block; ++j)
            sum += double(samples[start + j]) * samples[start + j];
        starts.push_back(start);
        levels.push_back(sum);
        loudest = std::max(loudest, sum);
    }
    if (loudest <= 0)
        return estimate;

    std::vector<double> keys;
    std::vector<double> x(block);
    std::size_t heard = 0;
    for (std::size_t w = 0; w < starts.size(); ++w) {
        if (levels[w] < loudest * std::pow(10.0, -QuietDb / 10.0))
            continue;
        ++heard;
        for (std::size_t j = 0; j < block; ++j)
            x[j] = samples[starts[w] + j];
        const double period = WindowPeriod(x.data(), minLag, maxLag);
        if (period > 0)
            keys.push_back(KeyOfHz(sampleRate / period));
    }
    if (keys.empty())
        return estimate;
    std::vector<double> sorted = keys;
    std::nth_element(sorted.begin(), sorted.begin() + std::ptrdiff_t(sorted.size() / 2),
                     sorted.end());
    const double median = sorted[sorted.size() / 2];
    // The windows within half a semitone of the median give the answer and its clarity.
    double sum = 0;
    std::size_t agreeing = 0;
    for (double key : keys)
        if (std::abs(key - median) < 0.5) {
            sum += key;
            ++agreeing;
        }
    estimate.key = sum / double(agreeing);
    estimate.hz = HzOfKey(estimate.key);
    estimate.clarity = double(agreeing) / double(heard);
    return estimate;
}

double KeyOfHz(double hz) {
    return 69.0 + 12.0 * std::log2(hz / 440.0);
}
double HzOfKey(double key) {
    return 440.0 * std::exp2((key - 69.0) / 12.0);
}

}  // namespace fm
