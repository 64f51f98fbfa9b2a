/*
 * Gives a millisecond tick count that wraps at 2^32, read from the steady clock unless a
 * replacement function is installed. The one replacement slot is shared by the whole process and
 * guarded by a lock. Readers copy the pointer under that lock and call the function after
 * releasing it, so a source may be swapped while another thread is still running it.
 */
#include "ticks.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

namespace {

struct TickClock {
    std::mutex lock;
    std::shared_ptr<std::function<std::uint32_t()>> source;  // null: the real clock
};

TickClock& Clock() {
    static TickClock clock;
    return clock;
}

std::shared_ptr<std::function<std::uint32_t()>> CurrentSource() {
    TickClock& clock = Clock();
    std::lock_guard guard(clock.lock);
    return clock.source;
}

}  // namespace

std::uint32_t GetTickCount() {
    if (auto source = CurrentSource())
        return (*source)();
    auto since = std::chrono::steady_clock::now().time_since_epoch();
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
    // Keeps the low 32 bits, so the count wraps about every 49.7 days and only unsigned
    // differences between readings are meaningful.
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(ms));
}

void SetTickSource(std::function<std::uint32_t()> source) {
    TickClock& clock = Clock();
    std::lock_guard guard(clock.lock);
    if (source)
        clock.source = std::make_shared<std::function<std::uint32_t()>>(std::move(source));
    else
        clock.source.reset();
}

bool TickSourceInstalled() {
    return CurrentSource() != nullptr;
}

void PauseWhilePolling() {
    if (TickSourceInstalled())
        std::this_thread::yield();
    else
        std::this_thread::sleep_for(std::chrono::microseconds(100));
}

ScopedTickSource::ScopedTickSource(std::uint32_t start, std::uint32_t step) {
    // The counter and its lock are held by shared pointers because std::function needs a copyable
    // callable, and every copy must advance the same counter.
    auto now = std::make_shared<std::uint32_t>(start);
    auto lock = std::make_shared<std::mutex>();
    SetTickSource([now, lock, step] {
        std::lock_guard guard(*lock);
        std::uint32_t reading = *now;
        *now += step;
        return reading;
    });
}

ScopedTickSource::ScopedTickSource(std::function<std::uint32_t()> source) {
    SetTickSource(std::move(source));
}

// Goes back to the real clock and not to a source installed earlier, so an inner scope also ends
// the outer one's source.
ScopedTickSource::~ScopedTickSource() {
    SetTickSource({});
}
