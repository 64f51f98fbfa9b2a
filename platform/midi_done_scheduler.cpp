/*
 * Callers put callbacks in a map ordered by due time, and one worker thread, started by the first
 * Schedule, runs each outside the lock.
 */
#include "platform/midi_done_scheduler.h"

DoneScheduler& DoneScheduler::Instance() {
    static DoneScheduler scheduler;
    return scheduler;
}

void DoneScheduler::Schedule(Clock::time_point due, std::function<void()> done) {
    std::lock_guard guard(lock_);
    if (!worker_.joinable())
        worker_ = std::thread([this] { Run(); });
    pending_.emplace(due, std::move(done));
    wake_.notify_all();
}

DoneScheduler::~DoneScheduler() {
    {
        std::lock_guard guard(lock_);
        stop_ = true;
        wake_.notify_all();
    }
    // A callback already running finishes first; entries still pending are dropped without being
    // run.
    if (worker_.joinable())
        worker_.join();
}

void DoneScheduler::Run() {
    std::unique_lock guard(lock_);
    while (!stop_) {
        if (pending_.empty()) {
            wake_.wait(guard);
            continue;
        }
        auto first = pending_.begin();
        if (Clock::now() < first->first) {
            // Schedule wakes this wait too, so a new entry due earlier becomes first.
            wake_.wait_until(guard, first->first);
            continue;
        }
        std::function<void()> done = std::move(first->second);
        pending_.erase(first);
        // Unlocked, so that done can call Schedule without deadlock.
        guard.unlock();
        done();
        done = nullptr;  // what it holds goes before the lock is taken again
        guard.lock();
    }
}
