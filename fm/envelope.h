#pragma once
// The operator envelope: attack to the peak, decay 1 to the D1 level and decay 2 towards
// silence while the key is held, release after it. Its level is in dB of attenuation, 0 = the
// peak, SilentDb (96) = silent; EG shift 1-3 narrows the swing to 48, 24 or 12 dB. It takes the
// operator's panel values (AR, D1R, D2R 0-31, RR 1-15, D1L as dB 0-93, RS 0-3, EG shift 0-3)
// and the voice's reverb rate (0-7, 0 = off): each rate becomes a chip rate 0-63 (2 * value
// + key scaling; release 4 * RR + 2 + key scaling), key scaling being the key code (0-31)
// >> (3 - RS), and tables.h gives each chip rate's speed. The attack approaches 1.5 dB beyond
// the peak exponentially; decays and release fall linearly in dB, the release at the reverb
// rate once below -18 dB when the reverb is on. Moved once a block.

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "fm/readings.h"
#include "fm/voice_parameters.h"

namespace fm {

class Envelope {
public:
    enum class Stage : std::uint8_t { Attack, Decay1, Decay2, Release };
    static constexpr float SilentDb = 96.0f;  // the floor

    // The speeds and levels of operator p for a key of key code 0-31 (tables::KeyCode), with
    // the voice's reverb rate 0-7.
    void Prepare(const OperatorParameters& p, int keyCode, int reverbRate);
    // Key-on: the attack, from silence or (a sounding note played again) from where it is.
    void Start(bool fromSilence);
    void Release() { stage_ = Stage::Release; }
    // Moves on by `seconds` (inline below: it runs for every operator of every note, each block).
    void Advance(float seconds);

    Stage CurrentStage() const { return stage_; }
    // The level with the EG shift: divided by 2^shift (as a multiplication, exactly the same).
    float ShiftedDb() const {
        constexpr float Shift[4] = {1.0f, 0.5f, 0.25f, 0.125f};
        return db_ * Shift[egShift_ & 3];
    }
    // At the floor, or (shifted) past readings::ShiftedSilenceDb: nothing to hear.
    bool Silent() const {
        return db_ >= SilentDb || (egShift_ > 0 && db_ >= readings::ShiftedSilenceDb);
    }

private:
    static constexpr float ReverbStartDb = 18.0f;  // where the reverb tail takes over
    static constexpr float AttackOffsetDb = 1.5f;  // the attack approaches 1.5 dB beyond the peak

    Stage stage_ = Stage::Release;  // silent and released until a key-on
    float db_ = SilentDb;           // attenuation, dB
    float attackPerSecond_ = 0;     // attack speed constant (0 = never rises; < 0 = at once)
    float decay1PerSecond_ = 0;     // dB per second
    float decay1LevelDb_ = 0;       // where decay 1 ends, dB
    float decay2PerSecond_ = 0;     // dB per second
    float releasePerSecond_ = 0;    // dB per second
    float reverbPerSecond_ = 0;     // release below -18 dB (the release's own without reverb)
    int egShift_ = 0;               // 0-3
};

inline void Envelope::Advance(float seconds) {
    switch (stage_) {
    case Stage::Attack:
        if (attackPerSecond_ < 0) {
            db_ = 0;
        } else if (attackPerSecond_ > 0) {
            db_ = (db_ + AttackOffsetDb) * std::exp(-attackPerSecond_ * seconds) - AttackOffsetDb;
        }
        if (db_ <= 0) {
            db_ = 0;
            stage_ = Stage::Decay1;
        }
        break;
    case Stage::Decay1:
        db_ += decay1PerSecond_ * seconds;
        if (db_ >= decay1LevelDb_) {
            db_ = decay1LevelDb_;
            stage_ = Stage::Decay2;
        }
        break;
    case Stage::Decay2:
        db_ = std::min(SilentDb, db_ + decay2PerSecond_ * seconds);
        break;
    case Stage::Release:
        db_ =
            std::min(SilentDb,
                     db_ + (db_ >= ReverbStartDb ? reverbPerSecond_ : releasePerSecond_) * seconds);
        break;
    }
}

}  // namespace fm
