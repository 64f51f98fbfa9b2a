#include "fm/sound_distance.h"

namespace fm {

SoundPrint MakeSoundPrint(const std::vector<float>&) {
    return {};
}

double SoundDistance(const SoundPrint&, const SoundPrint&) {
    return 0;
}

double SoundDistance(const std::vector<float>& a, const std::vector<float>& b) {
    return SoundDistance(MakeSoundPrint(a), MakeSoundPrint(b));
}

}  // namespace fm
