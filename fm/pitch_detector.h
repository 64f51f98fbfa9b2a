#pragma once
// The pitch a sound is heard at, for finding which note a recording plays: the normalised
// difference function (YIN: cumulative-mean-normalised squared difference, parabolic
// interpolation of its first dip below a threshold) over 2048-sample windows of the part after
// the attack, the median of the windows that find a clear period. Finds 30 Hz - 2 kHz at 48 kHz;
// a voice whose partials are inharmonic is heard at its strongest common period.

#include <cstddef>
#include <vector>

namespace fm {

struct PitchEstimate {
    double hz = 0;       // 0: no steady pitch found
    double key = 0;      // MIDI key, fractional (69 = 440 Hz); 0 when hz is 0
    double clarity = 0;  // 0-1: the share of the windows that agreed with the median
    int NearestKey() const { return hz > 0 ? static_cast<int>(key + 0.5) : -1; }
};

// `samples` mono at `sampleRate` Hz.
PitchEstimate DetectPitch(const std::vector<float>& samples, double sampleRate = 48000.0);

// The MIDI key (fractional) of a frequency, and back.
double KeyOfHz(double hz);
double HzOfKey(double key);

}  // namespace fm
