#pragma once
// What one note of a voice sounds like, measured on the engine's own rendering: the measures
// that decide whether a new voice is worth hearing (audible, not clipping, not too slow), how
// loud an audition is, and at which pitch it sounds.
//
//   measure        how
//   bandPeakDbfs   highest |sample| after a 20 Hz - 20 kHz band filter (4th-order Butterworth
//                  high-pass, 2nd-order Butterworth low-pass): a 5 Hz wobble or a 6 Hz thump
//                  is no sound
//   peakDbfs       highest |sample| of the rendering itself
//   peakSeconds    from note-on to the band-filtered peak
//   loudnessLufs   integrated loudness of the whole note, K-weighted, 400 ms blocks with 75 %
//                  overlap, absolute gate at -70 LUFS (a silent note: SilenceDbfs)
//   pitchHz        the fundamental over the held part (0 when no steady pitch is found)
//   centroidHz     the spectral centroid of the held part (0 for silence)
//
// A note is rendered at 48 kHz without oversampling (aliasing changes no level noticeably):
// held for `heldSeconds`, then released for `releasedSeconds`, from a freshly reset engine.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace fm {

struct NoteSpec {
    int key = 60;        // MIDI 0-127
    int velocity = 100;  // 1-127
    double heldSeconds = 1.0;
    double releasedSeconds = 0.5;
};

struct NoteAnalysis {
    double bandPeakDbfs = -200;
    double peakDbfs = -200;
    double peakSeconds = 0;
    double loudnessLufs = -200;
    double pitchHz = 0;
    double centroidHz = 0;

    static constexpr double AudibleFromDbfs = -40.0;  // band-filtered peak
    static constexpr double ClippingFromDbfs = 0.0;   // the rendering's own peak
    static constexpr double LatestPeakSeconds = 1.0;

    bool Silent() const { return bandPeakDbfs < AudibleFromDbfs; }
    bool Clipping() const { return peakDbfs >= ClippingFromDbfs; }
    bool SlowToPeak() const { return peakSeconds > LatestPeakSeconds; }
    // Worth hearing: audible, not clipping, at its peak within a second.
    bool WorthHearing() const { return !Silent() && !Clipping() && !SlowToPeak(); }
};

// The left channel of the note, as AnalyseNote renders it (48 kHz).
std::vector<float> RenderNote(const std::uint8_t* block, std::size_t length, const NoteSpec& note);

// What to measure: every measure, or the levels alone (the peaks, the time to the peak and the
// loudness; pitchHz and centroidHz stay 0), which is what deciding whether a voice is worth
// hearing needs, at a third of the cost.
enum class Measures { Everything, Levels };

// Renders the note and measures it. Takes any block DecodeVoice takes.
NoteAnalysis AnalyseNote(const std::uint8_t* block, std::size_t length, const NoteSpec& note,
                         Measures measures = Measures::Everything);

// The measures of a rendering already made (48 kHz), `heldSamples` of it held.
NoteAnalysis AnalyseSamples(const std::vector<float>& samples, std::size_t heldSamples,
                            Measures measures = Measures::Everything);

// A distance between two renderings (48 kHz) that follows what a listener hears of their
// colour: the mean difference of their level-normalised log-magnitude spectra in mel-spaced
// bands over 2048-sample frames, in dB; 0 for the same sound, larger the more they differ.
// Loudness alone never makes a distance: each rendering is normalised to its own level first.
double SpectralDistance(const std::vector<float>& a, const std::vector<float>& b);

// The gain in dB that brings a note of `analysis` to `targetLufs`, held so that its peak stays at
// or below `peakCeilingDbfs`, and at most `maxGainDb` (and at least -maxGainDb). 0 for silence.
double EvenLoudnessGainDb(const NoteAnalysis& analysis, double targetLufs = -23.0,
                          double peakCeilingDbfs = -1.0, double maxGainDb = 40.0);

}  // namespace fm
