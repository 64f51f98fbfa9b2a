// A frozen copy of the engine's code from before its rewrite for speed: golden_output_test
// renders every case with it and with the engine and compares. Change it only to follow a change
// of sound made on purpose in the engine.
//
#include "fm/tests/golden/chorus.h"

#include <cmath>
#include <cstdint>
#include <numbers>

#include "fm/readings.h"

namespace fm::golden {

float Chorus::Tap(double delay) const {
    const double at = double(at_) - delay;
    const double floor = std::floor(at);
    const float t = float(at - floor);
    const std::size_t size = line_.size();
    const std::size_t i =
        std::size_t(std::int64_t(floor) % std::int64_t(size) + std::int64_t(size)) % size;
    return line_[i] + t * (line_[(i + 1) % size] - line_[i]);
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
        line_[at_ % line_.size()] = dry;
        const float l = Tap(base + depth * sweep);
        const float r = Tap(base - depth * sweep);
        left[k] = Mix * (dry + l);
        right[k] = Mix * (dry + r);
        at_ = (at_ + 1) % line_.size();
        const double next = sweep * cosTurn + cosine * sinTurn;
        cosine = cosine * cosTurn - sweep * sinTurn;
        sweep = next;
    }
    phase_ += readings::ChorusHz / sampleRate_ * frames;
    phase_ -= std::floor(phase_);
}

}  // namespace fm::golden
