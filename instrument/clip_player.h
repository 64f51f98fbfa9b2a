#pragma once
// A recording played beside the synthesizer's voices, as the built-in synthesizer plays a target
// sound for comparison: the message side hands over mono samples at the output's rate, the audio
// thread adds them to both channels of what it renders, from their start to their end.
//
// Threads: Play, Stop and Playing may be called from any thread but the audio thread (a lock
// serialises them); Mix only from the audio thread, which takes no lock, allocates nothing and
// frees nothing. A clip reaches the audio thread through a lock-free queue as a pointer to
// samples that the message side owns; the message side frees a clip only once the audio thread
// has taken a later one (or a stop), after which it never reads the earlier one again.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "lockfree/spsc_queue.h"

class ClipPlayer {
public:
    // Plays `samples`, scaled by `gain`, from their start, in place of a clip that plays now; an
    // empty clip stops. False when the audio thread has not taken the last 16 commands (it does
    // not run): nothing changes then.
    bool Play(std::vector<float> samples, float gain = 1);
    // Stops the clip that plays (nothing when none does).
    void Stop();
    // A clip handed over has not been played to its end yet, nor stopped.
    bool Playing() const;

    // While the audio thread does not run (before a stream starts): forgets what was handed
    // over, so that a stream started later does not play an old clip.
    void Reset();

    // The audio thread: adds the clip's next `frames` samples to left and right.
    void Mix(float* left, float* right, std::size_t frames);

private:
    struct Command {
        const float* samples = nullptr;  // nullptr: stop
        std::size_t length = 0;
        float gain = 1;
        std::uint64_t number = 0;  // the clip's number (a stop has one too)
    };
    // Frees the clips that the audio thread has left for good; under lock_.
    void ForgetTakenLocked();
    bool PushLocked(Command command, std::shared_ptr<const std::vector<float>> kept);

    mutable std::mutex lock_;  // the message side
    struct Kept {
        std::uint64_t number;
        std::shared_ptr<const std::vector<float>> samples;
    };
    std::deque<Kept> kept_;         // clips handed over and perhaps still read; oldest first
    std::uint64_t lastNumber_ = 0;  // of the last command pushed
    bool lastPlays_ = false;        // that command plays a clip (not a stop)

    lockfree::SpscQueue<Command, 16> commands_;
    std::atomic<std::uint64_t> taken_{0};  // the number of the last command the audio thread took
    std::atomic<bool> playing_{false};     // the audio thread's clip has samples left

    // Audio thread.
    Command current_;
    std::size_t position_ = 0;
};
