#include "fm/sound_distance.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <numbers>

#include "fm/mel_bands.h"

namespace fm {

namespace {

constexpr double SampleRate = 48000.0;
constexpr double LowestHz = 40.0, HighestHz = 16000.0;
constexpr std::size_t FrameSizes[SoundPrint::Resolutions] = {256, 1024, 4096};
constexpr std::size_t BandCounts[SoundPrint::Resolutions] = {16, 32, 64};
constexpr double PartWeight = 0.25;  // each of the three resolutions and the envelope
// Added to every power so that digital silence has a level (far below the floor).
constexpr double TinyPower = 1e-30;

// One frame size's fixed tables: the Hann window, the real FFT's twiddles (a complex FFT of
// half the size over the even and odd samples, then one step of unpacking) and the mel bands'
// triangular weights over the bins.
struct Plan {
    std::size_t size = 0, half = 0;
    std::vector<float> window;
    std::vector<std::uint32_t> reversed;       // bit-reversed index, half-size FFT
    std::vector<std::complex<float>> twiddle;  // e^(-2 pi i j / half), j < half / 2
    std::vector<std::complex<float>> unpack;   // e^(-2 pi i k / size), k <= half
    struct Band {
        std::size_t first = 0;      // first bin
        std::vector<float> weight;  // over bins first, first + 1, ...; they sum to 1
    };
    std::vector<Band> bands;

    Plan(std::size_t frameSize, std::size_t bandCount) : size(frameSize), half(frameSize / 2) {
        const double pi = std::numbers::pi;
        window.resize(size);
        for (std::size_t n = 0; n < size; ++n)
            window[n] = float(0.5 - 0.5 * std::cos(2 * pi * double(n) / double(size)));
        unsigned bits = 0;
        while ((std::size_t(1) << bits) < half)
            ++bits;
        reversed.resize(half);
        for (std::size_t i = 0; i < half; ++i) {
            std::uint32_t r = 0;
            for (unsigned b = 0; b < bits; ++b)
                r |= ((i >> b) & 1u) << (bits - 1 - b);
            reversed[i] = r;
        }
        twiddle.resize(half / 2);
        for (std::size_t j = 0; j < half / 2; ++j)
            twiddle[j] = std::polar(1.0f, float(-2 * pi * double(j) / double(half)));
        unpack.resize(half + 1);
        for (std::size_t k = 0; k <= half; ++k)
            unpack[k] = std::polar(1.0f, float(-2 * pi * double(k) / double(size)));

        // Triangles between mel-spaced edges; a band too narrow to hold a bin takes the bin
        // nearest its centre.
        const double binHz = SampleRate / double(size);
        const std::vector<double> edges = MelBandEdges(bandCount, LowestHz, HighestHz);
        bands.resize(bandCount);
        for (std::size_t b = 0; b < bandCount; ++b) {
            const double lo = edges[b], mid = edges[b + 1], hi = edges[b + 2];
            const std::size_t first = std::size_t(std::ceil(lo / binHz));
            std::vector<float> weight;
            for (std::size_t k = first; double(k) * binHz < hi && k <= half; ++k) {
                const double hz = double(k) * binHz;
                weight.push_back(
                    float(hz <= mid ? (hz - lo) / (mid - lo) : (hi - hz) / (hi - mid)));
            }
            double sum = 0;
            for (float w : weight)
                sum += w;
            Band band;
            if (sum <= 0) {
                band.first = std::min<std::size_t>(half, std::size_t(std::lround(mid / binHz)));
                band.weight = {1.0f};
            } else {
                band.first = first;
                for (float& w : weight)
                    w = float(w / sum);
                band.weight = std::move(weight);
            }
            bands[b] = std::move(band);
        }
    }

    // The power of bins 0..half of one frame (`frame`: size samples, zero past the end). The
    // arithmetic is written out on real and imaginary parts: std::complex's product guards
    // against infinities at a cost that would be most of the print's time.
    void Power(const float* frame, std::vector<float>& re, std::vector<float>& im,
               std::vector<float>& power) const {
        re.resize(half);
        im.resize(half);
        for (std::size_t i = 0; i < half; ++i) {
            re[reversed[i]] = frame[2 * i] * window[2 * i];
            im[reversed[i]] = frame[2 * i + 1] * window[2 * i + 1];
        }
        for (std::size_t length = 2; length <= half; length <<= 1) {
            const std::size_t h = length / 2, step = half / length;
            for (std::size_t start = 0; start < half; start += length)
                for (std::size_t k = 0; k < h; ++k) {
                    const float wr = twiddle[k * step].real(), wi = twiddle[k * step].imag();
                    const std::size_t top = start + k, bottom = top + h;
                    const float oddRe = wr * re[bottom] - wi * im[bottom];
                    const float oddIm = wr * im[bottom] + wi * re[bottom];
                    re[bottom] = re[top] - oddRe;
                    im[bottom] = im[top] - oddIm;
                    re[top] += oddRe;
                    im[top] += oddIm;
                }
        }
        power.resize(half + 1);
        for (std::size_t k = 0; k <= half; ++k) {
            // Z[k] and conj(Z[half - k]) give the even and the odd samples' transforms.
            const std::size_t a = k % half, b = (half - k) % half;
            const float evenRe = 0.5f * (re[a] + re[b]), evenIm = 0.5f * (im[a] - im[b]);
            const float oddRe = 0.5f * (im[a] + im[b]), oddIm = -0.5f * (re[a] - re[b]);
            const float ur = unpack[k].real(), ui = unpack[k].imag();
            const float xr = evenRe + ur * oddRe - ui * oddIm;
            const float xi = evenIm + ur * oddIm + ui * oddRe;
            power[k] = xr * xr + xi * xi;
        }
    }
};

const Plan& PlanOf(std::size_t resolution) {
    static const Plan plans[SoundPrint::Resolutions] = {Plan(FrameSizes[0], BandCounts[0]),
                                                        Plan(FrameSizes[1], BandCounts[1]),
                                                        Plan(FrameSizes[2], BandCounts[2])};
    return plans[resolution];
}

float Db(double power) {
    return float(10.0 * std::log10(power + TinyPower));
}

// Mean absolute difference of two frames x width tables, over the longer one's frames; the
// shorter continues at the floor.
double PartDistance(const std::vector<float>& a, const std::vector<float>& b, std::size_t width) {
    if (width == 0)
        return 0;
    const std::vector<float>& longer = a.size() >= b.size() ? a : b;
    const std::vector<float>& shorter = a.size() >= b.size() ? b : a;
    if (longer.empty())
        return 0;
    double sum = 0;
    for (std::size_t i = 0; i < shorter.size(); ++i)
        sum += std::abs(double(a[i]) - double(b[i]));
    for (std::size_t i = shorter.size(); i < longer.size(); ++i)
        sum += double(longer[i]) - SoundPrint::FloorDb;
    return sum / double(longer.size());
}

}  // namespace

SoundPrint MakeSoundPrint(const std::vector<float>& samples) {
    SoundPrint print;
    const std::size_t length =
        std::min(samples.size(), std::size_t(SoundPrint::MaxSeconds * SampleRate));
    for (std::size_t i = 0; i < length && print.silent; ++i)
        print.silent = samples[i] == 0.0f;

    std::vector<float> frame, re, im, power;
    for (std::size_t r = 0; r < SoundPrint::Resolutions; ++r) {
        const Plan& plan = PlanOf(r);
        const std::size_t hop = plan.size / 2;
        const std::size_t frames = length == 0 ? 0 : (length + hop - 1) / hop;
        const std::size_t bandCount = plan.bands.size();
        print.bandCount[r] = bandCount;
        std::vector<float>& bands = print.bands[r];
        bands.assign(frames * bandCount, float(SoundPrint::FloorDb));
        std::vector<float> frameDb(frames, float(SoundPrint::FloorDb));
        if (print.silent)
            continue;
        frame.resize(plan.size);
        float loudest = -1e30f, loudestBand = -1e30f;
        for (std::size_t f = 0; f < frames; ++f) {
            const std::size_t start = f * hop;
            const std::size_t n = std::min(plan.size, length - start);
            std::copy_n(samples.begin() + std::ptrdiff_t(start), n, frame.begin());
            std::fill(frame.begin() + std::ptrdiff_t(n), frame.end(), 0.0f);
            plan.Power(frame.data(), re, im, power);
            double total = 0;
            for (float p : power)
                total += p;
            frameDb[f] = Db(total);
            loudest = std::max(loudest, frameDb[f]);
            for (std::size_t b = 0; b < bandCount; ++b) {
                const Plan::Band& band = plan.bands[b];
                double sum = 0;
                for (std::size_t k = 0; k < band.weight.size(); ++k)
                    sum += double(band.weight[k]) * power[band.first + k];
                bands[f * bandCount + b] = Db(sum);
                loudestBand = std::max(loudestBand, bands[f * bandCount + b]);
            }
        }
        // Levels relative to the loudest band of any frame (the envelope: the loudest frame).
        for (float& level : bands)
            level = std::max(float(SoundPrint::FloorDb), level - loudestBand);
        if (r == 0) {
            print.envelope = frameDb;
            for (float& level : print.envelope)
                level = std::max(float(SoundPrint::FloorDb), level - loudest);
        }
    }
    if (print.silent)
        print.envelope.assign(print.Frames(0), float(SoundPrint::FloorDb));
    return print;
}

double SoundDistance(const SoundPrint& a, const SoundPrint& b) {
    double distance = 0;
    for (std::size_t r = 0; r < SoundPrint::Resolutions; ++r)
        distance += PartWeight * PartDistance(a.bands[r], b.bands[r], a.bandCount[r]);
    distance += PartWeight * PartDistance(a.envelope, b.envelope, 1);
    return distance;
}

double SoundDistance(const std::vector<float>& a, const std::vector<float>& b) {
    return SoundDistance(MakeSoundPrint(a), MakeSoundPrint(b));
}

}  // namespace fm
