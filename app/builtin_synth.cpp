#include "app/builtin_synth.h"

#include <algorithm>
#include <sstream>

#include "app/profile.h"

namespace {

OBuiltinSynth* instance = nullptr;

constexpr const char* Section = "Synth";

int ReadNumber(const OProfile& profile, const char* key, int fallback) {
    const std::string text = profile.ReadString(key);
    if (text.empty())
        return fallback;
    try {
        return std::stoi(text);
    } catch (...) {
        return fallback;
    }
}

}  // namespace

std::string KeysText(const AuditionPlan& plan) {
    std::string text;
    for (std::size_t i = 0; i < plan.count && i < AuditionPlan::MaxKeys; ++i)
        text += (i ? " " : "") + std::to_string(plan.keys[i]);
    return text;
}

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

SynthSettings SynthSettings::Read() {
    SynthSettings s;
    OProfile profile(Section);
    s.audio.api = profile.ReadString("Api");
    s.audio.device = profile.ReadString("Device");
    s.audio.sampleRate =
        static_cast<unsigned>(std::clamp(ReadNumber(profile, "SampleRate", 48000), 8000, 192000));
    s.audio.bufferFrames =
        static_cast<unsigned>(std::clamp(ReadNumber(profile, "BufferFrames", 256), 16, 8192));
    const int kind = std::clamp(ReadNumber(profile, "Audition", 1), 0, 3);
    s.audition.kind = static_cast<AuditionPlan::Kind>(kind);
    AuditionPlan keys;
    if (ParseKeys(profile.ReadString("AuditionKeys", "60"), keys)) {
        s.audition.keys = keys.keys;
        s.audition.count = keys.count;
    }
    s.audition.velocity = std::clamp(ReadNumber(profile, "Velocity", 100), 1, 127);
    s.audition.seconds = std::clamp(ReadNumber(profile, "Length", 800), 10, 10000) / 1000.0;
    s.volume = std::clamp(ReadNumber(profile, "Volume", 100), 0, 100);
    return s;
}

void SynthSettings::Write() const {
    OProfile profile(Section);
    profile.WriteString("Api", audio.api);
    profile.WriteString("Device", audio.device);
    profile.WriteString("SampleRate", std::to_string(audio.sampleRate));
    profile.WriteString("BufferFrames", std::to_string(audio.bufferFrames));
    profile.WriteString("Audition", std::to_string(static_cast<int>(audition.kind)));
    profile.WriteString("AuditionKeys", KeysText(audition));
    profile.WriteString("Velocity", std::to_string(audition.velocity));
    profile.WriteString("Length", std::to_string(static_cast<int>(audition.seconds * 1000 + 0.5)));
    profile.WriteString("Volume", std::to_string(volume));
}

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
    if (started_ && audioChanged)
        audio_.Start(settings_.audio, *this);
}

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
