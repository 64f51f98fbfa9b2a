/*
 * Turns audition keys into text and back, and compares settings through that text.
 */
#include "instrument/builtin_synth_settings.h"

#include <sstream>

std::string KeysText(const AuditionPlan& plan) {
    std::string text;
    for (std::size_t i = 0; i < plan.count && i < AuditionPlan::MaxKeys; ++i)
        text += (i ? " " : "") + std::to_string(plan.keys[i]);
    return text;
}

// Checks every word before it touches the plan, so a refused text leaves the plan as it was. "60
// 64 67" sets count to 3.
bool ParseKeys(const std::string& text, AuditionPlan& plan) {
    std::istringstream in(text);
    std::vector<int> keys;
    std::string word;
    while (in >> word) {
        std::size_t used = 0;
        int key = -1;
        try {
            key = std::stoi(word, &used);
        } catch (...) {
            return false;
        }
        // stoi stops at the first character it cannot use: "60x" gives 60 with used 2 of 3, and is
        // refused.
        if (used != word.size() || key < 0 || key > 127)
            return false;
        keys.push_back(key);
    }
    if (keys.empty() || keys.size() > AuditionPlan::MaxKeys)
        return false;
    plan.count = keys.size();
    for (std::size_t i = 0; i < keys.size(); ++i)
        plan.keys[i] = static_cast<std::uint8_t>(keys[i]);
    return true;
}

bool SynthSettings::operator==(const SynthSettings& o) const {
    // Keys are compared as text, so array entries beyond count make no difference.
    return audio.api == o.audio.api && audio.device == o.audio.device &&
           audio.sampleRate == o.audio.sampleRate && audio.bufferFrames == o.audio.bufferFrames &&
           audition.kind == o.audition.kind && KeysText(audition) == KeysText(o.audition) &&
           audition.velocity == o.audition.velocity && audition.seconds == o.audition.seconds &&
           volume == o.volume && evenLoudness == o.evenLoudness;
}
