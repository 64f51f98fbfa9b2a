#pragma once
// The eight operator waveforms as tables for linear interpolation.

#include <array>
#include <cstdint>

namespace fm {

struct WavePoint {
    float value;  // the wave at this point
    float slope;  // the next point's value minus this one
};

constexpr int WaveBits = 10;
constexpr int WaveSize = 1 << WaveBits;  // points per cycle
using WaveTable = std::array<WavePoint, WaveSize>;

// W1-W8 by index 0-7; built on first use.
const WaveTable& Wave(int waveform);

// The wave at phase (2^32 per cycle).
inline float WaveAt(const WavePoint* table, std::uint32_t phase) {
    const WavePoint& p = table[phase >> (32 - WaveBits)];
    constexpr float FractionScale = 1.0f / float(1u << (32 - WaveBits));
    return p.value + float(phase & ((1u << (32 - WaveBits)) - 1)) * FractionScale * p.slope;
}

// The exact wave at phase theta (0-1 of a cycle), for building tables and for tests.
double WaveShape(int waveform, double theta);

}  // namespace fm
