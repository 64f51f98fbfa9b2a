#pragma once
// What the built-in synthesizer plays and through which output: its audio output, the audition
// each voice gets, whether each voice is played at an even loudness, and its volume.
// app/synth_settings_file.h keeps them in the settings file; Synthesizer setup edits them.

#include <string>

#include "audio/audio_output.h"
#include "instrument/synth_instrument.h"

struct SynthSettings {
    AudioSettings audio;
    AuditionPlan audition;
    int volume = 100;          // %, 0-100
    bool evenLoudness = true;  // SynthInstrument::SetEvenLoudness

    bool operator==(const SynthSettings& other) const;
};

// "60 64 67" from the plan's keys, and the keys from such a text (false when it holds no key
// 0-127, or more than AuditionPlan::MaxKeys).
std::string KeysText(const AuditionPlan& plan);
bool ParseKeys(const std::string& text, AuditionPlan& plan);
