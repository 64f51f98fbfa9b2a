#pragma once
// Gives done notices when their messages would have left the cable. One thread for the
// process, started at the first message of a back end with cable timing.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

class DoneScheduler {
public:
    using Clock = std::chrono::steady_clock;

    static DoneScheduler& Instance();

    // Runs `done` on the scheduler's thread once `due` has come; entries due at the same time
    // run in the order scheduled.
    void Schedule(Clock::time_point due, std::function<void()> done);

    ~DoneScheduler();

private:
    DoneScheduler() = default;
    void Run();

    std::mutex lock_;  // guards what follows
    std::condition_variable wake_;
    std::multimap<Clock::time_point, std::function<void()>> pending_;
    bool stop_ = false;
    std::thread worker_;
};
