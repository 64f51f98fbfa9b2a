// A frozen copy of the engine's code from before its rewrite for speed: golden_output_test
// renders every case with it and with the engine and compares. Change it only to follow a change
// of sound made on purpose in the engine.
//
#pragma once
// fm::Synth: a polyphonic four-operator FM instrument that plays our voice block.
//
// Threads: the Synth has no lock; its events and Render are called on one thread at a time,
// and an event takes effect at the start of the next Render. In the program, events come from
// other threads through SynthInstrument (instrument/synth_instrument.h), which owns two
// Synths. Its message side (channel messages from a keyboard, voices taken in, auditions)
// turns each into an fm::SynthEvent (fm/synth_event.h) with the time it is due and pushes it
// into its lock-free queue (lockfree/spsc_queue.h), with one producer and one consumer. Its
// Render, on the audio thread, empties that queue first: an event due now goes to the Synth at
// once (fm::Apply); one due later (an audition's notes) waits, and the period is split at its
// frame, so that it takes effect there. A new audition resets the other Synth (ResetToFresh)
// and loads the voice into it while the one that played fades out. mutara-render, Audibility
// and the tests call a Synth directly, each on its own thread.
//
// Real time: Render, the events and ResetToFresh never allocate, lock or make a system call.
// Everything they need (wave tables, eight notes, mix and filter buffers) exists once the
// constructor returns.
//
// Its pieces: operators.h (the operators and algorithms, per sample), envelope.h,
// pitch_envelope.h, lfo.h, voice_allocation.h, decimator.h and chorus.h; this class ties them
// together once a block. readings.h holds every reading that nobody has measured.
//
// Sound:
// - Eight notes; a ninth steals the oldest. The same key played again restarts its note.
//   Mono voices play one note, legato (a key pressed while another is held moves the pitch
//   without restarting the envelopes; releasing it returns to the last key still held).
// - The eight algorithms with op4 feedback (the average of its last two outputs), carrier
//   level compensation, ratio and fixed frequencies (HI and LO ranges), FINE, key-dependent
//   detune, transpose, OUT -> TL in 0.75 dB steps, level scaling with its sign, velocity with
//   its sign, the four-stage envelope with rate scaling, EG shift and reverb rate, the eight
//   waveforms, the LFO (four waves, speed, delay, sync, PMD/AMD through PMS/AMS and AME, the
//   pitch and amplitude depths of the mod wheel, breath controller, foot controller and
//   aftertouch), the breath and aftertouch pitch biases and EG biases (weighted by each
//   operator's EG bias sensitivity), the foot controller's volume, the pitch EG, pitch-bend
//   range, portamento and the sustain pedal.
// - Controllers not yet moved: mod wheel, breath and aftertouch at 0, pitch bend centred, the
//   foot controller as no pedal plugged in (full volume, no foot modulation; readings.h).
// - The chorus switch makes the output a stereo chorus (left and right differ); without it
//   both channels carry the same mono signal.
// - Ignored: the effects processor (message 1).
// - Facts the reference leaves open are read as fm/readings.h says.
//
// Anti-aliasing: operators run at twice the output rate when the output rate is 48 kHz or
// less (a 63-tap half-band filter brings the mix down), at the output rate above that. FM
// with ratios up to 8 and full feedback puts strong partials far above 24 kHz. At twice the
// rate, partials up to 48 kHz are computed as they are and the filter removes them (by about
// 80 dB from 28 kHz on); partials between 48 and 72 kHz fold back above 24 kHz and are removed
// too; only what lies above 72 kHz folds into the audible band, where FM's partials have
// long fallen away. It costs twice the operator work (bench/fm measures both). The
// operators' waves are 1024-point tables with linear interpolation (errors below -100 dB
// for the sine), 64 KB for all eight; operators run four samples at a time with SSE2.
//
// Levels: one carrier at OUT 99 peaks at 1.0 (0 dBFS); the algorithms' compensation keeps a
// full voice near that. Several notes add up; the caller scales or clips.

#include <array>
#include <cstddef>
#include <cstdint>

#include "fm/envelope.h"
#include "fm/lfo.h"
#include "fm/pitch_envelope.h"
#include "fm/tests/golden/chorus.h"
#include "fm/tests/golden/decimator.h"
#include "fm/voice_allocation.h"
#include "fm/voice_parameters.h"

namespace fm::golden {

struct Osc;  // one operator's oscillator during a block (operators.h)

class Synth {
public:
    static constexpr int Notes = 8;                 // polyphony
    static constexpr double MinSampleRate = 32000;  // Hz
    static constexpr double MaxSampleRate = 96000;  // Hz

    // sampleRate in Hz is clamped to 32-96 kHz. oversampling 0 chooses as said above; 1 or 2
    // forces it (Audibility uses 1). The init voice is loaded.
    explicit Synth(double sampleRate, int oversampling = 0);

    double SampleRate() const { return sampleRate_; }
    int Oversampling() const { return oversampling_; }

    // Events.
    void LoadVoice(const std::uint8_t* block, std::size_t length);  // any block DecodeVoice takes
    void LoadVoice(const VoiceParameters& voice);  // sounding notes take it up at once
    void NoteOn(int key, int velocity);            // MIDI key 0-127, velocity 1-127 (0 = off)
    void NoteOff(int key);
    void SustainPedal(bool down);
    void PitchBend(int value);         // -8192..+8191, 0 = centre; full bend = the voice's range
    void ModWheel(int value);          // 0-127
    void Aftertouch(int value);        // channel pressure 0-127
    void BreathController(int value);  // 0-127 (MIDI controller 2)
    void FootController(int value);    // 0-127 (MIDI controller 4); 127 = pedal fully open
    void ResetControllers();  // bend centred, wheel, breath and aftertouch 0, no foot pedal,
                              // sustain pedal lifted
    void AllNotesOff();       // releases every note (sustain pedal lifted)
    // Silences every note at once and resets the controllers; clears the filter's history and
    // the chorus line, restarts the LFO's phase. Unlike ResetToFresh it keeps the portamento's
    // last pitch and whether a note has played, the LFO's sample and hold and the chorus's
    // sweep.
    void Reset();
    // Back to the state of a newly constructed engine, keeping the voice: every note with its
    // envelopes and pitch EG, the keys held, portamento, the LFO, the controllers, the chorus
    // and the decimator. What it renders from then on is, sample for sample, what
    // Synth(SampleRate(), Oversampling()) with this voice loaded would render. It allocates
    // nothing: an audition calls it on the audio thread.
    void ResetToFresh();

    // Renders frames samples into left and right (the same signal unless the voice's chorus is
    // on).
    void Render(float* left, float* right, std::size_t frames);

    int SoundingNotes() const;  // notes not yet finished (released notes still count)
    const VoiceParameters& Voice() const { return voice_; }

    using Stage = Envelope::Stage;

    // Internal samples per control step: envelopes, pitch and the LFO move once a block, the
    // operators' levels glide linearly across it.
    static constexpr int MaxBlock = 64;

private:
    struct Operator {
        std::uint32_t phase;  // the oscillator's, 2^32 per cycle
        float amplitude;      // linear level at the start of the next block
        Envelope envelope;    // its speeds are fixed for the note, like the values below
        // Fixed for the note (recomputed when a voice is loaded).
        float staticDb;  // TL + level scaling + velocity + algorithm, dB; >= 95.25 silent
        bool silent;     // TL reached 127
        float detuneHz;  // added to the note frequency before the ratio
    };

    struct Note : NoteSlot {         // active, keyDown, sustained, key and order
        int velocity;                // 1-127
        std::array<Operator, 4> op;  // op[0] = operator 1
        float feedback[2];           // op4's last two outputs
        double pitch;                // current pitch without bend, LFO and pitch EG, in MIDI keys
        double targetPitch;          // where portamento takes it
        double glidePerSecond;       // keys per second, 0 = jump
        PitchEnvelope pitchEg;       // the pitch EG's offset
        double sinceKeyOn;           // seconds, for the LFO delay
    };

    void Prepare(Note& note);  // the note's fixed values from the voice
    void StartNote(Note& note, int key, int velocity, bool retrigger);
    void ReleaseNote(Note& note);
    void RenderBlock(float* mix, int samples);  // internal rate, at most MaxBlock
    // Envelopes, pitch and levels of one note for the next block, into its four oscillators;
    // false when the note has ended. Its steps:
    bool AdvanceNote(Note& note, double seconds, Lfo::Value lfo, Osc* osc, int samples);
    struct Modulation {
        double vibratoSemitones;  // added to the pitch
        float tremoloDb;          // attenuation of the operators with AME
    };
    void Glide(Note& note, double seconds);
    Modulation LfoModulation(Note& note, double seconds, Lfo::Value lfo) const;
    float OperatorGain(const Operator& o, const OperatorParameters& p, bool carrier,
                       float tremoloDb) const;
    void StartOscillator(Operator& o, const OperatorParameters& p, double keyHz, float gain,
                         Osc& osc, int samples) const;

    static constexpr int MaxChunk = HalfBandDecimator::MaxFrames;  // output frames per pass

    double sampleRate_;    // output, Hz
    int oversampling_;     // 1 or 2
    double internalRate_;  // sampleRate_ * oversampling_
    VoiceParameters voice_;
    std::array<Note, Notes> notes_;
    VoiceAllocation allocation_;                  // the keys held, the order of the notes
    static constexpr double FirstLastPitch = 60;  // no note has played yet: never glided from
    double lastPitch_ = FirstLastPitch;           // pitch of the last note played, for portamento
    bool pedal_ = false;
    double bendSemitones_ = 0;
    int bend_ = 0;
    int modWheel_ = 0;
    int aftertouch_ = 0;
    int breath_ = 0;
    int foot_ = -1;  // -1: no foot controller message yet
    // What the controllers give, from their values and the voice's depths (UpdateControllers):
    double controllerPitchDepth_ = 0;  // chip PM depth units added to the basic one
    double controllerAmpDepth_ = 0;    // the same for AM
    double pitchBiasSemitones_ = 0;    // breath and aftertouch pitch bias together
    int egBiasSum_ = 0;                // breath and aftertouch EG bias, before each op's EBS
    float footVolumeDb_ = 0;           // attenuation of the carriers by the foot controller
    void UpdateControllers();
    Lfo lfo_;  // one for all notes

    Chorus chorus_;                // the chorus switch
    HalfBandDecimator decimator_;  // at twice the output rate: the mix and the filter's history
};

}  // namespace fm::golden
