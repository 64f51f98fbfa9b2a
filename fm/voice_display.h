#pragma once
// What a voice panel shows of a voice, worked out from its decoded parameters with the engine's
// own tables, so that the pictures match what the engine plays:
//
//   algorithm   which operator modulates which and which are carriers, and where each
//               operator's box stands in a diagram (carriers on the bottom row)
//   frequency   an operator's frequency as the instrument displays it: "×1.00" (the ratio
//               display table, two decimals) or "440 Hz" (fixed mode)
//   envelope    the times of an operator's envelope stages at a key, from the engine's chip
//               rates and tables (fm/envelope.h, fm/tables.h), and its level at any time
//
// Standard library only: the pictures themselves are the panel's.

#include <array>
#include <cstdint>
#include <string>

#include "fm/voice_parameters.h"

namespace fm::display {

// One algorithm. Operators are numbered 1-4; index i of an array is operator i + 1.
struct AlgorithmLayout {
    std::array<std::uint8_t, 4> modulates;  // bit j: operator i + 1 modulates operator j + 1
    std::uint8_t carriers;                  // bit i: operator i + 1 is sent to the output
    struct Place {
        double column;  // 0 = leftmost box; halves centre a box under two above it
        int row;        // 0 = top row
    };
    std::array<Place, 4> place;  // each operator's box in the diagram
    int columns;                 // boxes side by side at most
    int rows;                    // rows of boxes; carriers are on row `rows - 1`

    bool Modulates(int from, int to) const { return (modulates[from - 1] >> (to - 1)) & 1; }
    bool IsCarrier(int op) const { return (carriers >> (op - 1)) & 1; }
};

constexpr int FeedbackOperator = 4;  // op4 feeds itself back in every algorithm

// Algorithms 0-7 (panel numbers 1-8).
const AlgorithmLayout& Algorithm(int algorithm);

// The instrument's displayed ratio for CRS 0-63 and FINE 0-15, hundredths (100 = ×1.00). With
// CRS 0-3 only FINE 0-7 exist; 8-15 alias to 0-7 as the engine plays them.
int DisplayedRatioHundredths(int coarse, int fine);

// "×1.00" in ratio mode, "440 Hz" in fixed mode (sub-audio LO ranges with two decimals,
// "0.52 Hz"). UTF-8.
std::string FrequencyText(const OperatorParameters& op);

// An operator's envelope as the engine runs it for a note of `midiKey` held `heldSeconds`.
// Times are seconds from note-on; levels dB of attenuation (0 = peak, 96 = silent), as the
// engine's envelope holds them before the EG shift.
struct EnvelopeTimes {
    double attackSeconds;       // silence to the peak; 0 for an attack that jumps there
    double decay1Seconds;       // the peak down to decay1Db; 0 when D1L is 0 dB
    double decay1Db;            // where decay 1 ends
    double decay2DbPerSecond;   // fall after decay 1 while held (0 = hold)
    double releaseDbPerSecond;  // after key-off (above the reverb's start)
    double reverbDbPerSecond;   // after key-off below -18 dB (= the release without reverb)
    double heldSeconds;         // key-off
    bool neverRises;            // AR 0: the operator stays silent

    double Decay1EndSeconds() const { return attackSeconds + decay1Seconds; }
    double LevelDbAt(double seconds) const;  // the attenuation at a time after note-on
    // When the release, from where the key-off found the level, reaches silence.
    double SilentSeconds() const;
};

constexpr double SilentDb = 96.0;

EnvelopeTimes Envelope(const OperatorParameters& op, int midiKey, double heldSeconds,
                       int reverbRate);

}  // namespace fm::display
