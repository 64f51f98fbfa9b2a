#pragma once
// A distance between two sounds that follows what a listener hears: how their colour moves over
// time at three time resolutions, and how their loudness rises and falls. Level-normalised:
// each sound is measured against its own loudest moment, so the same sound at two levels is
// distance 0 and loudness alone never decides.
//
//   part        what                                                           weight
//   short       256-sample frames (5.3 ms), hop 128, 16 mel bands 40 Hz-16 kHz  1/4
//   middle      1024-sample frames (21 ms), hop 512, 32 mel bands               1/4
//   long        4096-sample frames (85 ms), hop 2048, 64 mel bands              1/4
//   envelope    level of each short frame (its power over all bins), in dB      1/4
//
// Each part holds, per frame and band, the band's level (its mean power) in dB relative to the
// loudest band of any frame at that resolution (the envelope: relative to the loudest frame),
// floored at FloorDb (so quiet detail and silence count the same,
// whatever the sound's level). A part's distance is the mean absolute difference in dB over the
// frames of the longer sound (the shorter one continues at the floor) and the bands; the
// distance is the weighted sum, in dB: 0 for the same sound, larger the more they differ,
// symmetric. Sounds are 48 kHz mono; only their first MaxSeconds count.
//
// For scoring many sounds against one, measure the one once (MakeSoundPrint) and compare prints.

#include <cstddef>
#include <vector>

namespace fm {

struct SoundPrint {
    static constexpr double FloorDb = -70.0;   // below the loudest frame
    static constexpr double MaxSeconds = 3.0;  // of each sound
    static constexpr std::size_t Resolutions = 3;

    // Per resolution: frames x bands levels (dB relative to the loudest band, >= FloorDb),
    // row by row, and the number of bands of a row.
    std::vector<float> bands[Resolutions];
    std::size_t bandCount[Resolutions] = {};
    // Per short frame: its level in dB relative to the loudest short frame, >= FloorDb.
    std::vector<float> envelope;
    // Whether the sound has anything above digital silence; a silent sound's print is all floor.
    bool silent = true;

    std::size_t Frames(std::size_t resolution) const {
        return bandCount[resolution] ? bands[resolution].size() / bandCount[resolution] : 0;
    }
};

// Measures a 48 kHz mono sound.
SoundPrint MakeSoundPrint(const std::vector<float>& samples);

// The distance between two measured sounds, in dB (see the table above).
double SoundDistance(const SoundPrint& a, const SoundPrint& b);

// The same for two sounds not yet measured.
double SoundDistance(const std::vector<float>& a, const std::vector<float>& b);

}  // namespace fm
