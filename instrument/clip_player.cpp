/*
 * Hands recordings to the audio thread as numbered commands and mixes them into its output. Play
 * and Stop push a command under the lock; Mix takes it and publishes its number in taken_. That
 * number tells the message side which samples it may free, and tells Playing whose state to
 * believe.
 */
#include "instrument/clip_player.h"

#include <algorithm>

void ClipPlayer::ForgetTakenLocked() {
    const std::uint64_t taken = taken_.load(std::memory_order_acquire);
    // The clip whose number equals taken stays, as Mix may still read it: with clips 1 and 2 kept
    // and taken at 2, only 1 goes.
    while (!kept_.empty() && kept_.front().number < taken)
        kept_.pop_front();
}

bool ClipPlayer::PushLocked(Command command, std::shared_ptr<const std::vector<float>> kept) {
    ForgetTakenLocked();
    command.number = lastNumber_ + 1;
    // A full queue returns before lastNumber_ moves, so the next attempt uses the same number.
    if (!commands_.Push(command))
        return false;
    lastNumber_ = command.number;
    lastPlays_ = command.samples != nullptr;
    if (kept)
        kept_.push_back({command.number, std::move(kept)});
    return true;
}

bool ClipPlayer::Play(std::vector<float> samples, float gain) {
    std::lock_guard guard(lock_);
    if (samples.empty())
        return PushLocked({}, nullptr);
    auto kept = std::make_shared<const std::vector<float>>(std::move(samples));
    Command command;
    command.samples = kept->data();
    command.length = kept->size();
    command.gain = gain;
    return PushLocked(command, std::move(kept));
}

void ClipPlayer::Stop() {
    std::lock_guard guard(lock_);
    PushLocked({}, nullptr);
}

bool ClipPlayer::Playing() const {
    std::lock_guard guard(lock_);
    // A command the audio thread has not taken yet decides; else what it plays.
    if (taken_.load(std::memory_order_acquire) < lastNumber_)
        return lastPlays_;
    return playing_.load(std::memory_order_acquire);
}

void ClipPlayer::Reset() {
    std::lock_guard guard(lock_);
    Command dropped;
    while (commands_.Pop(dropped)) {
    }
    current_ = {};
    position_ = 0;
    playing_.store(false, std::memory_order_release);
    // Counts the dropped commands as taken, so that Playing goes by playing_, now false.
    taken_.store(lastNumber_, std::memory_order_release);
    lastPlays_ = false;
    kept_.clear();
}

void ClipPlayer::Mix(float* left, float* right, std::size_t frames) {
    Command command;
    bool took = false;
    // Empties the queue, so of several waiting commands only the newest takes effect.
    while (commands_.Pop(command)) {
        current_ = command;
        position_ = 0;
        took = true;
    }
    if (took) {
        playing_.store(current_.samples != nullptr && current_.length > 0,
                       std::memory_order_release);
        // After playing_: a Playing() that sees the command taken sees what it started.
        taken_.store(current_.number, std::memory_order_release);
    }
    if (current_.samples == nullptr)
        return;
    // With 100 samples left and 480 frames asked for, 100 are added and the other frames stay as
    // rendered.
    const std::size_t count = std::min(frames, current_.length - position_);
    const float* from = current_.samples + position_;
    for (std::size_t i = 0; i < count; ++i) {
        const float sample = from[i] * current_.gain;
        left[i] += sample;
        right[i] += sample;
    }
    position_ += count;
    if (position_ >= current_.length) {
        current_.samples = nullptr;
        playing_.store(false, std::memory_order_release);
    }
}
