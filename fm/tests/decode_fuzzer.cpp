// Any bytes as a voice: DecodeVoice must stay inside its input and its tables, and the Synth
// must play whatever comes out (finite samples, no undefined behaviour).

#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "fm/synth.h"
#include "fm/voice_parameters.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static fm::Synth synth(48000);
    synth.Reset();
    synth.LoadVoice(data, size);
    const fm::VoiceParameters v = synth.Voice();
    if (v.algorithm < 0 || v.algorithm > 7 || !std::isfinite(v.lfoHz))
        std::abort();
    synth.NoteOn(size > 0 ? data[0] & 0x7F : 60, 100);
    float left[256], right[256];
    synth.Render(left, right, 256);
    synth.NoteOff(size > 0 ? data[0] & 0x7F : 60);
    synth.Render(left, right, 256);
    for (float s : left)
        if (!std::isfinite(s))
            std::abort();
    return 0;
}
