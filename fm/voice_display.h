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
#include <optional>
#include <string>
#include <vector>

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

// The points of an envelope's curve that stand for its bytes, which dragging a point changes:
//
//   Attack   the first corner, the peak: its time is AR's
//   Decay1   the second corner, where decay 1 ends: its time D1R's, its level D1L's (where the
//            held note would get there, also when the key-off comes first)
//   Decay2   the level at key-off, on the decay 2 slope: D2R's (none when decay 1 is not over
//            by then)
//   Release  where the release reaches silence: its time RR's (none when already silent)
//
// An envelope that never rises (AR 0) has none.
enum class EnvelopeHandle { Attack, Decay1, Decay2, Release };
constexpr std::array<EnvelopeHandle, 4> EnvelopeHandles = {
    EnvelopeHandle::Attack, EnvelopeHandle::Decay1, EnvelopeHandle::Decay2,
    EnvelopeHandle::Release};

struct EnvelopePoint {
    double seconds;  // from note-on
    double db;       // attenuation, 0-96
};
std::optional<EnvelopePoint> HandlePoint(const EnvelopeTimes& e, EnvelopeHandle handle);

// The bytes a handle stands for, by their names in the voice editor ("AR", "D1L", ...), each
// with the direction it moves the handle in: in time, or else in level. In the order they are
// chosen by a drag: a level first, as it does not depend on the rate.
struct HandleByte {
    const char* name;
    bool time;
};
std::vector<HandleByte> HandleBytes(EnvelopeHandle handle);

// One byte of the voice block that a drag may set, and the range it may take.
struct DragByte {
    std::uint16_t position;
    int minValue;
    int maxValue;
};

// A drag of operator `op`'s (1-4) handle to `target`: the values of `bytes` (HandleBytes'
// bytes, in that order) that bring the handle nearest to it along each byte's direction, the
// envelope worked out as Envelope does for the voice `block` with those values, at `midiKey`
// held `heldSeconds`. Of values that bring it equally near, the one nearest the block's own.
// A value for which the handle is not there (AR 0, a decay that never ends) is never chosen.
std::vector<std::uint8_t> DragHandle(const std::vector<std::uint8_t>& block, int op,
                                     EnvelopeHandle handle, const std::vector<DragByte>& bytes,
                                     int midiKey, double heldSeconds, EnvelopePoint target);

}  // namespace fm::display
