#include "instrument/builtin_synth.h"

namespace {

OBuiltinSynth* instance = nullptr;

}  // namespace

OBuiltinSynth::OBuiltinSynth() {
    instance = this;
    core_.SetAudition(settings_.audition);
    core_.SetEvenLoudness(settings_.evenLoudness);
    // Told on a thread of the audio output's: only posted on.
    audio_.SetStateListener([this](bool running) {
        if (const HWND window = watcher_.load())
            PostMessage(window, WM_AUDIOCHANGED, running ? 1 : 0, 0);
    });
    RegisterBuiltinMidiDevice(&device_);
}

OBuiltinSynth::~OBuiltinSynth() {
    audio_.Stop();
    RegisterBuiltinMidiDevice(nullptr);
    WaitForBuiltinMidiDeviceAnswers();
    if (instance == this)
        instance = nullptr;
}

OBuiltinSynth* OBuiltinSynth::Instance() {
    return instance;
}

void OBuiltinSynth::Configure(const SynthSettings& settings) {
    const AudioSettings& a = settings.audio;
    const AudioSettings& b = settings_.audio;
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
