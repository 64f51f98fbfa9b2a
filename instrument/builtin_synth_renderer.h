#pragma once
// The instrument core as what an audio output plays (audio/audio_output.h): PrepareRender before
// the stream starts, then the core's own Render on the audio thread, which takes no lock and
// allocates nothing; the audio thread calls nothing else.

#include <cstddef>

#include "audio/audio_output.h"
#include "instrument/synth_instrument.h"

class BuiltinSynthRenderer final : public AudioRenderer {
public:
    explicit BuiltinSynthRenderer(SynthInstrument& core) : core_(core) {}

    void PrepareRender(double sampleRate) override { core_.PrepareRender(sampleRate); }
    void Render(float* left, float* right, std::size_t frames) override {
        core_.Render(left, right, frames);
    }

private:
    SynthInstrument& core_;  // what it renders
};
