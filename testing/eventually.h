#pragma once
// For tests that wait on another thread or process: polls a condition until it holds.

#include <chrono>
#include <functional>
#include <thread>

// Polls `condition` every 5 ms until it holds; false when `timeout` (real clock) passed first.
inline bool Eventually(const std::function<bool()>& condition,
                       std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}
