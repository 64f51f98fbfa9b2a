/*
 * Joins the synthesizer core, its audio output and its MIDI device in one object that Instance()
 * makes reachable, and converts audition keys to and from text. Configure passes settings on to
 * the core and the output. The flag started_ records that audio is wanted, even when the output is
 * not running.
 */
#include "app/builtin_synth.h"

#include <sstream>

namespace {

OBuiltinSynth* instance = nullptr;

}  // namespace

std::string KeysText(const AuditionPlan& plan) {
    std::string text;
    for (std::size_t i = 0; i < plan.count && i < AuditionPlan::MaxKeys; ++i)
        text += (i ? " " : "") + std::to_string(plan.keys[i]);
    return text;
}

// Checks the whole text before writing, so a refused text leaves the plan unchanged. In "60 64x"
// stoi reads 64 from two of three characters, so the word is refused; a word without a number
// makes it throw.
bool ParseKeys(const std::string& text, AuditionPlan& plan) {
    std::istringstream in(text);
    std::vector<int> keys;
    std::string word;
    while (in >> word) {
        std::size_t used = 0;
        int key = -1;
        try {
            key = std::stoi(word, &used);
        } catch (...) {
            return false;
        }
        if (used != word.size() || key < 0 || key > 127)
            return false;
        keys.push_back(key);
    }
    if (keys.empty() || keys.size() > AuditionPlan::MaxKeys)
        return false;
    plan.count = keys.size();
    for (std::size_t i = 0; i < keys.size(); ++i)
        plan.keys[i] = static_cast<std::uint8_t>(keys[i]);
    return true;
}

// Keys are compared as text, so array entries beyond the count make no difference.
bool SynthSettings::operator==(const SynthSettings& o) const {
    return audio.api == o.audio.api && audio.device == o.audio.device &&
           audio.sampleRate == o.audio.sampleRate && audio.bufferFrames == o.audio.bufferFrames &&
           audition.kind == o.audition.kind && KeysText(audition) == KeysText(o.audition) &&
           audition.velocity == o.audition.velocity && audition.seconds == o.audition.seconds &&
           volume == o.volume;
}

OBuiltinSynth::OBuiltinSynth() {
    instance = this;
    core_.SetAudition(settings_.audition);
    RegisterBuiltinMidiDevice(&device_);
}

// The output was started with a reference to this object, so it stops first. The device is
// unregistered before the wait, and the members go only after both.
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
    // Compared before the assignment below, because b refers to the settings about to be
    // overwritten.
    const bool audioChanged = a.api != b.api || a.device != b.device ||
                              a.sampleRate != b.sampleRate || a.bufferFrames != b.bufferFrames;
    settings_ = settings;
    core_.SetAudition(settings.audition);
    // The volume is a percentage: 50 becomes a factor of 0.5.
    core_.SetVolume(static_cast<float>(settings.volume) / 100.0f);
    if (started_ && audioChanged)
        audio_.Start(settings_.audio, *this);
}

// Does nothing while the output runs; if an earlier start failed, another call tries again.
void OBuiltinSynth::StartAudio() {
    if (started_ && audio_.Running())
        return;
    started_ = true;
    audio_.Start(settings_.audio, *this);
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
