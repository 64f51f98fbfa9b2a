#include "fm/pitch_detector.h"

#include <cmath>

namespace fm {

PitchEstimate DetectPitch(const std::vector<float>&, double) {
    return {};
}

double KeyOfHz(double hz) {
    return 69.0 + 12.0 * std::log2(hz / 440.0);
}
double HzOfKey(double key) {
    return 440.0 * std::exp2((key - 69.0) / 12.0);
}

}  // namespace fm
