#pragma once
// Ports of the ALSA sequencer that come and go. A thread of its own reads the sequencer's
// announcements (a client or port that starts, changes or exits); after each, the open ports
// handed to Watch whose names are no longer listed are gone, and the port watcher is told
// (NotifyMidiPortsChanged). When the sequencer cannot be opened, nothing is watched.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/midi_backend.h"

class AlsaPortWatch {
public:
    // `listed(name, input)`: whether the port of that name is in the list of that direction.
    explicit AlsaPortWatch(std::function<bool(const std::string&, bool)> listed);
    ~AlsaPortWatch();
    AlsaPortWatch(const AlsaPortWatch&) = delete;
    AlsaPortWatch& operator=(const AlsaPortWatch&) = delete;

    // The open port, connected to the port `name`, as one whose Gone() says when that went.
    std::unique_ptr<MidiBackendInput> Watch(std::unique_ptr<MidiBackendInput> port,
                                            const std::string& name);
    std::unique_ptr<MidiBackendOutput> Watch(std::unique_ptr<MidiBackendOutput> port,
                                             const std::string& name);

private:
    struct Watched {
        std::string name;
        bool input;
        std::shared_ptr<std::atomic<bool>> gone;
    };

    std::shared_ptr<std::atomic<bool>> Add(const std::string& name, bool input);
    void Remove(const std::shared_ptr<std::atomic<bool>>& gone);
    void Recheck();
    void Run();

    std::function<bool(const std::string&, bool)> listed_;
    std::mutex lock_;  // guards watched_
    std::vector<Watched> watched_;
    int stopPipe_[2] = {-1, -1};  // written to end the thread
    std::thread thread_;

    friend class WatchedInput;
    friend class WatchedOutput;
};
