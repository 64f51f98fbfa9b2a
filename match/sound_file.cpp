#include "match/sound_file.h"

namespace match {

SoundFile ReadSoundFile(const std::string&, double) {
    return {};
}

std::vector<float> Resample(const std::vector<float>& samples, double, double) {
    return samples;
}

}  // namespace match
