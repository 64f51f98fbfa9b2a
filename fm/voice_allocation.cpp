/*
 * Appends pressed mono keys and closes the gap on release, so the list stays in press order.
 */
#include "fm/voice_allocation.h"

namespace fm {

void VoiceAllocation::PressMono(int key) {
    if (held_ < int(keys_.size()))
        keys_[held_++] = key;
}

bool VoiceAllocation::ReleaseMono(int key) {
    int at = -1;
    // Runs to the end, so a key listed twice loses its newest entry.
    for (int i = 0; i < held_; ++i)
        if (keys_[i] == key)
            at = i;
    if (at < 0)
        return false;
    std::copy(keys_.begin() + at + 1, keys_.begin() + held_, keys_.begin() + at);
    --held_;
    return true;
}

}  // namespace fm
