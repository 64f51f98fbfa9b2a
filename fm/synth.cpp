/*
 * Turns note and controller calls into audio. The calls only change state; Render later reads that
 * state block by block, so a change is heard from the next block on. For each block the LFO
 * advances once, AdvanceNote works out pitch and levels per active note, RunOperators makes the
 * samples, and phases and feedback go back into the notes. Notes cache what Prepare derives from
 * the voice, key and velocity, so a change to these has to be followed by Prepare, and a change of
 * voice or controller by UpdateControllers. Nothing here locks, so calls must not overlap.
 */
#include "fm/synth.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "fm/operators.h"
#include "fm/readings.h"
#include "fm/tables.h"
#include "fm/waves.h"

namespace fm {

// RenderBlock hands up to Notes notes and MaxBlock samples to a single RunOperators call, so both
// must stay within its limits.
static_assert(Synth::Notes <= MaxOperatorNotes && Synth::MaxBlock <= MaxOperatorBlock);

namespace {

// One full wave cycle in phase units: a 32-bit phase wraps by itself exactly where the wave
// repeats.
constexpr double TwoTo32 = 4294967296.0;

// Takes an attenuation, so a larger value is quieter: 0 dB gives 1, 6.02 dB gives 0.5.
inline float DbToGain(float db) {
    return std::exp2(db * (-1.0f / 6.0205999f));
}

// Accepts fractional keys, which glides, bends and vibrato need: 69 gives 440 Hz, 81 gives 880 Hz.
double KeyHz(double key) {
    return 440.0 * std::exp2((key - 69.0) / 12.0);
}

}  // namespace

// An oversampling other than 1 or 2 means choose by rate: 44100 Hz runs at twice the rate, 96000
// Hz at once. The later initialisers read sampleRate_ and oversampling_, so those two have to be
// declared first.
Synth::Synth(double sampleRate, int oversampling)
    : sampleRate_(std::clamp(sampleRate, MinSampleRate, MaxSampleRate)),
      oversampling_(oversampling == 1 || oversampling == 2 ? oversampling
                    : sampleRate_ <= 48000.0               ? 2
                                                           : 1),
      internalRate_(sampleRate_ * oversampling_), voice_(), notes_(), chorus_(sampleRate_) {
    for (int w = 0; w < 8; ++w)  // builds the wave tables now, not on the audio thread
        waves_[std::size_t(w)] = Wave(w).data();
    const auto init = InitVoiceBlock();
    LoadVoice(init.data(), init.size());
}

void Synth::LoadVoice(const std::uint8_t* block, std::size_t length) {
    LoadVoice(DecodeVoice(block, length));
}

// Sounding notes play on with the new voice: their operator settings are derived again, while
// phase, pitch and glide speed are left alone. voice_ is set first because everything after it
// reads it.
void Synth::LoadVoice(const VoiceParameters& voice) {
    voice_ = voice;
    // The bend range has one more step below zero than above, so each side has its own divisor and
    // both ends reach the full range: with 2 semitones, 8191 gives +2 and -8192 gives -2.
    bendSemitones_ = voice_.pitchBendSemitones * (bend_ >= 0 ? bend_ / 8191.0 : bend_ / 8192.0);
    UpdateControllers();
    for (Note& note : notes_)
        if (note.active)
            Prepare(note);
}

// Derives the operator settings that stay fixed between events. It leaves phase and amplitude
// alone, so it can run on a sounding note.
void Synth::Prepare(Note& note) {
    const int key = note.key + voice_.transposeSemitones;
    const int keyCode = tables::KeyCode(key);
    const std::uint8_t carriers = tables::Carriers[voice_.algorithm];
    for (int i = 0; i < 4; ++i) {
        const OperatorParameters& p = voice_.op[i];
        Operator& o = note.op[i];
        int tl = p.totalLevel;
        const int scaling = tables::LevelScalingTl(p.levelScaling, key);
        tl += p.levelScalingNegative ? -scaling : scaling;
        // Negative scaling can push the level below zero, say 10 - 30 = -20. It is cut to 0 before
        // velocity and carrier compensation are added, so these still attenuate in full.
        tl = std::max(tl, 0);
        if (p.velocityMagnitude != 0)
            tl += readings::VelocityExtraTl(p.velocityMagnitude, p.velocityNegative, note.velocity,
                                            tables::VelocityCurve.data());
        if (carriers & (1u << i))
            tl += tables::CarrierCompensationTl[voice_.algorithm];
        // The voice's own level is tested too, so that an operator switched off in the voice stays
        // off even where negative scaling would lift it.
        o.silent = p.totalLevel >= tables::SilentTl || tl >= tables::SilentTl;
        o.staticDb = float(std::min(tl, tables::SilentTl) * tables::DbPerTl);

        o.envelope.Prepare(p, keyCode, voice_.reverbRate);
        o.detuneHz = float(tables::DetuneUnits(keyCode, p.detune) * tables::DetuneUnitHz);
        // NaN compares unequal to everything, so the next OperatorGain that runs for this operator
        // has to compute its gain anew.
        o.gainDb = std::numeric_limits<float>::quiet_NaN();
    }
    // The same trick makes AdvanceNote recompute the phase steps, since ratio, detune or fixed
    // frequency may have changed at an unchanged pitch.
    note.incrementsPitch = std::numeric_limits<double>::quiet_NaN();
}

// With retrigger the note starts afresh; without it only key, velocity and pitch change and the
// envelopes run on. The callers update allocation_ first, because the held count decides on the
// glide.
void Synth::StartNote(Note& note, int key, int velocity, bool retrigger) {
    // Fingered portamento glides only between overlapping keys. When a mono note falls back to the
    // last key still held, the count is just 1, so !retrigger lets that glide through.
    const bool glideAllowed =
        voice_.portamentoTime != 0 &&
        (!voice_.portamentoFingered || allocation_.HeldCount() > 1 || !retrigger);
    note.key = key;
    note.velocity = velocity;
    note.keyDown = true;
    note.sustained = false;
    const double target = key + voice_.transposeSemitones;
    // A legato step glides from where the pitch is now, even in mid-glide; a new start glides from
    // the target of the note started before it, which may belong to another Note.
    const double from = note.active && !retrigger ? note.pitch : lastPitch_;
    note.targetPitch = target;
    if (glideAllowed && allocation_.AnyStarted()) {
        note.pitch = from;
        // The speed is constant, so wide intervals take longer: 0.5 s per octave is 24 semitones
        // per second, and a fifth takes about 0.29 s.
        note.glidePerSecond = 12.0 / voice_.portamentoSecondsPerOctave;
    } else {
        note.pitch = target;
        note.glidePerSecond = 0;
    }
    lastPitch_ = target;
    if (!retrigger) {
        Prepare(note);
        return;
    }
    // Read before active is set below, since it decides whether envelopes and amplitudes carry on
    // from a sounding note.
    const bool wasActive = note.active;
    note.active = true;
    note.order = allocation_.NextOrder();
    note.sinceKeyOn = 0;
    note.pitchEg.Start(voice_.pitchEgSemitones);
    note.feedback[0] = note.feedback[1] = 0;
    Prepare(note);
    for (Operator& o : note.op) {
        o.phase = 0;
        // A sounding note attacks from where it is; a new one from silence.
        o.envelope.Start(!wasActive);
        // The next block ramps from this amplitude, so a new note must not inherit the level its
        // slot last had.
        if (!wasActive)
            o.amplitude = 0;
    }
    // The LFO is shared, so this restarts the vibrato and tremolo of the other sounding notes as
    // well.
    if (voice_.lfoSync)
        lfo_.RestartPhase();
}

// While the pedal holds, the note is only marked and its envelopes stay unreleased;
// SustainPedal(false) calls this again to finish the release.
void Synth::ReleaseNote(Note& note) {
    note.keyDown = false;
    if (pedal_ && voice_.sustainEnabled) {
        note.sustained = true;
        return;
    }
    note.sustained = false;
    note.pitchEg.Release();
    for (Operator& o : note.op)
        o.envelope.Release();
}

void Synth::NoteOn(int key, int velocity) {
    key = std::clamp(key, 0, 127);
    if (velocity <= 0) {
        NoteOff(key);
        return;
    }
    velocity = std::min(velocity, 127);
    if (voice_.mono) {
        allocation_.PressMono(key);
        Note& note = notes_[0];
        const bool legato = readings::MonoLegato && note.active && allocation_.HeldCount() > 1;
        // A legato step keeps the velocity of the phrase's first note, so the level doesn't jump
        // with how hard later keys are struck.
        if (legato && note.keyDown)
            StartNote(note, key, note.velocity, false);
        else
            StartNote(note, key, velocity, true);
        return;
    }
    // Striking a key that still has its note restarts that note. PressPoly is skipped then,
    // because the key is already counted and one NoteOff will take it away.
    Note* note = VoiceAllocation::FindHeld(notes_, key);
    if (note == nullptr) {
        note = &VoiceAllocation::ForNewKey(notes_);
        allocation_.PressPoly();
    }
    StartNote(*note, key, velocity, true);
}

void Synth::NoteOff(int key) {
    if (voice_.mono) {
        if (!allocation_.ReleaseMono(key))
            return;
        Note& note = notes_[0];
        // Letting go of a key other than the sounding one changes only the list of held keys.
        if (!note.active || note.key != key)
            return;
        // The newest key still held takes over at the old velocity; whether it attacks again
        // depends on MonoLegato.
        if (allocation_.HeldCount() > 0 && note.keyDown)
            StartNote(note, allocation_.NewestHeld(), note.velocity, !readings::MonoLegato);
        else if (note.keyDown)
            ReleaseNote(note);
        return;
    }
    if (Note* note = VoiceAllocation::FindHeld(notes_, key)) {
        allocation_.ReleasePoly();
        ReleaseNote(*note);
    }
}

// pedal_ has to change before the loop, or ReleaseNote would mark the notes as sustained again.
void Synth::SustainPedal(bool down) {
    pedal_ = down;
    if (down)
        return;
    for (Note& note : notes_)
        if (note.active && note.sustained)
            ReleaseNote(note);
}

void Synth::PitchBend(int value) {
    bend_ = std::clamp(value, -8192, 8191);
    bendSemitones_ = voice_.pitchBendSemitones * (bend_ >= 0 ? bend_ / 8191.0 : bend_ / 8192.0);
}

void Synth::ModWheel(int value) {
    modWheel_ = std::clamp(value, 0, 127);
    UpdateControllers();
}

void Synth::Aftertouch(int value) {
    aftertouch_ = std::clamp(value, 0, 127);
    UpdateControllers();
}

void Synth::BreathController(int value) {
    breath_ = std::clamp(value, 0, 127);
    UpdateControllers();
}

void Synth::FootController(int value) {
    foot_ = std::clamp(value, 0, 127);
    UpdateControllers();
}

void Synth::ResetControllers() {
    SustainPedal(false);
    PitchBend(0);
    modWheel_ = aftertouch_ = breath_ = 0;
    // FootController clamps to 0-127, so -1 can mean that no pedal is connected; UpdateControllers
    // then uses fixed values.
    foot_ = -1;
    UpdateControllers();
}

// Gathers the controllers into sums that AdvanceNote can add cheaply for each block.
void Synth::UpdateControllers() {
    // A controller's term for the LFO depths: (expo(depth) * value * 2) >> 8, added at once.
    const auto term = [](int depth, int value) { return (tables::Expo(depth) * value * 2) >> 8; };
    const int footModulation = foot_ < 0 ? readings::FootModulationWithoutPedal : foot_;
    const int footVolume = foot_ < 0 ? readings::FootVolumeWithoutPedal : foot_;
    // Each term is shifted down before the sum, so its fraction is lost separately: an Expo of 255
    // with the wheel at 127 gives 64770 >> 8 = 253.
    controllerPitchDepth_ =
        term(voice_.modWheelPitch, modWheel_) + term(voice_.breathPitch, breath_) +
        term(voice_.footPitch, footModulation) + term(voice_.aftertouchPitch, aftertouch_);
    controllerAmpDepth_ = term(voice_.modWheelAmp, modWheel_) + term(voice_.breathAmp, breath_) +
                          term(voice_.footAmp, footModulation) +
                          term(voice_.aftertouchAmp, aftertouch_);
    pitchBiasSemitones_ = readings::PitchBiasSemitones(voice_.breathPitchBias, breath_) +
                          readings::PitchBiasSemitones(voice_.aftertouchPitchBias, aftertouch_);
    egBiasSum_ = std::min(readings::EgBiasSumMax, term(voice_.breathEgBias, breath_) +
                                                      term(voice_.aftertouchEgBias, aftertouch_));
    footVolumeDb_ = float(readings::FootVolumeTl(tables::Expo(voice_.footVolume), footVolume) *
                          tables::DbPerTl);
}

// Clearing the pedal first makes ReleaseNote release at once. Notes already released are skipped,
// and all of them fade at their own rate.
void Synth::AllNotesOff() {
    pedal_ = false;
    allocation_.ReleaseAll();
    for (Note& note : notes_)
        if (note.active && (note.keyDown || note.sustained))
            ReleaseNote(note);
}

// Cuts the sound without a release. The notes go inactive first, so that the pedal release inside
// ResetControllers finds none to act on. The voice and lastPitch_ remain.
void Synth::Reset() {
    for (Note& note : notes_)
        note.active = false;
    pedal_ = false;
    allocation_.ReleaseAll();
    ResetControllers();
    lfo_.RestartPhase();
    decimator_.Clear();
    chorus_.ClearLine();
}

// Goes further than Reset: note contents, allocation order, the glide's starting pitch and the
// whole LFO also return to their initial state, while the voice stays loaded.
void Synth::ResetToFresh() {
    notes_ = {};
    allocation_ = VoiceAllocation();
    lastPitch_ = FirstLastPitch;
    lfo_ = Lfo();
    chorus_.Restart();
    decimator_.Clear();
    ResetControllers();  // and what they give with this voice, as LoadVoice computes it
}

int Synth::SoundingNotes() const {
    int count = 0;
    for (const Note& note : notes_)
        count += note.active ? 1 : 0;
    return count;
}

// Portamento: the note's pitch moves towards its key at its glide speed, or is there.
inline void Synth::Glide(Note& note, double seconds) {
    if (note.glidePerSecond > 0) {
        const double step = note.glidePerSecond * seconds;
        // Landing on the target when it is within one step keeps the pitch from overshooting and
        // swinging around it.
        if (std::abs(note.targetPitch - note.pitch) <= step)
            note.pitch = note.targetPitch;
        else
            note.pitch += note.targetPitch > note.pitch ? step : -step;
    } else {
        note.pitch = note.targetPitch;
    }
}

// The LFO on the note: the basic depth fades in after the delay; the controllers add at once.
inline Synth::Modulation Synth::LfoModulation(Note& note, double seconds, Lfo::Value lfo) const {
    // The ramp uses the time at the start of the block; sinceKeyOn moves on afterwards, so a
    // note's first block sees 0.
    const double ramp = LfoDelayRamp(voice_.lfoDelaySeconds, note.sinceKeyOn);
    note.sinceKeyOn += seconds;
    // Without depth, no modulation (what the formulas give too, save the sign of a zero,
    // which adds nothing): most voices skip their divisions.
    Modulation m{0, 0};
    if (voice_.pitchModDepth != 0 || controllerPitchDepth_ != 0)
        m.vibratoSemitones = voice_.vibratoCents / 100.0 *
                             LfoDepth(voice_.pitchModDepth, ramp, controllerPitchDepth_) *
                             lfo.pitch;
    if (voice_.ampModDepth != 0 || controllerAmpDepth_ != 0)
        m.tremoloDb =
            float(voice_.tremoloDb * LfoDepth(voice_.ampModDepth, ramp, controllerAmpDepth_) *
                  lfo.amplitude);
    return m;
}

// The level an operator that sounds reaches at the end of the block: its fixed level, its
// envelope, the LFO's tremolo, the EG bias and (carriers) the foot controller's volume.
inline float Synth::OperatorGain(Operator& o, const OperatorParameters& p, bool carrier,
                                 float tremoloDb) const {
    // Contributions are attenuations in dB, so adding them multiplies the gains.
    float db = o.staticDb + o.envelope.ShiftedDb();
    if (p.amplitudeModulation)
        db += tremoloDb;
    if (p.egBiasSensitivity != 0)
        db += float(readings::EgBiasTl(egBiasSum_, p.egBiasSensitivity) * tables::DbPerTl);
    if (carrier)
        db += footVolumeDb_;
    // Held levels often repeat from block to block, and the comparison then saves the exponential.
    if (db != o.gainDb) {
        o.gainDb = db;
        o.gain = DbToGain(db);
    }
    return o.gain;
}

// The operator's oscillator for the block: its phase step (o.increment), its level gliding to
// gain.
inline void Synth::StartOscillator(Operator& o, const OperatorParameters& p, float gain, Osc& osc,
                                   int samples) const {
    osc.phase = o.phase;
    osc.increment = o.increment;
    osc.amplitude = o.amplitude;
    // A straight ramp across the block avoids steps in level: from 0 to 0.5 in 50 samples adds
    // 0.01 per sample.
    osc.step = gain == o.amplitude ? 0.0f : (gain - o.amplitude) / float(samples);
    // The mask keeps the index within the eight tables.
    osc.wave = waves_[std::size_t(p.waveform & 7)];
    o.amplitude = gain;
}

// Fills four oscillators for the block, or returns false when the note has ended; the caller then
// reuses their slots.
bool Synth::AdvanceNote(Note& note, double seconds, Lfo::Value lfo, Osc* osc, int samples) {
    // Pitch: portamento, then bend, pitch EG and vibrato on top.
    Glide(note, seconds);
    note.pitchEg.Advance(voice_.pitchEgSemitones, voice_.pitchEgSemitonesPerSecond, seconds);
    const Modulation lfoOnNote = LfoModulation(note, seconds, lfo);
    const double pitch = note.pitch + bendSemitones_ + pitchBiasSemitones_ +
                         note.pitchEg.Semitones() + lfoOnNote.vibratoSemitones;
    if (pitch != note.incrementsPitch) {
        // Each operator's frequency from the note's (or its fixed one), as a phase step.
        note.incrementsPitch = pitch;
        const double keyHz = KeyHz(pitch);
        const double phasePerHz = TwoTo32 / internalRate_;
        for (int i = 0; i < 4; ++i) {
            const OperatorParameters& p = voice_.op[i];
            // Detune is added before the ratio and so grows with it: (440 + 1) * 2 = 882 Hz. A
            // fixed frequency ignores both, and the key.
            const double hz =
                p.fixedFrequency ? p.fixedHz : (keyHz + note.op[i].detuneHz) * p.ratio;
            // Going through a signed 64-bit integer makes values outside 32 bits wrap, where a
            // direct conversion from double would be undefined. 440 Hz at 96000 Hz gives a step of
            // 19685266.
            note.op[i].increment =
                static_cast<std::uint32_t>(static_cast<std::int64_t>(hz * phasePerHz));
        }
    }

    bool carriersDone = true;
    const std::uint8_t carriers = tables::Carriers[voice_.algorithm];
    for (int i = 0; i < 4; ++i) {
        Operator& o = note.op[i];
        const bool carrier = (carriers & (1u << i)) != 0;
        o.envelope.Advance(float(seconds));
        const bool envelopeSilent = o.envelope.Silent();
        // An attack counts as sounding because it may begin at silence. Modulators don't keep a
        // note alive, since only carriers are heard.
        if (carrier && (o.envelope.CurrentStage() == Stage::Attack || !envelopeSilent))
            carriersDone = false;
        const float gain = o.silent || envelopeSilent
                               ? 0.0f
                               : OperatorGain(o, voice_.op[i], carrier, lfoOnNote.tremoloDb);
        StartOscillator(o, voice_.op[i], gain, osc[i], samples);
    }
    if (carriersDone) {
        // Released and faded out, or decayed to silence for good while held: the note ends.
        note.active = false;
        return false;
    }
    return true;
}

void Synth::RenderBlock(float* mix, int samples) {
    const double seconds = samples / internalRate_;
    const Lfo::Value lfo = lfo_.Advance(voice_.lfoWave, voice_.lfoHz, seconds);
    std::fill(mix, mix + samples, 0.0f);
    Osc osc[4 * Notes];
    float feedback[Notes][2];
    Note* playing[Notes];
    int count = 0;
    for (Note& note : notes_) {
        // The offset follows count, not the note's index, so an ended note's slots are overwritten
        // and the playing notes stay packed for RunOperators.
        if (note.active && AdvanceNote(note, seconds, lfo, osc + 4 * count, samples)) {
            feedback[count][0] = note.feedback[0];
            feedback[count][1] = note.feedback[1];
            playing[count++] = &note;
        }
    }
    if (count == 0)
        return;
    // Turns radians into phase units, halved: pi radians gives 2^32 / 4 = 2^30.
    const float feedbackScale =
        float(voice_.feedbackRadians / (2 * std::numbers::pi) * TwoTo32 / 2);
    RunOperators(voice_.algorithm, osc, feedback, count, feedbackScale, mix, samples);
    // RunOperators worked on copies. Without writing them back, the next block would start at old
    // phases and click.
    for (int n = 0; n < count; ++n) {
        playing[n]->feedback[0] = feedback[n][0];
        playing[n]->feedback[1] = feedback[n][1];
        for (int i = 0; i < 4; ++i)
            playing[n]->op[i].phase = osc[4 * n + i].phase;
    }
}

// Writes frames samples to each output, in chunks that fit the decimator's input buffer. The cuts
// don't follow the caller's buffer, so its size affects where blocks end and controls update.
void Synth::Render(float* left, float* right, std::size_t frames) {
    while (frames > 0) {
        const int chunk = int(std::min<std::size_t>(frames, MaxChunk));
        const int internal = chunk * oversampling_;
        // At twice the output rate, the decimator takes the mix where it filters it.
        float* mix = decimator_.Input();
        for (int at = 0; at < internal; at += MaxBlock)
            RenderBlock(mix + at, std::min(MaxBlock, internal - at));
        // Without oversampling that buffer is just scratch space, and nothing is filtered.
        if (oversampling_ == 1)
            std::copy(mix, mix + chunk, left);
        else
            decimator_.Decimate(left, chunk);
        // The mono result is in left by now; it feeds the chorus, or is copied so that both sides
        // are equal.
        if (voice_.chorus)
            chorus_.Process(left, right, chunk);
        else
            std::copy(left, left + chunk, right);
        left += chunk;
        right += chunk;
        frames -= std::size_t(chunk);
    }
}

}  // namespace fm
