#pragma once
// The chorus: what the keyboard variant's chorus switch turns on. The mono output goes
// through a delay line read at two taps, 10 ms behind, swept by +-3 ms at 0.6 Hz in opposite
// directions (readings.h: nobody has measured the instrument's); each tap is mixed with the
// dry signal in equal parts, one for the left channel and one for the right. Samples are
// linear, 1.0 = full scale, at the output rate (32-96 kHz).

#include <array>
#include <cstddef>

namespace fm {

class Chorus {
public:
    explicit Chorus(double sampleRate) : sampleRate_(sampleRate) {}  // Hz, 32000-96000

    // left[0..frames) holds the mono signal on entry; the chorus writes left and right.
    void Process(float* left, float* right, int frames);
    // Silence in the delay line; the sweep goes on from where it is.
    void ClearLine() { line_.fill(0); }
    // As constructed: silence in the line, the sweep at its start.
    void Restart() {
        ClearLine();
        at_ = 0;
        phase_ = 0;
    }

private:
    float Tap(double delay) const;  // the line `delay` samples behind the newest, interpolated

    double sampleRate_;  // output, Hz
    // The last output samples (21 ms at 96 kHz); a power of two, so that a mask wraps an index.
    static constexpr std::size_t LineLength = 2048;
    static_assert((LineLength & (LineLength - 1)) == 0);
    std::array<float, LineLength> line_{};
    std::size_t at_ = 0;  // where the next sample goes
    double phase_ = 0;    // of the sweep, 0-1
};

}  // namespace fm
