#pragma once
// A silence check: how loud one note of a voice is.

#include <cstddef>
#include <cstdint>

namespace fm {

struct Loudness {
    double peakDbfs;  // highest |sample|, dB relative to 1.0; SilenceDbfs for digital silence
    double rmsDbfs;   // over the whole rendering (held 1 s, released 0.5 s)
};

constexpr double SilenceDbfs = -200.0;

// Renders key (MIDI 0-127) at velocity (1-127) offline at 48 kHz: held for 1 s, then 0.5 s
// after note-off. Takes any block DecodeVoice takes.
Loudness Audibility(const std::uint8_t* block, std::size_t length, int key, int velocity);

// Whether that note's peak reaches `peakDbfs` (Audibility(...).peakDbfs >= peakDbfs), found by
// the same rendering, which stops at the first sample that reaches it: an audible voice costs
// a few milliseconds of sound, not the whole note.
bool PeakReaches(const std::uint8_t* block, std::size_t length, int key, int velocity,
                 double peakDbfs);

}  // namespace fm
