#pragma once
// The instrument core with its sound: the virtual instrument (voice memory, dumps, bank,
// checksums) and the FM engine that plays the voice it holds. The in-process built-in
// synthesizer and mutara-instrument both use it.
//
// Threads: the message side (Receive, ReceiveShort, the audition, the settings) may be called
// from any thread that is not the audio thread; its calls are serialised by a lock. The audio
// thread only calls Render, which takes no lock and allocates nothing: the engine's events
// (fm/synth_event.h) reach it through a lock-free queue (lockfree/spsc_queue.h), each with the
// time it is due.
//
// Auditions: each voice taken in completely (its last message with a correct checksum) is
// loaded into the engine, and the audition plays it: by default one note, C3 = MIDI 60 at
// velocity 100, held 0.8 s. Each audition starts on an engine in its initial state, so that a
// voice sounds the same whatever came before it (a mono voice with portamento would otherwise
// glide from the last voice's note, or attack from where its release had got to): there are two
// engines, the new voice plays on a fresh one while the other fades out what it was playing
// within 20 ms (a long release would otherwise lie over the next voice).
//
// Even loudness (off by default): each voice is then played at the gain that brings its
// audition note to -23 LUFS with its peak at most -1 dBFS, at most 40 dB up or down
// (fm::EvenLoudnessGainDb), so that a quiet voice and a loud one are heard alike. The message
// side works the gain out (fm/analysis_cache.h renders the note once per voice) and sends it with
// the voice; the render side multiplies the engine's output by it, while the fading engine keeps
// the gain of the voice it fades.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "fm/synth.h"
#include "fm/synth_event.h"
#include "fm/voice_analysis.h"
#include "instrument/instrument.h"
#include "lockfree/spsc_queue.h"

// What an audition plays.
struct AuditionPlan {
    enum class Kind : std::uint8_t { Off, Note, Chord, Phrase };
    static constexpr std::size_t MaxKeys = 8;

    Kind kind = Kind::Note;
    // Note: keys[0]; Chord: keys[0 .. count-1] at once; Phrase: one after another, each held
    // `seconds`.
    std::array<std::uint8_t, MaxKeys> keys{60};
    std::size_t count = 1;
    int velocity = 100;    // 1-127
    double seconds = 0.8;  // how long each note is held

    // The keys that sound, in order (none when off).
    std::vector<int> Keys() const;
    // The first key and velocity: the note at which a voice is checked for silence.
    int FirstKey() const { return count > 0 ? keys[0] : 60; }
    // Seconds from the start to the release of the last note.
    double Length() const;
    // The note at which a voice's audition is measured (fm/voice_analysis.h): the first key and
    // velocity, held as long as the audition lasts (0.8 s when it is off).
    fm::NoteSpec AnalysedNote() const;
};

class SynthInstrument {
public:
    using Message = VirtualInstrument::Message;

    explicit SynthInstrument(double sampleRate = 48000);

    // A message sent to the instrument (a long one: system exclusive). A complete voice taken in
    // is loaded into the engine and auditioned. The reaction says what to log and answer.
    VirtualInstrument::Reaction Receive(const Message& message);

    // Channel messages from a keyboard (any channel): note on and off, sustain pedal (64), mod
    // wheel (1), breath controller (2), foot controller (4), channel pressure (aftertouch),
    // pitch bend, all sound off (120) and all notes off (123), which release the notes and keep
    // the controllers, and reset all controllers (121). The answers are what the instrument sends
    // back for it: the remote control's key releases of keys 94, 95 and 96, on the keyboard's
    // channel.
    std::vector<Message> ReceiveShort(const std::uint8_t* bytes, std::size_t count);

    // The audition that each voice taken in gets, and playing it again for the current voice.
    void SetAudition(const AuditionPlan& plan);
    AuditionPlan Audition() const;
    void PlayAudition();

    // Even loudness of what each voice plays (default off). Takes effect with the next voice or
    // audition.
    void SetEvenLoudness(bool on);
    bool EvenLoudness() const;

    // Output level 0-1 (default 1), applied to everything rendered. Any thread.
    void SetVolume(float volume) { volume_.store(volume); }
    float Volume() const { return volume_.load(); }

    // The voice memory, as the virtual instrument keeps it. SetVoice also loads the engine.
    bool SetVoice(const std::vector<std::uint8_t>& block);
    std::vector<std::uint8_t> Voice() const;
    std::vector<Message> VoiceDump() const;
    VirtualInstrument& Instrument() { return instrument_; }  // not while others use the core

    // Makes a fresh engine at `sampleRate` holding the current voice, and forgets events not yet
    // rendered. Only while Render is not running (before an audio stream starts).
    void PrepareRender(double sampleRate);
    double SampleRate() const { return sampleRate_.load(); }

    // The audio thread: applies what has arrived and renders frames samples into left and right.
    void Render(float* left, float* right, std::size_t frames);

private:
    // An engine event, `at` seconds after Render takes it. Every event goes through the one
    // queue, so that they reach the engine in the order they were pushed.
    struct TimedEvent {
        fm::SynthEvent event;
        double at = 0;
        bool audition = false;     // part of an audition
        bool endAudition = false;  // ends the audition before: releases its notes at once
        bool freshEngine = false;  // with endAudition: the audition plays on a fresh engine
        float gain = 1;            // with a voice: the linear gain it plays at
    };

    // One producer (the message side, under lock_) and one consumer (Render).
    using TimedQueue = lockfree::SpscQueue<TimedEvent, 256>;

    // The audition of the current voice on a fresh engine, after ending the last one.
    void PushAuditionLocked();
    void PushLocked(const fm::SynthEvent& event, float gain = 1);
    // The linear gain the current voice plays at: 1 unless even loudness is on.
    float VoiceGainLocked() const;
    static constexpr double TargetLufs = -23.0;      // even loudness: the audition's loudness
    static constexpr double PeakCeilingDbfs = -1.0;  // and the highest its peak may reach
    // The analysis renders without oversampling, the engine here with it: a bright voice's peak
    // comes out up to some 1.8 dB higher here. The gain keeps the analysed peak this far below
    // the ceiling, which holds what is heard within half a dB of it.
    static constexpr double PeakAllowanceDb = 1.5;

    // Render side.
    void TakeEvents();
    void EndAudition();
    void SwitchToFreshEngine();  // the other engine, reset, holding the current voice
    std::size_t FramesToNextDue(std::size_t frames) const;
    void Advance(std::size_t frames);  // counts down, applying what falls due

    mutable std::mutex lock_;  // the message side
    VirtualInstrument instrument_;
    AuditionPlan audition_;
    bool evenLoudness_ = false;

    std::atomic<double> sampleRate_;
    std::atomic<float> volume_{1.0f};
    // Two engines; synth_ is the one that plays now, the other releases the voice before. The
    // render side switches them; PrepareRender replaces both.
    std::unique_ptr<fm::Synth> engines_[2];
    fm::Synth* synth_ = nullptr;
    fm::Synth* fading_ = nullptr;
    std::array<float, 256> scratchLeft_{}, scratchRight_{};  // the fading engine's output
    float fadeGain_ = 0;         // of the fading engine, falling to 0 in FadeSeconds
    float voiceGain_ = 1;        // the gain of the voice on synth_ (render side)
    float fadingVoiceGain_ = 1;  // the gain of the voice on fading_ (render side)
    static constexpr double FadeSeconds = 0.02;
    std::array<std::uint8_t, fm::VoiceBlockLength> voice_{};  // the voice on synth_ (render side)
    std::size_t voiceLength_ = 0;
    TimedQueue events_;

    // Render side: events waiting for their time, in frames from now.
    struct Pending {
        fm::SynthEvent event;
        std::int64_t frames;
        bool audition;
    };
    static constexpr std::size_t MaxPending = 64;
    std::array<Pending, MaxPending> pending_{};
    std::size_t pendingCount_ = 0;
};
