#include "fm/chorus.h"

#include <cmath>
#include <cstdint>
#include <numbers>

#include "fm/readings.h"

namespace fm {

float Chorus::Tap(double delay) const {
    const double at = double(at_) - delay;
    const double floor = std::floor(at);
    const float t = float(at - floor);
    // The mask wraps negative indices too (two's complement).
    constexpr std::size_t Mask = LineLength - 1;
    const std::size_t i = std::size_t(std::int64_t(floor)) & Mask;
    return line_[i] + t * (line_[(i + 1) & Mask] - line_[i]);
}

void Chorus::Process(float* left, float* right, int frames) {
    const double base = readings::ChorusDelaySeconds * sampleRate_;
    const double depth = readings::ChorusSweepSeconds * sampleRate_;
    // The sweep's sine by rotation, sample by sample, from the phase at the start.
    const double turn = 2 * std::numbers::pi * readings::ChorusHz / sampleRate_;
    const double cosTurn = std::cos(turn), sinTurn = std::sin(turn);
    double sweep = std::sin(2 * std::numbers::pi * phase_);
    double cosine = std::cos(2 * std::numbers::pi * phase_);
    constexpr float Mix = 0.70710678f;  // dry and delayed equally, at about the same loudness
    for (int k = 0; k < frames; ++k) {
        const float dry = left[k];
        line_[at_] = dry;
        const float l = Tap(base + depth * sweep);
        const float r = Tap(base - depth * sweep);
        left[k] = Mix * (dry + l);
        right[k] = Mix * (dry + r);
        at_ = (at_ + 1) & (LineLength - 1);
        const double next = sweep * cosTurn + cosine * sinTurn;
        cosine = cosine * cosTurn - sweep * sinTurn;
        sweep = next;
    }
    phase_ += readings::ChorusHz / sampleRate_ * frames;
    phase_ -= std::floor(phase_);
}

}  // namespace fm
