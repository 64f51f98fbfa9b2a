/*
 * Keeps a table from window handles to the functions that take their messages. RegisterWindow adds
 * an entry, PostMessage calls it and UnregisterWindow removes it, all under one lock.
 */
#include "window_messages.h"

#include <mutex>
#include <unordered_map>
#include <utility>

namespace {

struct WindowRegistry {
    std::mutex lock;
    std::unordered_map<HWND, WindowPoster> posters;
    HWND lastHandle = 0;  // handles are handed out in turn, 0 skipped
};

WindowRegistry& Registry() {
    static WindowRegistry registry;
    return registry;
}

}  // namespace

HWND RegisterWindow(WindowPoster poster) {
    WindowRegistry& registry = Registry();
    std::lock_guard guard(registry.lock);
    for (unsigned tries = 0; tries < 0xFFFF; ++tries) {
        // Counts on from the last handle: with 1 and 2 given out and 1 freed, the next is 3, not
        // 1.
        registry.lastHandle = static_cast<HWND>(registry.lastHandle + 1);
        if (registry.lastHandle == 0)
            registry.lastHandle = 1;
        if (registry.posters.find(registry.lastHandle) == registry.posters.end()) {
            registry.posters.emplace(registry.lastHandle, std::move(poster));
            return registry.lastHandle;
        }
    }
    return 0;
}

void UnregisterWindow(HWND window) {
    WindowRegistry& registry = Registry();
    std::lock_guard guard(registry.lock);
    registry.posters.erase(window);
}

bool PostMessage(HWND window, unsigned message, WPARAM wparam, LPARAM lparam) {
    WindowRegistry& registry = Registry();
    std::lock_guard guard(registry.lock);
    auto found = registry.posters.find(window);
    if (found == registry.posters.end() || !found->second)
        return false;
    // Called with the lock held, so the poster must not call these functions itself; once
    // UnregisterWindow returns, no call to it is still running.
    return found->second(window, message, wparam, lparam);
}
