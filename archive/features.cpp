// The features of a sound for "sounds like the current voice": a small picture of its
// spectrum over time, rendered once per voice by the engine and kept beside it.
#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdlib>
#include <vector>

#include "archive/archive.h"
#include "fm/fft.h"
#include "fm/mel_bands.h"
#include "fm/voice_analysis.h"

namespace archive {
namespace {

constexpr double Rate = 48000;       // what RenderNote renders at
constexpr std::size_t Frame = 1024;  // FFT frame, samples (21 ms)
constexpr std::size_t Bins = Frame / 2 + 1;
constexpr double LowestHz = 40, HighestHz = 16000;
constexpr double StepDb = 0.5;    // one step of a stored feature
constexpr double FloorDb = -100;  // what lies this far below the loudest cell is silence
constexpr int FloorStep = int(-FloorDb / StepDb);

const fm::NoteSpec& StandardNote() {
    static const fm::NoteSpec note{60, 100, 0.5, 0.25};
    return note;
}

}  // namespace

Features SoundFeatures(const std::uint8_t* block, std::size_t length) {
    static const std::vector<std::vector<double>> bands =
        fm::MelBandWeights(FeatureBands, LowestHz, HighestHz, Frame, Rate);
    static const std::vector<double> window = [] {
        std::vector<double> w(Frame);
        for (std::size_t i = 0; i < Frame; ++i)
            w[i] = 0.5 - 0.5 * std::cos(2 * M_PI * double(i) / double(Frame));
        return w;
    }();
    const std::vector<float> samples = fm::RenderNote(block, length, StandardNote());

    // Each slice's mean band power over the frames that start in it (hop: half a frame).
    std::array<double, FeatureBands * FeatureSlices> energy{};
    std::array<int, FeatureSlices> frames{};
    const std::size_t sliceLength = samples.size() / FeatureSlices;
    std::vector<std::complex<double>> x(Frame);
    for (std::size_t start = 0; start + Frame <= samples.size(); start += Frame / 2) {
        const std::size_t slice = std::min(FeatureSlices - 1, start / sliceLength);
        for (std::size_t i = 0; i < Frame; ++i)
            x[i] = samples[start + i] * window[i];
        fm::Fft(x);
        for (std::size_t b = 0; b < FeatureBands; ++b) {
            double e = 0;
            for (std::size_t k = 0; k < Bins; ++k)
                if (bands[b][k] != 0)
                    e += bands[b][k] * std::norm(x[k]);
            energy[slice * FeatureBands + b] += e;
        }
        ++frames[slice];
    }
    double loudest = 0;
    for (std::size_t s = 0; s < FeatureSlices; ++s)
        for (std::size_t b = 0; b < FeatureBands; ++b) {
            double& e = energy[s * FeatureBands + b];
            e = frames[s] ? e / frames[s] : 0;
            loudest = std::max(loudest, e);
        }

    Features features;
    for (std::size_t i = 0; i < features.size(); ++i) {
        int step = FloorStep;
        if (loudest > 0 && energy[i] > 0) {
            const double db = 10 * std::log10(energy[i] / loudest);
            step = std::clamp(int(std::lround(-db / StepDb)), 0, FloorStep);
        }
        features[i] = std::uint8_t(step);
    }
    return features;
}

double FeatureDistance(const Features& a, const Features& b) {
    int sum = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        sum += std::abs(int(a[i]) - int(b[i]));
    return sum * StepDb / double(a.size());
}

}  // namespace archive
