/*
 * Moves the phase by one block and derives both the pitch and the amplitude value from the same
 * wave sample.
 */
#include "fm/lfo.h"

#include <cmath>

#include "fm/readings.h"

namespace fm {

namespace {

// The LFO's value for pitch (-1..1) at phase 0-1.
float PitchValue(LfoWave wave, double phase, float hold) {
    switch (wave) {
    case LfoWave::SawUp:
        return float(2 * phase - 1);
    case LfoWave::Square:
        return phase < 0.5 ? 1.0f : -1.0f;
    case LfoWave::Triangle:
        return float(phase < 0.25 ? 4 * phase : phase < 0.75 ? 2 - 4 * phase : 4 * phase - 4);
    default:
        return hold;
    }
}

}  // namespace

Lfo::Value Lfo::Advance(LfoWave wave, double hz, double seconds) {
    phase_ += hz * seconds;
    if (phase_ >= 1) {
        // Removes all whole turns, so a block spanning several cycles still draws one new value.
        phase_ -= std::floor(phase_);
        random_ = random_ * 1664525u + 1013904223u;
        // The upper 24 bits over 2^23 span 0 to just under 2, shifted to -1 to just under 1.
        hold_ = float(random_ >> 8) / float(1 << 23) - 1.0f;
    }
    const float pitch = PitchValue(wave, phase_, hold_);
    return {pitch, readings::LfoAmplitude(pitch)};
}

}  // namespace fm
