// A frozen copy of the engine's code from before its rewrite for speed: golden_output_test
// renders every case with it and with the engine and compares. Change it only to follow a change
// of sound made on purpose in the engine.
//
#pragma once
// The half-band decimator: brings the operators' mix at twice the output rate down to the
// output rate. A 63-tap half-band low-pass at a quarter of the internal rate (0.5 sinc(n / 2)
// under a Kaiser window, beta 8): at 48 kHz out, flat through the audible band and about 80 dB
// down from 28 kHz on. Output k is the internal sample 2k of the same call, delayed by
// HalfTaps (31) internal samples. Samples are linear, 1.0 = full scale.
//
// The taps are the same for every engine: they are computed once per process, on the first
// construction. An engine's decimator holds only its history.

#include <array>

namespace fm::golden {

class HalfBandDecimator {
public:
    static constexpr int Taps = 63;
    static constexpr int HalfTaps = Taps / 2;
    static constexpr int MaxFrames = 256;  // output frames per Decimate call

    HalfBandDecimator();

    // Where the 2 * frames internal samples of the next Decimate call go, behind the history.
    float* Input() { return history_.data() + Taps - 1; }
    // Filters the 2 * frames (frames <= MaxFrames) samples at Input() into out[0..frames) and
    // keeps the last Taps - 1 of them as the history of the next call.
    void Decimate(float* out, int frames);
    // Silence as history, as after construction.
    void Clear() { history_.fill(0); }

private:
    // The taps at offsets 1, 3, 5 ... 31 from the centre (whose tap is 0.5; the even offsets'
    // are 0), computed on the first call.
    static const std::array<float, (HalfTaps + 1) / 2>& OddTaps();

    std::array<float, 2 * MaxFrames + Taps> history_{};  // internal samples: history, then input
};

}  // namespace fm::golden
