/*
 * Converts an operator's panel rates into the per-second speeds that Advance applies, and sets the
 * state at key-on; Prepare has to run before Start, which reads the attack speed.
 */
#include "fm/envelope.h"

#include <algorithm>
#include <cmath>

#include "fm/tables.h"

namespace fm {

void Envelope::Prepare(const OperatorParameters& p, int keyCode, int reverbRate) {
    const int ksr = keyCode >> (3 - p.rateScaling);
    // A panel rate of 0 stays 0 whatever the key scaling adds; 31 with scaling 31 would be 93 and
    // is capped at 63.
    const auto chip = [ksr](int value) { return value == 0 ? 0 : std::min(63, 2 * value + ksr); };
    const int attack = chip(p.attackRate);
    // In between, ln(97.5 / 1.5) over the attack time brings Advance's exponential from 96 dB to 0
    // in just that time.
    if (attack == 0)
        attackPerSecond_ = 0;
    else if (attack >= 62)
        attackPerSecond_ = -1;
    else
        attackPerSecond_ = float(std::log((SilentDb + AttackOffsetDb) / AttackOffsetDb) /
                                 tables::AttackSeconds(attack));
    decay1PerSecond_ = float(tables::DecayDbPerSecond(chip(p.decay1Rate)));
    decay1LevelDb_ = float(p.decay1LevelDb);
    decay2PerSecond_ = float(tables::DecayDbPerSecond(chip(p.decay2Rate)));
    const int release = std::min(63, 4 * p.releaseRate + 2 + ksr);
    releasePerSecond_ = float(tables::DecayDbPerSecond(release));
    // Capped at the release rate, so reverb can't shorten the tail.
    reverbPerSecond_ = reverbRate == 0 ? releasePerSecond_
                                       : float(tables::DecayDbPerSecond(std::min(
                                             std::min(63, 4 * reverbRate + 2 + ksr), release)));
    egShift_ = p.egShift;
}

void Envelope::Start(bool fromSilence) {
    stage_ = Stage::Attack;
    if (fromSilence)
        db_ = SilentDb;
    if (attackPerSecond_ < 0)
        db_ = 0;
}

}  // namespace fm
