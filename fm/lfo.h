#pragma once
// The LFO: one per engine, shared by its notes. Four waves (saw up, square, triangle, sample
// and hold) at the voice's rate (VoiceParameters::lfoHz, 0.001-52.9 Hz), moved once a block.
// Its value for pitch runs -1..1, for amplitude 0..1 (readings.h: AM only attenuates); sample
// and hold draws a new value each time the phase wraps. How deep it goes for a note: the
// voice's basic PMD or AMD (0-99) fades in after the LFO delay, the controllers' depths add at
// once; a depth is 0..1 of the full PMS (cents) or AMS (dB) range.

#include <algorithm>
#include <cstdint>

#include "fm/readings.h"
#include "fm/tables.h"
#include "fm/voice_parameters.h"

namespace fm {

class Lfo {
public:
    struct Value {
        float pitch;      // -1..1
        float amplitude;  // 0..1
    };

    // Moves on by `seconds` at hz; the value for the block that follows.
    Value Advance(LfoWave wave, double hz, double seconds);
    // Phase 0: a key-on with LFO sync (the sample and hold keeps its value).
    void RestartPhase() { phase_ = 0; }

private:
    double phase_ = 0;          // 0-1
    float hold_ = 0;            // sample and hold value, -1..1
    std::uint32_t random_ = 1;  // the sample and hold's generator (linear congruential)
};

// How far the basic depth has faded in (0..1), sinceKeyOn seconds after the key-on, with the
// voice's LFO delay (VoiceParameters::lfoDelaySeconds, 0 = none; readings.h).
inline double LfoDelayRamp(double delaySeconds, double sinceKeyOn) {
    if (delaySeconds <= 0)
        return 1;
    const double hold = delaySeconds * readings::LfoDelayHoldShare;
    return std::clamp((sinceKeyOn - hold) / (delaySeconds - hold), 0.0, 1.0);
}

// A depth 0..1 of the full range: the basic PMD or AMD (0-99, taken on the 0-255 expo scale)
// times ramp, plus the controllers' depth in the same units, halved and capped at 127.
inline double LfoDepth(int basicDepth, double ramp, double controllerDepth) {
    return std::min(127.0, (tables::Expo(basicDepth) * ramp + controllerDepth) / 2) / 127.0;
}

}  // namespace fm
