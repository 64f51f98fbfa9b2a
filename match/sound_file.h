#pragma once
// Sound files read for a search target: WAV, FLAC, Ogg (and whatever else libsndfile reads),
// any sample rate and channel count, made mono (the mean of the channels) and resampled to the
// engine's 48 kHz with a windowed-sinc filter.

#include <cstddef>
#include <string>
#include <vector>

namespace match {

constexpr double EngineRate = 48000.0;

struct SoundFile {
    // What went wrong, if anything:
    //   Missing     no such file, or not a regular file
    //   Unreadable  libsndfile does not read it (not a sound file, or a format it lacks)
    //   Empty       no samples at all
    //   Silent      every sample is (nearly) 0: nothing to match
    enum class Fault { None, Missing, Unreadable, Empty, Silent };
    Fault fault = Fault::None;
    std::string error;           // a sentence for the user, naming the file; empty on success
    std::vector<float> samples;  // mono, EngineRate
    double sourceRate = 0;       // the file's own rate
    int channels = 0;            // the file's own channel count

    bool Ok() const { return fault == Fault::None; }
};

// Reads `path`; at most `maxSeconds` of it (from the start) are kept.
SoundFile ReadSoundFile(const std::string& path, double maxSeconds = 10.0);

// The sound without the silence around it: from a few milliseconds before the first sample
// within `startDb` of the peak to the last sample within `endDb` of it. A search target starts
// where its note starts, as the engine's notes do, and ends where it has died away.
std::vector<float> TrimSilence(const std::vector<float>& samples, double startDb = -40.0,
                               double endDb = -60.0);

// Resamples mono `samples` from `fromRate` to `toRate` (windowed sinc, low-pass at the lower
// Nyquist frequency).
std::vector<float> Resample(const std::vector<float>& samples, double fromRate, double toRate);

}  // namespace match
