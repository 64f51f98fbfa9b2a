/*
 * Tells the owners of open ALSA MIDI ports when a port has disappeared. Watch wraps a backend port
 * in an object that registers the port's name and shares an atomic flag with that entry. A thread
 * of the watch's own waits for the sequencer's announcements, asks listed_ about the registered
 * ports and raises the flags of the missing ones, which the wrappers read without a lock. A flag
 * is never lowered, so a port that returns needs a new wrapper. The wrappers refer to the watch
 * and must be destroyed before it.
 */
#include "platform/alsa/alsa_port_watch.h"

#include <alsa/asoundlib.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

class WatchedInput final : public MidiBackendInput {
public:
    WatchedInput(AlsaPortWatch& watch, std::unique_ptr<MidiBackendInput> port,
                 const std::string& name)
        : watch_(watch), port_(std::move(port)), gone_(watch.Add(name, true)) {}
    // Runs before port_ is destroyed. A Recheck working on an older copy of the list may still set
    // the flag, which the shared pointer keeps alive.
    ~WatchedInput() override { watch_.Remove(gone_); }
    bool Gone() const override { return gone_->load(); }

private:
    AlsaPortWatch& watch_;
    std::unique_ptr<MidiBackendInput> port_;
    std::shared_ptr<std::atomic<bool>> gone_;
};

class WatchedOutput final : public MidiBackendOutput {
public:
    WatchedOutput(AlsaPortWatch& watch, std::unique_ptr<MidiBackendOutput> port,
                  const std::string& name)
        : watch_(watch), port_(std::move(port)), gone_(watch.Add(name, false)) {}
    ~WatchedOutput() override { watch_.Remove(gone_); }
    bool Send(const std::uint8_t* bytes, std::size_t count) override {
        return !gone_->load() && port_->Send(bytes, count);
    }
    bool Gone() const override { return gone_->load(); }

private:
    AlsaPortWatch& watch_;
    std::unique_ptr<MidiBackendOutput> port_;
    std::shared_ptr<std::atomic<bool>> gone_;
};

AlsaPortWatch::AlsaPortWatch(std::function<bool(const std::string&, bool)> listed)
    : listed_(std::move(listed)) {
    if (pipe(stopPipe_) != 0)
        return;
    thread_ = std::thread([this] { Run(); });
}

AlsaPortWatch::~AlsaPortWatch() {
    if (thread_.joinable()) {
        const char stop = 1;
        // The byte wakes the poll in Run, which has no timeout. The pipe is closed only after the
        // join, while no thread polls it any more.
        [[maybe_unused]] ssize_t written = write(stopPipe_[1], &stop, 1);
        thread_.join();
    }
    for (int fd : stopPipe_)
        if (fd >= 0)
            close(fd);
}

std::unique_ptr<MidiBackendInput> AlsaPortWatch::Watch(std::unique_ptr<MidiBackendInput> port,
                                                       const std::string& name) {
    return std::make_unique<WatchedInput>(*this, std::move(port), name);
}

std::unique_ptr<MidiBackendOutput> AlsaPortWatch::Watch(std::unique_ptr<MidiBackendOutput> port,
                                                        const std::string& name) {
    return std::make_unique<WatchedOutput>(*this, std::move(port), name);
}

std::shared_ptr<std::atomic<bool>> AlsaPortWatch::Add(const std::string& name, bool input) {
    auto gone = std::make_shared<std::atomic<bool>>(false);
    std::lock_guard guard(lock_);
    watched_.push_back({name, input, gone});
    return gone;
}

void AlsaPortWatch::Remove(const std::shared_ptr<std::atomic<bool>>& gone) {
    std::lock_guard guard(lock_);
    // Matched by flag, not by name, since two wrappers may watch the same name.
    std::erase_if(watched_, [&](const Watched& watched) { return watched.gone == gone; });
}

void AlsaPortWatch::Recheck() {
    // Works on a copy so that listed_ runs without the lock and does not hold up Add and Remove.
    std::vector<Watched> watched;
    {
        std::lock_guard guard(lock_);
        watched = watched_;
    }
    for (const Watched& port : watched)
        if (!port.gone->load() && !listed_(port.name, port.input))
            port.gone->store(true);
    // Comes after the flags are set, and also when none was: a new port changes the lists too.
    NotifyMidiPortsChanged();
}

void AlsaPortWatch::Run() {
    snd_seq_t* seq = nullptr;
    if (snd_seq_open(&seq, "default", SND_SEQ_OPEN_INPUT, SND_SEQ_NONBLOCK) < 0)
        return;  // no sequencer: nothing to watch
    snd_seq_set_client_name(seq, "Mutara");
    const int port = snd_seq_create_simple_port(seq, "announcements",
                                                SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_NO_EXPORT,
                                                SND_SEQ_PORT_TYPE_APPLICATION);
    if (port < 0 ||
        snd_seq_connect_from(seq, port, SND_SEQ_CLIENT_SYSTEM, SND_SEQ_PORT_SYSTEM_ANNOUNCE) < 0) {
        snd_seq_close(seq);
        return;
    }
    const int count = snd_seq_poll_descriptors_count(seq, POLLIN);
    // One entry more than the sequencer needs; the last is the stop pipe.
    std::vector<pollfd> fds(static_cast<std::size_t>(count) + 1);
    snd_seq_poll_descriptors(seq, fds.data(), static_cast<unsigned>(count), POLLIN);
    fds.back() = {stopPipe_[0], POLLIN, 0};
    for (;;) {
        if (poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR)
            break;
        if (fds.back().revents)
            break;
        bool changed = false;
        snd_seq_event_t* event = nullptr;
        // Empties the queue, which the non-blocking mode ends with a negative result, so a burst
        // of announcements costs one Recheck.
        while (snd_seq_event_input(seq, &event) >= 0 && event) {
            switch (event->type) {
            case SND_SEQ_EVENT_CLIENT_START:
            case SND_SEQ_EVENT_CLIENT_EXIT:
            case SND_SEQ_EVENT_CLIENT_CHANGE:
            case SND_SEQ_EVENT_PORT_START:
            case SND_SEQ_EVENT_PORT_EXIT:
            case SND_SEQ_EVENT_PORT_CHANGE:
                changed = true;
                break;
            default:
                break;
            }
        }
        if (changed)
            Recheck();
    }
    snd_seq_close(seq);
}
