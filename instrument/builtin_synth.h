#pragma once
// The program's built-in synthesizer: the instrument core (instrument/synth_instrument.h)
// registered as the last MIDI device of both lists (instrument/builtin_synth_device.h), played
// through an audio output, with its settings (instrument/builtin_synth_settings.h). The program
// makes one at start (mutara/main.cpp) before the ports open; without one (as in most tests) the
// device lists hold only the back end's ports and Synthesizer setup is off.
//
// The program sees it only through this face, from its own threads (never the audio thread):
//
//   Side      Call                 What it does
//   voice     Voice()              the voice block it holds now, as taken in (checksums made,
//                                  device byte 0)
//             VoicesReceived()     voices taken in completely so far
//   events    Device()             the MIDI device through which voices, dump requests and keys
//                                  reach it, and its answers come back; registered while it lives
//   render    StartAudio()         audio on: only while it is the chosen MIDI output device
//             StopAudio()          audio off
//             AudioStarted()       between StartAudio and StopAudio
//             AudioRunning()       started, and a stream plays
//             AudioReason()        why no stream plays; AudioDescription(): what plays
//             NoOutputText()       "No audio output: REASON" while started and silent; else empty
//             SetAudioWatcher(w)   the window (platform/os/window_messages.h) posted
//                                  WM_AUDIOCHANGED when the audio output is lost (wparam 0) or
//                                  plays again (1) on its own, as when the JACK server goes and
//                                  comes back; 0: none. Any thread
//             SampleRate()         Hz at which the core renders now
//             SetCapture(c)        where a "null" output keeps what it renders (tests); set it
//                                  while audio is off
//             SetVirtualClock(c)   the pace a "null" output keeps to (tests); set it while
//                                  audio is off
//   clip      PlayClip(s, rate, a) a recording (mono samples at `rate` Hz) played from its start
//                                  beside the voices, at the output's volume, in place of one
//                                  that plays; with even loudness on, at the gain that brings
//                                  it to the auditions' loudness (`a`: its measures, when they
//                                  are at hand); false while no audio plays (nothing is heard)
//             StopClip()           the recording stopped
//             ClipPlaying()        it plays, or waits for the audio thread to start it
//   settings  Configure(s)         audition, even loudness and volume at once; the audio output
//   restarts when its
//                                  own settings changed while started
//             Settings()           as last configured
//             Audition(), Volume() what the core plays now, at what level (0-1)
//             EvenLoudness()       whether each voice plays at an even loudness
//
// The audio thread calls only the core's own render (instrument/builtin_synth_renderer.h).

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "audio/audio_output.h"
#include "instrument/builtin_synth_device.h"
#include "instrument/builtin_synth_renderer.h"
#include "instrument/builtin_synth_settings.h"
#include "instrument/clip_player.h"
#include "instrument/synth_instrument.h"
#include "platform/os/window_messages.h"

// `samples` at `from` Hz as they sound at `to` Hz, each output sample between its two neighbours
// in the input (linear interpolation); the input as it is when the rates are equal.
std::vector<float> ResampleLinear(const std::vector<float>& samples, double from, double to);

class OBuiltinSynth final {
public:
    OBuiltinSynth();   // registers the device; the one instance of the process
    ~OBuiltinSynth();  // stops the audio and unregisters
    OBuiltinSynth(const OBuiltinSynth&) = delete;
    OBuiltinSynth& operator=(const OBuiltinSynth&) = delete;

    static OBuiltinSynth* Instance();  // null when the program has none

    std::vector<std::uint8_t> Voice() const { return core_.Voice(); }
    unsigned VoicesReceived() { return core_.Instrument().VoicesReceived(); }

    BuiltinMidiDevice& Device() { return device_; }

    void StartAudio();
    void StopAudio();
    bool AudioStarted() const { return started_; }
    bool AudioRunning() const { return audio_.Running(); }
    std::string AudioReason() const { return audio_.Reason(); }
    std::string AudioDescription() const { return audio_.Description(); }
    std::string NoOutputText() const;
    void SetAudioWatcher(HWND window) { watcher_.store(window); }
    double SampleRate() const { return core_.SampleRate(); }
    void SetCapture(AudioCapture* capture) { audio_.SetCapture(capture); }
    void SetVirtualClock(VirtualAudioClock* clock) { audio_.SetVirtualClock(clock); }

    bool PlayClip(const std::vector<float>& samples, double sampleRate,
                  const fm::NoteAnalysis* analysis = nullptr);
    void StopClip() { clip_.Stop(); }
    bool ClipPlaying() const { return clip_.Playing(); }

    void Configure(const SynthSettings& settings);
    const SynthSettings& Settings() const { return settings_; }
    AuditionPlan Audition() const { return core_.Audition(); }
    float Volume() const { return core_.Volume(); }
    bool EvenLoudness() const { return core_.EvenLoudness(); }

private:
    SynthInstrument core_;                          // the voice, its auditions and the engine
    BuiltinSynthDevice device_{core_};              // the core as the last MIDI device
    ClipPlayer clip_;                               // a recording played beside the voices
    BuiltinSynthRenderer renderer_{core_, &clip_};  // the core as what the audio output plays
    AudioOutput audio_;                             // plays renderer_ while started_
    SynthSettings settings_;                        // as last configured
    bool started_ = false;                          // audio wanted: it is the chosen output device
    std::atomic<HWND> watcher_{0};                  // told of the audio output's losses and returns
};
