/*
 * Two threads share this code through one queue. The message side, under lock_, turns MIDI bytes,
 * voice blocks and audition plans into timed events. Render empties the queue at the start of each
 * block, applies what is due, parks the rest in pending_ and renders up to each due frame in turn.
 * instrument_ and audition_ belong to the message side; voice_, the gains, pending_ and the engine
 * pointers belong to the render side. PrepareRender writes to both, so it must not overlap with
 * Render.
 */
#include "instrument/synth_instrument.h"

#include <algorithm>
#include <cmath>

#include "fm/analysis_cache.h"

namespace {

constexpr std::uint8_t RemoteKeys[] = {94, 95, 96};  // kill, previous, next

fm::SynthEvent Event(fm::SynthEvent::Type type, int value, int velocity = 0) {
    fm::SynthEvent e;
    e.type = type;
    e.value = value;
    e.velocity = velocity;
    return e;
}

}  // namespace

std::vector<int> AuditionPlan::Keys() const {
    std::vector<int> keys;
    // A single note ignores count. For chords and phrases the cap keeps the loop inside the array
    // even for a plan that never went through SetAudition.
    std::size_t n = kind == Kind::Off ? 0 : kind == Kind::Note ? 1 : std::min(count, MaxKeys);
    for (std::size_t i = 0; i < n; ++i)
        keys.push_back(this->keys[i]);
    return keys;
}

double AuditionPlan::Length() const {
    const std::size_t n = Keys().size();
    if (n == 0)
        return 0;
    // Three keys at 0.8 s last 2.4 s as a phrase but 0.8 s as a chord, whose notes overlap
    // completely.
    return kind == Kind::Phrase ? seconds * static_cast<double>(n) : seconds;
}

fm::NoteSpec AuditionPlan::AnalysedNote() const {
    fm::NoteSpec note;
    note.key = FirstKey();
    note.velocity = velocity;
    note.heldSeconds = Length() > 0 ? Length() : AuditionPlan().seconds;
    return note;
}

SynthInstrument::SynthInstrument(double sampleRate) : sampleRate_(sampleRate) {
    // Creates both engines; until this has run, synth_ and fading_ are null and Render has nothing
    // to play on.
    PrepareRender(sampleRate);
}

VirtualInstrument::Reaction SynthInstrument::Receive(const Message& message) {
    std::lock_guard guard(lock_);
    // A voice may need several messages, so a change in this counter, not the arrival of a
    // message, tells that one is complete and starts the audition.
    const unsigned before = instrument_.VoicesReceived();
    VirtualInstrument::Reaction reaction = instrument_.Receive(message);
    if (instrument_.VoicesReceived() != before)
        PushAuditionLocked();  // it carries the voice to a fresh engine
    return reaction;
}

std::vector<SynthInstrument::Message> SynthInstrument::ReceiveShort(const std::uint8_t* bytes,
                                                                    std::size_t count) {
    using Type = fm::SynthEvent::Type;
    // Each message must carry its own status byte, and nothing is kept between calls. The channel
    // is ignored except in the answers.
    std::vector<Message> answers;
    std::lock_guard guard(lock_);
    std::size_t i = 0;
    while (i < count) {
        const std::uint8_t status = bytes[i];
        if (status < 0x80 || status >= 0xF0) {
            ++i;  // data without a status, or a system message: nothing to play
            continue;
        }
        const std::uint8_t kind = status & 0xF0;
        // Program change and channel pressure have one data byte, the other channel messages two.
        // Kinds with no branch below are still stepped over by their full length.
        const std::size_t length = kind == 0xC0 || kind == 0xD0 ? 2 : 3;
        // A message cut off by the end of the buffer is dropped, not completed by the next call.
        if (i + length > count)
            break;
        const int a = bytes[i + 1] & 0x7F;
        const int b = length == 3 ? bytes[i + 2] & 0x7F : 0;
        i += length;
        // A note-on with velocity 0 is a release in MIDI, so it must be caught before the note-on
        // branch.
        const bool release = kind == 0x80 || (kind == 0x90 && b == 0);
        if (release) {
            PushLocked(Event(Type::NoteOff, a));
            if (std::find(std::begin(RemoteKeys), std::end(RemoteKeys), a) != std::end(RemoteKeys))
                answers.push_back(
                    VirtualInstrument::KeyRelease(status & 0x0F, static_cast<std::uint8_t>(a)));
        } else if (kind == 0x90) {
            PushLocked(Event(Type::NoteOn, a, b));
        } else if (kind == 0xB0 && a == 64) {
            PushLocked(Event(Type::Sustain, b >= 64 ? 1 : 0));
        } else if (kind == 0xB0 && a == 1) {
            PushLocked(Event(Type::ModWheel, b));
        } else if (kind == 0xB0 && a == 2) {
            PushLocked(Event(Type::BreathController, b));
        } else if (kind == 0xB0 && a == 4) {
            PushLocked(Event(Type::FootController, b));
        } else if (kind == 0xB0 && a == 121) {
            PushLocked(Event(Type::ResetControllers, 0));
        } else if (kind == 0xD0) {
            PushLocked(Event(Type::Aftertouch, a));
        } else if (kind == 0xB0 && (a == 123 || a == 120)) {
            PushLocked(Event(Type::AllNotesOff, 0));
        } else if (kind == 0xE0) {
            // The low seven bits come first. Bytes 0 and 64 give 8192 - 8192 = 0, the centre; the
            // range is -8192 to 8191.
            PushLocked(Event(Type::PitchBend, (a | (b << 7)) - 8192));
        }
    }
    return answers;
}

void SynthInstrument::SetAudition(const AuditionPlan& plan) {
    std::lock_guard guard(lock_);
    audition_ = plan;
    // At least one key is kept, so a plan that is not off always has a note to play. The lower
    // limit on seconds below keeps each note-off later than its note-on.
    audition_.count = std::clamp<std::size_t>(plan.count, 1, AuditionPlan::MaxKeys);
    audition_.velocity = std::clamp(plan.velocity, 1, 127);
    audition_.seconds = std::clamp(plan.seconds, 0.01, 10.0);
    for (auto& key : audition_.keys)
        key = std::min<std::uint8_t>(key, 127);
}

void SynthInstrument::SetEvenLoudness(bool on) {
    std::lock_guard guard(lock_);
    evenLoudness_ = on;
}

bool SynthInstrument::EvenLoudness() const {
    std::lock_guard guard(lock_);
    return evenLoudness_;
}

// The caller holds lock_. A voice not yet in the cache is analysed here while other message calls
// wait; Render takes no lock and goes on.
float SynthInstrument::VoiceGainLocked() const {
    if (!evenLoudness_)
        return 1;
    const std::vector<std::uint8_t>& voice = instrument_.Voice();
    const fm::NoteAnalysis analysis =
        fm::AnalysisCache::Instance().Get(voice, audition_.AnalysedNote());
    // The peak limit handed over is -1 - 1.5 = -2.5 dBFS.
    const double gainDb =
        fm::EvenLoudnessGainDb(analysis, TargetLufs, PeakCeilingDbfs - PeakAllowanceDb);
    // Decibels to an amplitude factor: 20 dB gives 10, -20 dB gives 0.1.
    return static_cast<float>(std::pow(10.0, gainDb / 20.0));
}

AuditionPlan SynthInstrument::Audition() const {
    std::lock_guard guard(lock_);
    return audition_;
}

void SynthInstrument::PlayAudition() {
    std::lock_guard guard(lock_);
    PushAuditionLocked();
}

bool SynthInstrument::SetVoice(const std::vector<std::uint8_t>& block) {
    std::lock_guard guard(lock_);
    // A refused block queues nothing, so the engine keeps the voice it has.
    if (!instrument_.SetVoice(block))
        return false;
    // This loads the voice into the engine already playing: no engine switch, no audition, and
    // audition notes still waiting stay.
    PushLocked(fm::SynthEvent::Voice(block.data(), block.size()), VoiceGainLocked());
    return true;
}

std::vector<std::uint8_t> SynthInstrument::Voice() const {
    std::lock_guard guard(lock_);
    return instrument_.Voice();
}

std::vector<SynthInstrument::Message> SynthInstrument::VoiceDump() const {
    std::lock_guard guard(lock_);
    return instrument_.VoiceDump();
}

void SynthInstrument::PrepareRender(double sampleRate) {
    std::lock_guard guard(lock_);
    TimedEvent dropped;
    // Popping is otherwise Render's part, and the queue allows one consumer. A voice among the
    // dropped events is not lost, as it is read again from instrument_ below.
    while (events_.Pop(dropped)) {
    }
    pendingCount_ = 0;
    sampleRate_.store(sampleRate);
    engines_[0] = std::make_unique<fm::Synth>(sampleRate);
    engines_[1] = std::make_unique<fm::Synth>(sampleRate);
    synth_ = engines_[0].get();
    fading_ = engines_[1].get();
    const std::vector<std::uint8_t>& voice = instrument_.Voice();
    voiceLength_ = std::min(voice.size(), voice_.size());
    std::copy(voice.begin(), voice.begin() + static_cast<std::ptrdiff_t>(voiceLength_),
              voice_.begin());
    // Only the playing engine needs the voice; the other gets one when SwitchToFreshEngine makes
    // it current.
    synth_->LoadVoice(voice_.data(), voiceLength_);
}

// voice_ must already hold the new voice and voiceGain_ still the old gain, which is saved here
// for the fade. The notes are released before the swap so that the old engine gets the call. A
// switch during a fade ends that fade, because its engine is the one reset.
void SynthInstrument::SwitchToFreshEngine() {
    // The engine that played so far releases its notes and fades on its own; the other starts
    // again as constructed (reset in place: no allocation) with the current voice.
    synth_->AllNotesOff();
    std::swap(synth_, fading_);
    fadeGain_ = 1;
    fadingVoiceGain_ = voiceGain_;
    synth_->ResetToFresh();
    synth_->LoadVoice(voice_.data(), voiceLength_);
}

void SynthInstrument::PushLocked(const fm::SynthEvent& event, float gain) {
    TimedEvent timed;
    timed.event = event;
    timed.gain = gain;
    events_.Push(timed);  // a full queue drops the event: the audio thread has stopped
}

// The caller holds lock_. The first event ends the last audition, carries the voice and switches
// engines, so it must precede the notes. With the audition off, the voice is still loaded and no
// note follows.
void SynthInstrument::PushAuditionLocked() {
    using Type = fm::SynthEvent::Type;
    TimedEvent end;
    const std::vector<std::uint8_t>& voice = instrument_.Voice();
    end.event = fm::SynthEvent::Voice(voice.data(), voice.size());
    end.endAudition = true;
    end.freshEngine = true;
    end.gain = VoiceGainLocked();
    events_.Push(end);
    const std::vector<int> keys = audition_.Keys();
    const bool phrase = audition_.kind == AuditionPlan::Kind::Phrase;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        // A phrase at 0.8 s starts its keys at 0, 0.8 and 1.6 s; a chord starts all at 0.
        const double start = phrase ? audition_.seconds * static_cast<double>(i) : 0.0;
        TimedEvent on;
        on.event = Event(Type::NoteOn, keys[i], audition_.velocity);
        on.at = start;
        on.audition = true;
        TimedEvent off;
        off.event = Event(Type::NoteOff, keys[i]);
        off.at = start + audition_.seconds;
        off.audition = true;
        // Queue order settles ties: a phrase's note-off precedes the next note-on due at the same
        // frame, so a repeated key is not released just after it starts.
        events_.Push(on);
        events_.Push(off);
    }
}

// Runs before the engines are swapped, so the releases reach the engine that plays the notes.
// Other waiting events move down in place, in their order.
void SynthInstrument::EndAudition() {
    // Its note-offs now, its notes not yet started never.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < pendingCount_; ++i) {
        Pending& p = pending_[i];
        if (!p.audition)
            pending_[kept++] = p;
        else if (p.event.type == fm::SynthEvent::Type::NoteOff)
            fm::Apply(*synth_, p.event);
    }
    pendingCount_ = kept;
}

void SynthInstrument::TakeEvents() {
    const double rate = sampleRate_.load();
    TimedEvent e;
    while (events_.Pop(e)) {
        if (e.endAudition) {
            EndAudition();
            if (e.freshEngine) {
                voiceLength_ = e.event.length;
                std::copy(e.event.block.begin(), e.event.block.begin() + voiceLength_,
                          voice_.begin());
                SwitchToFreshEngine();
                // Set only after the switch, which has copied the previous gain for the fading
                // engine.
                voiceGain_ = e.gain;
            }
            continue;
        }
        // The render side's copy and gain are updated here; the event itself then goes on to the
        // engine below, being due at once.
        if (e.event.type == fm::SynthEvent::Type::LoadVoice) {
            voiceLength_ = e.event.length;
            std::copy(e.event.block.begin(), e.event.block.begin() + voiceLength_, voice_.begin());
            voiceGain_ = e.gain;
        }
        // Times count from the start of this block: 0.8 s at 48000 Hz is 38400 frames.
        const auto frames = static_cast<std::int64_t>(std::llround(e.at * rate));
        if (frames <= 0) {
            fm::Apply(*synth_, e.event);  // what was taken before it is due now or later
        } else if (pendingCount_ < MaxPending) {
            // A phrase of eight keys leaves at most 15 events here, as its first note-on is
            // applied directly.
            pending_[pendingCount_++] = {e.event, std::max<std::int64_t>(frames, 0), e.audition};
        }
    }
}

std::size_t SynthInstrument::FramesToNextDue(std::size_t frames) const {
    std::size_t next = frames;
    for (std::size_t i = 0; i < pendingCount_; ++i)
        next =
            std::min(next, static_cast<std::size_t>(std::max<std::int64_t>(pending_[i].frames, 0)));
    return next;
}

// Subtracts the frames just rendered and applies what reaches zero, in queue order, before the
// next piece is rendered.
void SynthInstrument::Advance(std::size_t frames) {
    std::size_t kept = 0;
    for (std::size_t i = 0; i < pendingCount_; ++i) {
        Pending& p = pending_[i];
        p.frames -= static_cast<std::int64_t>(frames);
        if (p.frames <= 0)
            fm::Apply(*synth_, p.event);
        else
            pending_[kept++] = p;
    }
    pendingCount_ = kept;
}

void SynthInstrument::Render(float* left, float* right, std::size_t frames) {
    TakeEvents();
    std::size_t done = 0;
    while (done < frames) {
        // With 512 frames to fill and a note due at 200, this renders 200, applies the note, then
        // renders the other 312.
        std::size_t step = FramesToNextDue(frames - done);
        if (step == 0)
            step = frames - done;  // cannot happen: due events were applied
        synth_->Render(left + done, right + done, step);
        done += step;
        Advance(step);
    }
    // One gain fits the whole block because voices are taken only at its start. It is applied
    // before the fading engine is mixed in, which has its own gain.
    if (voiceGain_ != 1)
        for (std::size_t i = 0; i < frames; ++i) {
            left[i] *= voiceGain_;
            right[i] *= voiceGain_;
        }
    // The engine before fades out what it still plays, at the gain of its own voice.
    const auto fadeStep = static_cast<float>(1.0 / (FadeSeconds * sampleRate_.load()));
    // Works in pieces of at most 256 frames, the size of the scratch buffers, and stops early once
    // the old engine is silent or its gain has reached 0.
    for (std::size_t at = 0; at < frames && fadeGain_ > 0 && fading_->SoundingNotes() > 0;) {
        const std::size_t n = std::min(frames - at, scratchLeft_.size());
        fading_->Render(scratchLeft_.data(), scratchRight_.data(), n);
        for (std::size_t i = 0; i < n; ++i) {
            left[at + i] += scratchLeft_[i] * fadeGain_ * fadingVoiceGain_;
            right[at + i] += scratchRight_[i] * fadeGain_ * fadingVoiceGain_;
            fadeGain_ = std::max(0.0f, fadeGain_ - fadeStep);
        }
        at += n;
    }
    // Read once, so that one volume holds for the whole block.
    const float volume = volume_.load(std::memory_order_relaxed);
    for (std::size_t i = 0; i < frames; ++i) {
        // Clamped last, since the sum of both engines can exceed full scale even when neither does
        // alone.
        left[i] = std::clamp(left[i] * volume, -1.0f, 1.0f);
        right[i] = std::clamp(right[i] * volume, -1.0f, 1.0f);
    }
}
