/*
 * Steps the offset linearly towards the current stage's level, finishing at most one stage per
 * call.
 */
#include "fm/pitch_envelope.h"

#include <cmath>

namespace fm {

void PitchEnvelope::Advance(const Levels& semitones, const Levels& semitonesPerSecond,
                            double seconds) {
    if (stage_ == Hold)
        return;
    // BackToLevel3 is 3, one past the arrays' last index.
    const int level = stage_ == BackToLevel3 ? 2 : stage_;
    const double target = semitones[level];
    const double step = semitonesPerSecond[level] * seconds;
    if (std::abs(target - semitones_) <= step) {
        semitones_ = target;
        // BackToLevel3 stays put, so later calls still follow level 3.
        if (stage_ < Hold)
            stage_ = Stage(stage_ + 1);
    } else {
        semitones_ += target > semitones_ ? step : -step;
    }
}

}  // namespace fm
