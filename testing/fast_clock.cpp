// MUTARA_TEST_CLOCK_SPEED=N (2-1000) makes the millisecond tick counter of a test program run
// N times as fast as the real clock from its start on, so that a program under test that runs
// as a process of its own (the keys-under-X test) reaches its time-outs of seconds in a
// fraction of them. Unset, the program keeps the real clock.

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/os/ticks.h"

namespace {

[[maybe_unused]] const bool fastClock = [] {
    const char* setting = std::getenv("MUTARA_TEST_CLOCK_SPEED");
    const long speed = setting ? std::strtol(setting, nullptr, 10) : 0;
    if (speed < 2 || speed > 1000)
        return false;
    const auto start = std::chrono::steady_clock::now();
    SetTickSource([start, speed] {
        const auto real = std::chrono::steady_clock::now() - start;
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(real).count();
        return static_cast<std::uint32_t>(static_cast<std::uint64_t>(ms) * speed);
    });
    return true;
}();

}  // namespace
