/*
 * Carries the synthesizer's settings between the SynthSettings record and the settings file.
 * Reading hands each number's default and range to ReadNumber and converts units on the way;
 * writing stores the same keys as text without checking ranges. A key name or unit changed in one
 * function has to change in the other too, or saved values are not found again.
 */
#include "app/synth_settings_file.h"

#include <algorithm>
#include <string>

#include "app/profile.h"

namespace {

constexpr const char* Section = "Synth";

}  // namespace

SynthSettings ReadSynthSettings() {
    SynthSettings s;
    OProfile profile(Section);
    s.audio.api = profile.ReadString("Api");
    s.audio.device = profile.ReadString("Device");
    s.audio.sampleRate =
        static_cast<unsigned>(profile.ReadNumber("SampleRate", 48000, 8000, 192000));
    s.audio.bufferFrames = static_cast<unsigned>(profile.ReadNumber("BufferFrames", 256, 16, 8192));
    const int kind = static_cast<int>(profile.ReadNumber("Audition", 1, 0, 3));
    s.audition.kind = static_cast<AuditionPlan::Kind>(kind);
    // Parsed into a plan of its own, so that refused keys leave the record's default keys and
    // count in place.
    AuditionPlan keys;
    if (ParseKeys(profile.ReadString("AuditionKeys", "60"), keys)) {
        s.audition.keys = keys.keys;
        s.audition.count = keys.count;
    }
    s.audition.velocity = static_cast<int>(profile.ReadNumber("Velocity", 100, 1, 127));
    s.audition.seconds = static_cast<double>(profile.ReadNumber("Length", 800, 10, 10000)) / 1000.0;
    s.volume = static_cast<int>(profile.ReadNumber("Volume", 100, 0, 100));
    s.evenLoudness = profile.ReadNumber("EvenLoudness", 1, 0, 1) != 0;
    return s;
}

void WriteSynthSettings(const SynthSettings& settings) {
    OProfile profile(Section);
    const AudioSettings& audio = settings.audio;
    const AuditionPlan& audition = settings.audition;
    profile.WriteString("Api", audio.api);
    profile.WriteString("Device", audio.device);
    profile.WriteString("SampleRate", std::to_string(audio.sampleRate));
    profile.WriteString("BufferFrames", std::to_string(audio.bufferFrames));
    profile.WriteString("Audition", std::to_string(static_cast<int>(audition.kind)));
    profile.WriteString("AuditionKeys", KeysText(audition));
    profile.WriteString("Velocity", std::to_string(audition.velocity));
    // Adding 0.5 makes the cast round: a product just below 800 is stored as 800, not as 799.
    profile.WriteString("Length", std::to_string(static_cast<int>(audition.seconds * 1000 + 0.5)));
    profile.WriteString("Volume", std::to_string(settings.volume));
    profile.WriteString("EvenLoudness", settings.evenLoudness ? "1" : "0");
}
