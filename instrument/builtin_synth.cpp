/*
 * Joins the instrument core, a recording player and an audio output into one synthesizer. MIDI
 * messages reach the core through the registered device, while the audio output takes its sound
 * from renderer_ once StartAudio has run. started_ records that audio is wanted, not that a stream
 * plays, so PlayClip and NoOutputText check both.
 */
#include "instrument/builtin_synth.h"

#include <cmath>

namespace {

OBuiltinSynth* instance = nullptr;

}  // namespace

std::vector<float> ResampleLinear(const std::vector<float>& samples, double from, double to) {
    if (samples.empty() || from == to || !(from > 0) || !(to > 0))
        return samples;
    const double step = from / to;  // input samples per output sample
    // No output sample may lie past the last input sample: 3 samples from 24000 to 48000 Hz give
    // step 0.5 and floor(2 / 0.5) + 1 = 5 outputs, at 0, 0.5, 1, 1.5 and 2.
    const auto length = static_cast<std::size_t>(std::floor(double(samples.size() - 1) / step)) + 1;
    std::vector<float> out(length);
    for (std::size_t i = 0; i < length; ++i) {
        const double at = double(i) * step;
        const auto k = static_cast<std::size_t>(at);
        const double fraction = at - double(k);
        const float next = k + 1 < samples.size() ? samples[k + 1] : samples[k];
        out[i] = static_cast<float>(samples[k] + fraction * (next - samples[k]));
    }
    return out;
}

OBuiltinSynth::OBuiltinSynth() {
    instance = this;
    core_.SetAudition(settings_.audition);
    core_.SetEvenLoudness(settings_.evenLoudness);
    // Told on a thread of the audio output's: only posted on.
    audio_.SetStateListener([this](bool running) {
        // Read once, so that a change from another thread cannot come between the test and the
        // post.
        if (const HWND window = watcher_.load())
            PostMessage(window, WM_AUDIOCHANGED, running ? 1 : 0, 0);
    });
    RegisterBuiltinMidiDevice(&device_);
}

OBuiltinSynth::~OBuiltinSynth() {
    // The members are destroyed only after this body, so the audio and the device are detached
    // from them first.
    audio_.Stop();
    RegisterBuiltinMidiDevice(nullptr);
    WaitForBuiltinMidiDeviceAnswers();
    if (instance == this)
        instance = nullptr;
}

OBuiltinSynth* OBuiltinSynth::Instance() {
    return instance;
}

bool OBuiltinSynth::PlayClip(const std::vector<float>& samples, double sampleRate,
                             const fm::NoteAnalysis* analysis) {
    if (!started_ || !audio_.Running() || samples.empty() || !(sampleRate > 0))
        return false;
    std::vector<float> played = ResampleLinear(samples, sampleRate, core_.SampleRate());
    float gain = core_.Volume();
    if (core_.EvenLoudness()) {
        // As loud as the auditions are made (SynthInstrument's even loudness), so that the
        // recording and the voices compare by their sound, not their level.
        fm::NoteAnalysis measured;
        if (analysis) {
            measured = *analysis;
        } else {
            const std::vector<float> at48k = ResampleLinear(samples, sampleRate, 48000);
            measured = fm::AnalyseSamples(at48k, at48k.size());  // held throughout
        }
        // Decibels become an amplitude factor: -20 dB gives 0.1.
        gain *= static_cast<float>(std::pow(10.0, fm::EvenLoudnessGainDb(measured) / 20.0));
    }
    return clip_.Play(std::move(played), gain);
}

void OBuiltinSynth::Configure(const SynthSettings& settings) {
    const AudioSettings& a = settings.audio;
    const AudioSettings& b = settings_.audio;
    // Compared before settings_ is overwritten below, since b refers to it.
    const bool audioChanged = a.api != b.api || a.device != b.device ||
                              a.sampleRate != b.sampleRate || a.bufferFrames != b.bufferFrames;
    settings_ = settings;
    core_.SetAudition(settings.audition);
    core_.SetVolume(static_cast<float>(settings.volume) / 100.0f);
    core_.SetEvenLoudness(settings.evenLoudness);
    if (started_ && audioChanged)
        audio_.Start(settings_.audio, renderer_);
}

void OBuiltinSynth::StartAudio() {
    if (started_ && audio_.Running())
        return;
    // Set before the start and kept if no stream comes up, so that NoOutputText can give the
    // reason.
    started_ = true;
    audio_.Start(settings_.audio, renderer_);
}

void OBuiltinSynth::StopAudio() {
    started_ = false;
    audio_.Stop();
}

std::string OBuiltinSynth::NoOutputText() const {
    if (!started_ || audio_.Running())
        return {};
    return "No audio output: " + audio_.Reason();
}
