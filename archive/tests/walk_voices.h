#pragma once
// The voices the archive's tests record: voice `i` is the initial voice named "walk NNNNN" with
// one level set from `i`, so that every `i` is a voice of its own and a test can tell which of
// them reached the file.

#include <cstdint>
#include <cstdio>
#include <vector>

#include "genetics/initial_voice.h"
#include "genetics/voice.h"

inline std::vector<std::uint8_t> WalkVoice(int i) {
    std::vector<std::uint8_t> block = InitialVoiceBlock();
    char name[16];
    std::snprintf(name, sizeof name, "walk %05d", i % 100000);
    PutVoiceName(block.data(), name);
    block[152 + 10] = std::uint8_t(i % 100);  // operator 1's output level (0-99)
    FixVoiceChecksums(block.data());
    return block;
}
