#pragma once
// The silence check of a population window: whether a voice gives no sound at the audition
// note, its note's peak below SilentBelowDbfs (fm/audibility.h renders it). A render takes a
// while, so the verdicts on the voices checked lately are kept, newest last: moving through
// the cells again finds each voice's answer here instead of rendering its note once more.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "genetics/population.h"

class OSilenceCheck {
public:
    static constexpr double SilentBelowDbfs = -60.0;                    // the note's peak, dBFS
    static constexpr std::size_t VerdictsKept = 2 * OPopulation::Size;  // two whole populations

    // `voice` is a voice block, `key` and `velocity` the audition note's, MIDI 0-127.
    bool IsSilent(const std::vector<std::uint8_t>& voice, int key, int velocity);

private:
    struct Verdict {
        std::vector<std::uint8_t> voice;  // the voice block checked
        int key;                          // the note it was checked at
        int velocity;
        bool silent;  // its peak is below SilentBelowDbfs
    };
    std::deque<Verdict> verdicts;  // at most VerdictsKept, newest last
};
