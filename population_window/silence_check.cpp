#include "population_window/silence_check.h"

#include "fm/audibility.h"

bool OSilenceCheck::IsSilent(const std::vector<std::uint8_t>& voice, int key, int velocity) {
    for (const Verdict& verdict : verdicts)
        if (verdict.key == key && verdict.velocity == velocity && verdict.voice == voice)
            return verdict.silent;
    const bool silent =
        !fm::PeakReaches(voice.data(), voice.size(), key, velocity, SilentBelowDbfs);
    if (verdicts.size() == VerdictsKept)
        verdicts.pop_front();
    verdicts.push_back({voice, key, velocity, silent});
    return silent;
}
