#pragma once
// The instrument core as what an audio output plays (audio/audio_output.h): PrepareRender before
// the stream starts, then the core's own Render on the audio thread, which takes no lock and
// allocates nothing, with a recording mixed in when one plays (instrument/clip_player.h); the
// audio thread calls nothing else.

#include <cstddef>

#include "audio/audio_output.h"
#include "instrument/clip_player.h"
#include "instrument/synth_instrument.h"

class BuiltinSynthRenderer final : public AudioRenderer {
public:
    explicit BuiltinSynthRenderer(SynthInstrument& core, ClipPlayer* clip = nullptr)
        : core_(core), clip_(clip) {}

    void PrepareRender(double sampleRate) override {
        core_.PrepareRender(sampleRate);
        if (clip_)
            clip_->Reset();
    }
    void Render(float* left, float* right, std::size_t frames) override {
        core_.Render(left, right, frames);
        if (clip_)
            clip_->Mix(left, right, frames);
    }

private:
    SynthInstrument& core_;  // what it renders
    ClipPlayer* clip_;       // and the recording it adds; none: nothing added
};
