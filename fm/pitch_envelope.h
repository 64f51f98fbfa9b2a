#pragma once
// The pitch EG: an offset of a note's pitch, in semitones. At key-on it starts at level 3,
// moves to level 1 at rate 1, then to level 2 at rate 2 and holds; at key-off it goes back to
// level 3 at rate 3. It takes the voice's levels and rates (panel 0-99, level 50 = no offset)
// as VoiceParameters holds them: levels in semitones (pitchEgSemitones, 0.96 a step), rates in
// semitones per second (pitchEgSemitonesPerSecond, 2^(rate / 8)); readings.h has both
// readings. Moved once a block, in straight lines; it reads the levels and rates at each move,
// so that a voice loaded while the note sounds takes over at once.

#include <array>
#include <cstdint>

namespace fm {

class PitchEnvelope {
public:
    using Levels = std::array<double, 3>;  // levels 1-3, or their rates

    void Start(const Levels& semitones) {
        stage_ = ToLevel1;
        semitones_ = semitones[2];
    }
    void Release() { stage_ = BackToLevel3; }
    // Moves on by `seconds`.
    void Advance(const Levels& semitones, const Levels& semitonesPerSecond, double seconds);

    double Semitones() const { return semitones_; }  // the offset now

private:
    enum Stage : std::uint8_t { ToLevel1, ToLevel2, Hold, BackToLevel3 };

    Stage stage_ = Hold;    // where it goes
    double semitones_ = 0;  // the offset
};

}  // namespace fm
