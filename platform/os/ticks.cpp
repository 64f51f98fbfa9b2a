#include "platform/os/ticks.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace {

// The installed source is read with one atomic load, so that the MIDI threads read the tick
// counter without a lock; a replaced source is kept (not freed) in case a reader still runs it.
struct TickClock {
    std::atomic<std::function<std::uint32_t()>*> source{nullptr};  // null: the real clock
    std::mutex lock;                                               // guards `retired`
    std::vector<std::unique_ptr<std::function<std::uint32_t()>>> retired;
};

TickClock& Clock() {
    static TickClock* clock = new TickClock;  // lives as long as the process
    return *clock;
}

}  // namespace

std::uint32_t GetTickCount() {
    if (auto* source = Clock().source.load())
        return (*source)();
    auto since = std::chrono::steady_clock::now().time_since_epoch();
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(ms));
}

void SetTickSource(std::function<std::uint32_t()> source) {
    TickClock& clock = Clock();
    std::lock_guard guard(clock.lock);
    std::unique_ptr<std::function<std::uint32_t()>> installed;
    if (source)
        installed = std::make_unique<std::function<std::uint32_t()>>(std::move(source));
    if (auto* previous = clock.source.exchange(installed.get()))
        clock.retired.emplace_back(previous);
    installed.release();
}

bool TickSourceInstalled() {
    return Clock().source.load() != nullptr;
}

void PauseWhilePolling() {
    if (TickSourceInstalled())
        std::this_thread::yield();
    else
        std::this_thread::sleep_for(std::chrono::microseconds(100));
}

ScopedTickSource::ScopedTickSource(std::uint32_t start, std::uint32_t step) {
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

ScopedTickSource::~ScopedTickSource() {
    SetTickSource({});
}
