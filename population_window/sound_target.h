#pragma once
// A recording that a population is bred toward: read once for the search, then kept with the
// population window made from it, which plays it for comparison (T) and shows its pictures in
// the voice panel beside the current voice's audition.

#include <QString>
#include <memory>
#include <vector>

#include "voice_panel/audition_renderer.h"

struct OSoundTarget {
    QString path;                // as the file dialog gave it
    QString name;                // the file's name without its folder and suffix
    std::vector<float> samples;  // mono, 48 kHz (match/sound_file.h), as much as was read
    double sampleRate = 48000;
    int key = 60;  // the note it plays (MIDI, 60 = C3), detected or as the user set it
    std::shared_ptr<const OAuditionPicture> picture;  // its waveform overview and spectrum
};

// The note as the instrument names it, with its number: "A3 (69)" (60 = C3).
QString KeyName(int key);
