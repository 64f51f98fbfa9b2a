#pragma once
// The built-in synthesizer of the program: the instrument core registered as the last MIDI
// device of both lists (instrument/builtin_synth_device.h), its audio output, and its settings
// (instrument/builtin_synth_settings.h).
// The program makes one at start (mutara/main.cpp) before the ports open; without one (as in
// most tests) the device lists hold only the back end's ports and Synthesizer setup is off.

#include <string>

#include "audio/audio_output.h"
#include "instrument/builtin_synth_device.h"
#include "instrument/builtin_synth_settings.h"
#include "instrument/synth_instrument.h"

class OBuiltinSynth final : public AudioRenderer {
public:
    OBuiltinSynth();   // registers the device; the one instance of the process
    ~OBuiltinSynth();  // stops the audio and unregisters

    static OBuiltinSynth* Instance();  // null when the program has none

    // Takes the settings: audition and volume at once; the audio output restarts when its own
    // settings changed and it is playing.
    void Configure(const SynthSettings& settings);
    const SynthSettings& Settings() const { return settings_; }

    // Audio plays only while the built-in synthesizer is the chosen output device.
    void StartAudio();
    void StopAudio();
    bool AudioStarted() const { return started_; }
    bool AudioRunning() const { return audio_.Running(); }
    std::string AudioReason() const { return audio_.Reason(); }
    std::string AudioDescription() const { return audio_.Description(); }
    // "No audio output: REASON" while started and silent; empty otherwise.
    std::string NoOutputText() const;

    SynthInstrument& Core() { return core_; }
    // Where a "null" audio output keeps what it renders (tests); set it while audio is off.
    void SetCapture(AudioCapture* capture) { audio_.SetCapture(capture); }

    void PrepareRender(double sampleRate) override { core_.PrepareRender(sampleRate); }
    void Render(float* left, float* right, std::size_t frames) override {
        core_.Render(left, right, frames);
    }

private:
    SynthInstrument core_;
    BuiltinSynthDevice device_{core_};
    AudioOutput audio_;
    SynthSettings settings_;
    bool started_ = false;
};
