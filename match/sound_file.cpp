/*
 * Turns a sound file on disk into mono float samples at EngineRate, and offers resampling and
 * trimming as steps of their own. Reading checks the path, decodes through libsndfile, averages
 * the channels, refuses a silent result and only then resamples. Failures found on the way come
 * back in the SoundFile as a fault with a message. Reading does not trim: a caller that wants that
 * applies it to the returned samples. Resampling takes its weights from a table built on first use
 * and shared by later calls.
 */
#include "match/sound_file.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <numbers>
#include <system_error>

namespace match {

namespace {

// Below this peak (-80 dBFS) a file holds nothing to match.
constexpr float SilentPeak = 1e-4f;

// The resampling kernel: a sinc over ZeroCrossings zero crossings each side, under a Blackman
// window, tabulated at Steps points per crossing and read with linear interpolation.
constexpr int ZeroCrossings = 24;
constexpr int Steps = 256;

const std::vector<float>& Kernel() {
    static const std::vector<float> kernel = [] {
        // The last two entries, 6144 and 6145, are both 0: they let Resample read entry i + 1 even
        // when a sample lies exactly 24 crossings away.
        std::vector<float> k(ZeroCrossings * Steps + 2);
        const double pi = std::numbers::pi;
        for (std::size_t i = 0; i < k.size(); ++i) {
            const double x = double(i) / Steps;  // in zero crossings
            // At x = 0 the quotient would be 0 / 0, a NaN at the kernel's centre; its limit there
            // is 1.
            const double sinc = x == 0 ? 1.0 : std::sin(pi * x) / (pi * x);
            const double w = x >= ZeroCrossings ? 0.0
                                                : 0.42 + 0.5 * std::cos(pi * x / ZeroCrossings) +
                                                      0.08 * std::cos(2 * pi * x / ZeroCrossings);
            k[i] = float(sinc * w);
        }
        return k;
    }();
    return kernel;
}

SoundFile Failed(SoundFile::Fault fault, std::string error) {
    SoundFile file;
    file.fault = fault;
    file.error = std::move(error);
    return file;
}

}  // namespace

// Output sample n lies at t = n / ratio in the input and is the weighted sum of the input samples
// within reach of t; input beyond either end counts as 0. From 96000 to 48000 the ratio is 0.5,
// the cutoff 0.485 and the reach about 49.5 samples each side.
std::vector<float> Resample(const std::vector<float>& samples, double fromRate, double toRate) {
    if (fromRate == toRate || samples.empty())
        return samples;
    const std::vector<float>& kernel = Kernel();
    const double ratio = toRate / fromRate;
    // Cut at the lower Nyquist frequency, a little below it so the window's skirt stays there.
    const double cutoff = std::min(1.0, ratio) * 0.97;
    const double reach = ZeroCrossings / cutoff;  // input samples each side
    const std::size_t count = std::size_t(std::floor(double(samples.size()) * ratio));
    std::vector<float> out(count);
    const std::ptrdiff_t last = std::ptrdiff_t(samples.size()) - 1;
    for (std::size_t n = 0; n < count; ++n) {
        const double t = double(n) / ratio;
        const std::ptrdiff_t first =
            std::max<std::ptrdiff_t>(0, std::ptrdiff_t(std::ceil(t - reach)));
        const std::ptrdiff_t end =
            std::min<std::ptrdiff_t>(last, std::ptrdiff_t(std::floor(t + reach)));
        double sum = 0;
        for (std::ptrdiff_t k = first; k <= end; ++k) {
            const double x = std::abs(t - double(k)) * cutoff * Steps;
            const std::size_t i = std::size_t(x);
            if (i + 1 >= kernel.size())
                continue;
            const double frac = x - double(i);
            sum += samples[std::size_t(k)] * (kernel[i] + frac * (kernel[i + 1] - kernel[i]));
        }
        // A lower cutoff spreads the kernel over more input samples, which raises the sum by about
        // 1 / cutoff; this factor brings the gain back to about 1.
        out[n] = float(sum * cutoff);
    }
    return out;
}

std::vector<float> TrimSilence(const std::vector<float>& samples, double startDb, double endDb) {
    float peak = 0;
    for (float s : samples)
        peak = std::max(peak, std::abs(s));
    if (peak == 0)
        return {};
    // Levels are relative to the peak, so a quiet recording is trimmed like a loud one: -40 dB is
    // 0.01 of the peak, -60 dB is 0.001.
    const float startLevel = peak * float(std::pow(10.0, startDb / 20));
    const float endLevel = peak * float(std::pow(10.0, endDb / 20));
    std::size_t first = 0, last = samples.size();
    while (first < samples.size() && std::abs(samples[first]) < startLevel)
        ++first;
    while (last > first && std::abs(samples[last - 1]) < endLevel)
        --last;
    // 240 samples, which is 5 ms only if the input is already at EngineRate. The next line clamps
    // at 0 because the unsigned subtraction would wrap for an onset nearer the start.
    const std::size_t lead = std::size_t(0.005 * EngineRate);  // keep the onset's start
    first = first > lead ? first - lead : 0;
    return std::vector<float>(samples.begin() + std::ptrdiff_t(first),
                              samples.begin() + std::ptrdiff_t(last));
}

SoundFile ReadSoundFile(const std::string& path, double maxSeconds) {
    std::error_code error;
    if (!std::filesystem::exists(path, error))
        return Failed(SoundFile::Fault::Missing, path + ": no such file");
    if (!std::filesystem::is_regular_file(path, error))
        return Failed(SoundFile::Fault::Missing, path + ": not a regular file");

    SF_INFO info{};
    SNDFILE* sound = sf_open(path.c_str(), SFM_READ, &info);
    if (!sound)
        return Failed(SoundFile::Fault::Unreadable, path + ": not a sound file that can be read (" +
                                                        std::string(sf_strerror(nullptr)) + ")");
    SoundFile file;
    file.sourceRate = info.samplerate;
    file.channels = info.channels;
    if (info.samplerate <= 0 || info.channels <= 0) {
        sf_close(sound);
        return Failed(SoundFile::Fault::Unreadable, path + ": no sample rate or no channels");
    }
    // Limits the memory used for long files: 10 s at 44100 Hz is at most 441000 frames, however
    // many the file holds.
    const sf_count_t wanted =
        std::min<sf_count_t>(info.frames, sf_count_t(maxSeconds * info.samplerate));
    std::vector<float> interleaved(std::size_t(std::max<sf_count_t>(0, wanted)) *
                                   std::size_t(info.channels));
    // The read can deliver fewer frames than asked for, so the mono buffer is sized by what
    // arrived.
    const sf_count_t got = wanted > 0 ? sf_readf_float(sound, interleaved.data(), wanted) : 0;
    sf_close(sound);
    if (got <= 0)
        return Failed(SoundFile::Fault::Empty, path + ": holds no samples");

    // Mono: the mean of the channels.
    std::vector<float> mono(static_cast<std::size_t>(got));
    float peak = 0;
    for (std::size_t f = 0; f < mono.size(); ++f) {
        double sum = 0;
        for (int c = 0; c < info.channels; ++c)
            sum += interleaved[f * std::size_t(info.channels) + std::size_t(c)];
        mono[f] = float(sum / info.channels);
        peak = std::max(peak, std::abs(mono[f]));
    }
    // Judged on the mono mix, before the work of resampling. Unlike the other faults, this one
    // keeps the file's rate and channel count.
    if (peak < SilentPeak) {
        SoundFile silent = Failed(SoundFile::Fault::Silent, path + ": is silent");
        silent.sourceRate = file.sourceRate;
        silent.channels = file.channels;
        return silent;
    }
    file.samples = Resample(mono, info.samplerate, EngineRate);
    return file;
}

}  // namespace match
