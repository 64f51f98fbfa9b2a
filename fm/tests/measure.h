#pragma once
// Test helpers: hand-made voice blocks, rendering a note, and measuring pitch, level and
// spectrum of what comes out.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace fmtest {

// A voice block that starts as a plain sine: algorithm 1, op1 at OUT 99 with the init
// envelope (AR 31, D1R 31, D1L 15, RR 15), the other operators at OUT 0.
struct Block {
    Block();
    // Message-4 operator field (offset 0-12 of the 13-byte block) of operator 1-4.
    Block& Op(int op, int offset, int value);
    // Message-3 operator field (offset 0-4 of the 5-byte block) of operator 1-4.
    Block& Op3(int op, int offset, int value);
    Block& At(int position, int value);
    std::array<std::uint8_t, 208> bytes;
};

// Field offsets of the message-4 operator block.
enum { AR = 0, D1R, D2R, RR, D1L, LS, RS, EBS, AME, KVS, OUT, CRS, DET };
// Field offsets of the message-3 operator block.
enum { FIX = 0, FIXRG, FINE, OSW, EGSFT };

// Renders one note: held for heldSeconds, then released for releaseSeconds. Mono samples.
std::vector<float> RenderNote(const Block& block, int key, int velocity, double heldSeconds,
                              double releaseSeconds, double rate = 48000);

// Frequency of a periodic signal from the rising zero crossings in [from, to).
double ZeroCrossingHz(const std::vector<float>& x, double rate, std::size_t from, std::size_t to);

double RmsDb(const std::vector<float>& x, std::size_t from, std::size_t to);
double PeakDb(const std::vector<float>& x, std::size_t from, std::size_t to);

// Magnitude spectrum of n samples from `from` (flat-top window), in dB where a sine of
// amplitude 1 reads 0.
struct Spectrum {
    std::vector<double> db;
    double binHz;
    double LevelAt(double hz) const;  // the highest bin within 3 bins of hz
};
Spectrum SpectrumOf(const std::vector<float>& x, std::size_t from, std::size_t n, double rate);

// The level envelope in dB (RMS over windows of `window` samples), one value per window.
std::vector<double> LevelCurve(const std::vector<float>& x, std::size_t window);

}  // namespace fmtest
