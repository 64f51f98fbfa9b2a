#pragma once
// A helper for tests of readers that must not block on a named pipe.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <thread>
#include <unistd.h>

// Lets a reader that blocks in opening a FIFO go after a few seconds, so that a test of it
// fails instead of hanging; Blocked() tells whether it had to.
class FifoRescue {
public:
    explicit FifoRescue(const QString& fifo)
        : path(QFile::encodeName(fifo)), thread([this] { Watch(); }) {}
    ~FifoRescue() { Stop(); }

    bool Stop() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            stopped = true;
        }
        wake.notify_all();
        if (thread.joinable()) {
            thread.join();
        }
        return blocked;
    }

private:
    void Watch() {
        std::unique_lock<std::mutex> lock(mutex);
        if (wake.wait_for(lock, std::chrono::seconds(5), [this] { return stopped; })) {
            return;
        }
        blocked = true;
        const int fd = ::open(path.constData(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) {
            ::close(fd);  // the reader sees the end of the file at once
        }
    }

    QByteArray path;
    std::mutex mutex;
    std::condition_variable wake;
    bool stopped = false;
    std::atomic<bool> blocked{false};
    std::thread thread;
};
