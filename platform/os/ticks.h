#pragma once
// The millisecond tick counter: a monotonic 32-bit count of milliseconds that wraps after about
// 49.7 days. Time-outs are differences of two readings taken modulo 2^32. Tests drive time by
// installing a tick source of their own, so that the 5000 ms and 10000 ms time-outs run without
// waiting.

#include <cstdint>
#include <functional>

// Milliseconds on the monotonic clock (or from the installed tick source), modulo 2^32.
std::uint32_t GetTickCount();

// Replaces the clock for the whole process; an empty function restores the real clock. A
// source may advance on every call (for example `return now += 1;`) to drive waiting loops.
// Install and remove it while nothing waits on another thread.
void SetTickSource(std::function<std::uint32_t()> source);

// True while a tick source is installed.
bool TickSourceInstalled();

// What a loop that polls a flag does between two polls: a short sleep (about 0.1 ms) on the
// real clock, so that waiting does not hog a core; only a yield under an installed tick source.
void PauseWhilePolling();

// Installs a tick source for the lifetime of the object and restores the real clock after it.
// The default one starts at `start` and advances by `step` milliseconds on every reading.
class ScopedTickSource {
public:
    explicit ScopedTickSource(std::uint32_t start = 0, std::uint32_t step = 1);
    explicit ScopedTickSource(std::function<std::uint32_t()> source);
    ~ScopedTickSource();
    ScopedTickSource(const ScopedTickSource&) = delete;
    ScopedTickSource& operator=(const ScopedTickSource&) = delete;
};
