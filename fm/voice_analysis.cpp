#include "fm/voice_analysis.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <numbers>

#include "fm/audibility.h"
#include "fm/fft.h"
#include "fm/mel_bands.h"
#include "fm/synth.h"

namespace fm {

namespace {

constexpr double Rate = 48000;

double ToDbfs(double level) {
    return level > 0 ? std::max(SilenceDbfs, 20 * std::log10(level)) : SilenceDbfs;
}

// A second-order section, transposed direct form II, in double precision.
struct Biquad {
    double b0, b1, b2, a1, a2;  // a0 = 1
    double s1 = 0, s2 = 0;      // state

    double Step(double x) {
        const double y = b0 * x + s1;
        s1 = b1 * x - a1 * y + s2;
        s2 = b2 * x - a2 * y;
        return y;
    }
};

// A 2nd-order section of a Butterworth filter by the bilinear transform, the corner prewarped;
// q = 1/sqrt(2) is the 2nd-order Butterworth itself.
Biquad Butterworth(double cornerHz, bool highPass, double q = std::numbers::sqrt2 / 2) {
    const double k = std::tan(std::numbers::pi * cornerHz / Rate);
    const double norm = 1 / (1 + k / q + k * k);
    const double a1 = 2 * (k * k - 1) * norm, a2 = (1 - k / q + k * k) * norm;
    if (highPass)
        return {norm, -2 * norm, norm, a1, a2};
    const double b0 = k * k * norm;
    return {b0, 2 * b0, b0, a1, a2};
}

// What a listener can hear of the rendering: 20 Hz - 20 kHz. The high-pass is of 4th order
// (two sections, Q 0.541 and 1.307), 48 dB down at 5 Hz: a 2nd-order one leaves a 5 Hz wobble
// at half scale at -30 dBFS, which would count as audible.
std::vector<double> BandFiltered(const std::vector<float>& samples) {
    Biquad highPass1 = Butterworth(20, true, 0.54119610014619701);
    Biquad highPass2 = Butterworth(20, true, 1.3065629648763766);
    Biquad lowPass = Butterworth(20000, false);
    std::vector<double> out(samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i)
        out[i] = lowPass.Step(highPass2.Step(highPass1.Step(samples[i])));
    return out;
}

// Integrated loudness (ITU-R BS.1770, one channel of weight 1): the K-weighting's shelf and
// high-pass with their published 48 kHz coefficients, mean squares of 400 ms blocks that
// overlap by 75 %, the absolute gate at -70 LUFS and the relative gate 10 LU below the
// loudness of the blocks that pass it.
double IntegratedLufs(const std::vector<float>& samples) {
    Biquad shelf{1.53512485958697, -2.69169618940638, 1.19839281085285, -1.69065929318241,
                 0.73248077421585};
    Biquad highPass{1.0, -2.0, 1.0, -1.99004745483398, 0.99007225036621};
    std::vector<double> squared(samples.size() + 1);  // running sum of the weighted squares
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const double y = highPass.Step(shelf.Step(samples[i]));
        squared[i + 1] = squared[i] + y * y;
    }
    constexpr std::size_t Block = 19200, Step = 4800;  // 400 ms, 100 ms
    const std::size_t n = samples.size();
    std::vector<double> blocks;  // mean squares
    if (n == 0)
        return SilenceDbfs;
    if (n < Block)
        blocks.push_back(squared[n] / double(n));  // a short note is one block
    for (std::size_t start = 0; start + Block <= n; start += Step)
        blocks.push_back((squared[start + Block] - squared[start]) / double(Block));

    const auto lufs = [](double meanSquare) { return -0.691 + 10 * std::log10(meanSquare); };
    const auto gatedMean = [&](double gateLufs) {
        double sum = 0;
        std::size_t count = 0;
        for (double z : blocks)
            if (z > 0 && lufs(z) > gateLufs) {
                sum += z;
                ++count;
            }
        return count ? sum / double(count) : 0.0;
    };
    const double absolute = gatedMean(-70);
    if (absolute <= 0)
        return SilenceDbfs;
    const double relative = gatedMean(lufs(absolute) - 10);
    return std::max(SilenceDbfs, lufs(relative));
}

// Where the held part is looked at: from 0.1 s into the note (past most attacks) to the
// note-off, `frames` frames of `length` samples spread evenly over it. Fewer frames when it is
// short; none when the note holds less than one frame.
std::vector<std::size_t> HeldFrames(std::size_t heldSamples, std::size_t length,
                                    std::size_t frames) {
    const std::size_t from = std::min(heldSamples, std::size_t(0.1 * Rate));
    std::size_t start = from;
    if (heldSamples < start + length)
        start = heldSamples >= length ? heldSamples - length : 0;
    if (heldSamples < length)
        return {};
    const std::size_t room = heldSamples - length - start;
    const std::size_t count = std::min(frames, room / (length / 4) + 1);
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < count; ++i)
        starts.push_back(start + (count > 1 ? room * i / (count - 1) : 0));
    return starts;
}

// The fundamental by YIN: the cumulative-mean-normalised difference function of each frame,
// its first dip below the threshold taken to its minimum and refined by a parabola; the median
// of the frames that found one. No pitch (0) when fewer than half of the frames are periodic
// enough: noise and silence have no dip.
double PitchHz(const std::vector<double>& x, std::size_t heldSamples) {
    constexpr double LowestHz = 30, HighestHz = 5000;
    constexpr std::size_t Window = 2048;
    constexpr std::size_t MaxLag = std::size_t(Rate / LowestHz) + 1;  // 1601
    constexpr std::size_t MinLag = std::size_t(Rate / HighestHz);     // 9
    constexpr std::size_t Span = Window + MaxLag, Size = 4096;        // Span fits in Size
    constexpr double Threshold = 0.15;
    static_assert(Span <= Size);

    const auto starts = HeldFrames(std::min(heldSamples, x.size()), Span, 8);
    std::vector<double> found;
    for (std::size_t start : starts) {
        const double* frame = x.data() + start;
        double energy = 0;
        for (std::size_t j = 0; j < Window; ++j)
            energy += frame[j] * frame[j];
        if (energy < Window * 1e-10)  // below -100 dBFS RMS: silence
            continue;
        // d(lag) = e(0) + e(lag) - 2 r(lag), r by correlating the window with the span.
        std::vector<std::complex<double>> a(Size), b(Size);
        for (std::size_t j = 0; j < Window; ++j)
            a[j] = frame[j];
        for (std::size_t j = 0; j < Span; ++j)
            b[j] = frame[j];
        Fft(a);
        Fft(b);
        for (std::size_t k = 0; k < Size; ++k)
            b[k] *= std::conj(a[k]);
        Fft(b, true);
        std::vector<double> prefix(Span + 1);
        for (std::size_t j = 0; j < Span; ++j)
            prefix[j + 1] = prefix[j] + frame[j] * frame[j];
        std::vector<double> d(MaxLag + 1);
        for (std::size_t lag = 1; lag <= MaxLag; ++lag) {
            const double shifted = prefix[lag + Window] - prefix[lag];
            d[lag] = std::max(0.0, energy + shifted - 2 * b[lag].real() / double(Size));
        }
        std::vector<double> normalised(MaxLag + 1, 1.0);
        double running = 0;
        for (std::size_t lag = 1; lag <= MaxLag; ++lag) {
            running += d[lag];
            normalised[lag] = running > 0 ? d[lag] * double(lag) / running : 1.0;
        }
        std::size_t lag = MinLag;
        while (lag < MaxLag && normalised[lag] >= Threshold)
            ++lag;
        if (lag >= MaxLag)
            continue;  // aperiodic
        while (lag + 1 < MaxLag && normalised[lag + 1] < normalised[lag])
            ++lag;
        double refined = double(lag);
        if (lag > 1 && lag < MaxLag) {
            const double l = normalised[lag - 1], c = normalised[lag], r = normalised[lag + 1];
            const double curve = l - 2 * c + r;
            if (curve > 0)
                refined += 0.5 * (l - r) / curve;
        }
        const double hz = Rate / refined;
        if (hz >= LowestHz && hz <= HighestHz)
            found.push_back(hz);
    }
    if (found.empty() || 2 * found.size() < starts.size())
        return 0;
    std::sort(found.begin(), found.end());
    const std::size_t m = found.size() / 2;
    return found.size() % 2 ? found[m] : 0.5 * (found[m - 1] + found[m]);
}

constexpr std::size_t SpectrumFrame = 2048;

std::vector<double> HannWindow() {
    std::vector<double> w(SpectrumFrame);
    for (std::size_t i = 0; i < SpectrumFrame; ++i)
        w[i] = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * double(i) / double(SpectrumFrame));
    return w;
}

// The power spectrum (bins 0 to N/2) of one Hann-windowed frame from `start`, zero-padded past
// the end of x.
template <typename Sample>
std::vector<double> PowerSpectrum(const std::vector<Sample>& x, std::size_t start,
                                  const std::vector<double>& window) {
    std::vector<std::complex<double>> bins(SpectrumFrame);
    for (std::size_t i = 0; i < SpectrumFrame && start + i < x.size(); ++i)
        bins[i] = double(x[start + i]) * window[i];
    Fft(bins);
    std::vector<double> power(SpectrumFrame / 2 + 1);
    for (std::size_t k = 0; k < power.size(); ++k)
        power[k] = std::norm(bins[k]);
    return power;
}

// The magnitude-weighted mean frequency of the held part's spectrum, averaged over up to eight
// frames.
double CentroidHz(const std::vector<double>& x, std::size_t heldSamples) {
    const std::size_t held = std::min(heldSamples, x.size());
    auto starts = HeldFrames(held, SpectrumFrame, 8);
    if (starts.empty() && held > 0)
        starts.push_back(0);  // shorter than a frame: the whole held part, zero-padded
    const auto window = HannWindow();
    std::vector<double> magnitude(SpectrumFrame / 2 + 1);
    for (std::size_t start : starts) {
        const auto power = PowerSpectrum(x, start, window);
        for (std::size_t k = 0; k < power.size(); ++k)
            magnitude[k] += std::sqrt(power[k]);
    }
    double weighted = 0, total = 0;
    for (std::size_t k = 0; k < magnitude.size(); ++k) {
        weighted += magnitude[k] * double(k) * Rate / double(SpectrumFrame);
        total += magnitude[k];
    }
    return total > 1e-9 ? weighted / total : 0;
}

}  // namespace

std::vector<float> RenderNote(const std::uint8_t* block, std::size_t length, const NoteSpec& note) {
    constexpr std::size_t Chunk = 512;
    const std::size_t held = std::size_t(std::lround(std::max(0.0, note.heldSeconds) * Rate));
    const std::size_t released =
        std::size_t(std::lround(std::max(0.0, note.releasedSeconds) * Rate));
    Synth synth(Rate, 1);  // a fresh engine each time: no state from an earlier note
    synth.LoadVoice(block, length);
    const int key = std::clamp(note.key, 0, 127);
    synth.NoteOn(key, std::clamp(note.velocity, 1, 127));
    std::vector<float> left(held + released);
    std::array<float, Chunk> right;
    for (std::size_t done = 0; done < left.size();) {
        if (done == held)
            synth.NoteOff(key);
        const std::size_t end = done < held ? held : left.size();
        const std::size_t n = std::min(Chunk, end - done);
        synth.Render(left.data() + done, right.data(), n);
        done += n;
    }
    return left;
}

NoteAnalysis AnalyseNote(const std::uint8_t* block, std::size_t length, const NoteSpec& note,
                         Measures measures) {
    const auto samples = RenderNote(block, length, note);
    const std::size_t held = std::size_t(std::lround(std::max(0.0, note.heldSeconds) * Rate));
    return AnalyseSamples(samples, held, measures);
}

NoteAnalysis AnalyseSamples(const std::vector<float>& samples, std::size_t heldSamples,
                            Measures measures) {
    NoteAnalysis a;
    double peak = 0;
    for (float s : samples)
        peak = std::max(peak, double(std::abs(s)));
    a.peakDbfs = ToDbfs(peak);

    const auto band = BandFiltered(samples);
    double bandPeak = 0;
    std::size_t at = 0;
    for (std::size_t i = 0; i < band.size(); ++i)
        if (std::abs(band[i]) > bandPeak) {
            bandPeak = std::abs(band[i]);
            at = i;
        }
    a.bandPeakDbfs = ToDbfs(bandPeak);
    a.peakSeconds = double(at) / Rate;
    a.loudnessLufs = IntegratedLufs(samples);
    if (measures == Measures::Levels)
        return a;
    a.pitchHz = PitchHz(band, heldSamples);
    a.centroidHz = CentroidHz(band, heldSamples);
    return a;
}

namespace {

// Mel-spaced triangular bands over the bins of a 2048-sample frame at 48 kHz. A band narrower
// than a bin (the lowest) takes the bin nearest its centre.
constexpr int MelBands = 40;
constexpr double LowestBandHz = 20, HighestBandHz = 20000;

using BandWeights = std::vector<std::vector<double>>;

BandWeights MelWeights() {
    return MelBandWeights(MelBands, LowestBandHz, HighestBandHz, SpectrumFrame, Rate);
}

// Each frame's band energies in dB relative to the rendering's mean frame energy, floored 60 dB
// below it: a level change shifts nothing, and what lies that far below the sound (a window's
// leakage, a fading tail) counts as equal.
std::vector<std::array<double, MelBands>> MelFrames(const std::vector<float>& x,
                                                    const BandWeights& weights) {
    constexpr std::size_t Hop = SpectrumFrame / 2;
    constexpr double Floor = 1e-6;  // -60 dB
    const auto window = HannWindow();
    const std::size_t frames = x.size() <= SpectrumFrame ? 1 : (x.size() - SpectrumFrame) / Hop + 1;
    std::vector<std::array<double, MelBands>> energy(frames);
    double mean = 0;
    for (std::size_t f = 0; f < frames; ++f) {
        const auto power = PowerSpectrum(x, f * Hop, window);
        for (int b = 0; b < MelBands; ++b) {
            double e = 0;
            for (std::size_t k = 0; k < power.size(); ++k)
                e += weights[b][k] * power[k];
            energy[f][b] = e;
            mean += e;
        }
    }
    mean /= double(frames);
    for (auto& frame : energy)
        for (double& e : frame)
            e = 10 * std::log10((mean > 0 ? e / mean : 0) + Floor);
    return energy;
}

}  // namespace

double SpectralDistance(const std::vector<float>& a, const std::vector<float>& b) {
    static const BandWeights weights = MelWeights();
    const auto x = MelFrames(a, weights), y = MelFrames(b, weights);
    const std::size_t frames = std::min(x.size(), y.size());
    double sum = 0;
    for (std::size_t f = 0; f < frames; ++f)
        for (int band = 0; band < MelBands; ++band)
            sum += std::abs(x[f][band] - y[f][band]);
    return sum / double(frames * MelBands);
}

double EvenLoudnessGainDb(const NoteAnalysis& analysis, double targetLufs, double peakCeilingDbfs,
                          double maxGainDb) {
    if (analysis.loudnessLufs <= SilenceDbfs || analysis.peakDbfs <= SilenceDbfs)
        return 0;
    const double gain =
        std::min(targetLufs - analysis.loudnessLufs, peakCeilingDbfs - analysis.peakDbfs);
    return std::clamp(gain, -maxGainDb, maxGainDb);
}

}  // namespace fm
