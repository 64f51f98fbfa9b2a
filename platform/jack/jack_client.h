#pragma once
// The process's one JACK client: "Mutara" for the program (mutara-instrument names its own).
// It is opened at the first use, holds every port of ours, lists and connects ports, and runs
// one process callback that hands each cycle to the hooks added to it. When the server stops,
// the client notes it (the shutdown callback only sets a flag and wakes the service thread),
// every watched connection is gone, and the service thread opens the client again as soon as
// a server is back. Ports and hooks of the old client are then stale: their owners find it
// out through Generation() and drop them without touching JACK.
//
// Threads: the process callback (JACK's real-time thread) touches nothing but the hooks and
// two atomic counters; JACK's notification callbacks only set flags and wake the service
// thread; everything that calls JACK runs on the caller's thread or on the service thread,
// under the client's lock.

#include <jack/jack.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// Work done once per JACK cycle on the process thread: it must not lock, allocate or call the
// system. The MIDI ports are hooks; audio output ports will be too.
class JackProcessHook {
public:
    virtual void Process(jack_nframes_t frames) = 0;

protected:
    ~JackProcessHook() = default;
};

// libjack keeps one table of the clients' wake-up semaphores for the whole process. A client of
// another process that leaves while ours is being opened can leave its entry there for good
// (the notice of its leaving is passed over while our client is half open). A client that later
// gets its number is then woken through the departed client's semaphore, that is never: one
// connected after ours does not run, and the server's graph stops; one of this process waits
// on that semaphore for good. Such an entry shows as a mapping of a semaphore whose file is
// gone. These are this process's such mappings, as lines of /proc/self/maps. The client is
// opened again while it holds one: the table is cleared when the process's last client closes.
std::vector<std::string> DepartedJackSemaphores();

class JackClient {
public:
    static constexpr unsigned MaxHooks = 64;
    static constexpr unsigned DepartedCheckMs = 100;  // for a departed client's semaphore to go
    static constexpr unsigned RetryMs = 500;  // how often the service thread looks for a server
    static constexpr unsigned RecheckDelayMs = 10;     // from a change until it is rechecked
    static constexpr unsigned DeadCloseWaitMs = 2000;  // for the close of a stopped server's client
    static constexpr unsigned DeadCloseSettleMs = 200;  // before that close begins

    // The client of this process, named `ClientName()`.
    static JackClient& Instance();
    // Sets the client's name; only before the first use. The default is "Mutara".
    static void SetClientName(const std::string& name);

    // Opens the client now if it is not open; false, with `error`, when no server answers.
    bool Reach(std::string& error);
    // Keeps the client open from now on: while no server answers, the service thread looks
    // for one every RetryMs.
    void KeepReaching();
    // Open and its server running.
    bool Available() const { return available_.load(); }
    // Counts the clients opened so far; ports of another generation are stale.
    std::uint64_t Generation() const { return generation_.load(); }
    // Counts the watched connections that have broken so far.
    std::uint64_t BrokenConnections() const { return broken_.load(); }

    // Full names of the other clients' MIDI ports with these flags (JackPortIsOutput: ports
    // we can read from), in the server's order; our own ports are left out, and when we are a
    // Mutara program, those of the other Mutara programs too. Empty while no server answers.
    std::vector<std::string> MidiPorts(unsigned long flags);

    // A MIDI port of ours, named `shortName` or, when taken, "shortName-2" and so on. Null,
    // with `error`, on failure; `generation` is the client's it belongs to.
    jack_port_t* RegisterMidiPort(const std::string& shortName, bool input,
                                  std::uint64_t& generation, std::string& error);
    // An audio output port of ours, named as RegisterMidiPort names them.
    jack_port_t* RegisterAudioOutputPort(const std::string& shortName, std::uint64_t& generation,
                                         std::string& error);
    // Full names of the system's playback ports (physical audio inputs), in the server's order.
    std::vector<std::string> PlaybackPorts();
    // The server's sample rate and period; 0 while no server answers.
    unsigned SampleRate();
    unsigned BufferFrames();
    // Takes the port out of use, unless its client is gone already: disconnected, renamed
    // "unused" (or "unused-2" and so on) and kept for the next port of its kind, as libjack
    // cannot unregister a port safely while its client is open.
    void UnregisterPort(jack_port_t* port, std::uint64_t generation);
    std::string PortName(jack_port_t* port, std::uint64_t generation);

    // Connects `source` to `destination` (full names) and, with `wait`, waits until the
    // connection has reached the process cycle; false, with `error`, when it cannot.
    bool Connect(const std::string& source, const std::string& destination, std::string& error,
                 bool wait = true);

    // Watches the connection of our `port` with `other`: `gone` becomes true when it breaks
    // (the other port went, the connection was undone once it was in the graph, or the server
    // went) and stays so. Forget it before the port goes.
    void Watch(jack_port_t* port, const std::string& other,
               std::shared_ptr<std::atomic<bool>> gone);
    void Unwatch(const std::shared_ptr<std::atomic<bool>>& gone);

    // Adds a hook to the process cycle; false when all slots are taken.
    bool AddHook(JackProcessHook* hook);
    // Takes it out; when this returns, no cycle runs it any more.
    void RemoveHook(JackProcessHook* hook);

    // Called on the service thread whenever the other clients' ports, a watched connection or
    // the server's presence may have changed.
    void SetChangeListener(std::function<void()> listener);

    // Called on the service thread, outside the client's lock: with false each time the server
    // has gone (at once, before the dead client's close, which can take seconds), with true each
    // time it has opened the client anew (the server came back): owners of ports and hooks set
    // them up again there. Removing one waits for a call of it under way.
    void AddServerListener(const void* key, std::function<void(bool back)> listener);
    void RemoveServerListener(const void* key);

    // Waits until the process cycle has run `count` more times, at most `timeoutMs`.
    bool WaitCycles(unsigned count, unsigned timeoutMs);

    ~JackClient();
    JackClient(const JackClient&) = delete;
    JackClient& operator=(const JackClient&) = delete;

    // For tests: what closes the client of a server that stopped, in place of libjack's
    // deactivate and close (which it must still call in the end); empty puts those back.
    void SetDeadClientCloser(std::function<void(jack_client_t*)> closer);

private:
    JackClient() = default;

    struct Spare {
        jack_port_t* port;
        unsigned long flags;
    };

    struct Watched {
        jack_port_t* port;
        std::string other;
        std::shared_ptr<std::atomic<bool>> gone;
        bool seen = false;  // found in the graph once
    };

    jack_port_t* RegisterPortLocked(const std::string& shortName, const char* type,
                                    unsigned long flags, std::uint64_t& generation,
                                    std::string& error);
    std::string FreePortNameLocked(const std::string& shortName);
    bool OpenLocked(std::string& error);
    void CloseLocked();
    jack_client_t* DetachLocked();
    void CloseDead(jack_client_t* client);
    void RecheckLocked();
    void TellServerListeners(bool back);  // on the service thread, without lock_
    void Serve();
    void Wake();

    static int OnProcess(jack_nframes_t frames, void* self);
    static void OnShutdown(jack_status_t, const char*, void* self);
    static void OnPortRegistration(jack_port_id_t, int, void* self);
    static void OnPortConnect(jack_port_id_t, jack_port_id_t, int, void* self);
    static void OnClientRegistration(const char*, int, void* self);

    // The real-time side.
    std::atomic<JackProcessHook*> hooks_[MaxHooks] = {};
    std::atomic<bool> inProcess_{false};    // a cycle is running the hooks
    std::atomic<std::uint64_t> cycles_{0};  // cycles run so far

    std::mutex lock_;                  // guards what follows and every JACK call but process
    jack_client_t* client_ = nullptr;  // null: not open (never reached, or the server is away)
    bool wanted_ = false;              // reached once: the service thread keeps it open
    std::vector<Watched> watched_;
    std::vector<Spare> spares_;  // ports out of use, kept for the next of their kind
    std::function<void()> listener_;
    std::atomic<bool> available_{false};
    std::atomic<std::uint64_t> generation_{0};
    std::atomic<std::uint64_t> broken_{0};
    // Set while the client of a server that stopped is being closed on a thread of its own:
    // libjack's close can then hang for good (a known libjack fault), and a client opened
    // meanwhile would wait behind it. Shared with that thread, which may outlive us.
    std::shared_ptr<std::atomic<bool>> closing_ = std::make_shared<std::atomic<bool>>(false);
    std::function<void(jack_client_t*)> deadCloser_;  // tests only; guarded by lock_

    // Held while the server listeners are called; never taken with lock_ held.
    std::mutex serverListenersLock_;
    std::vector<std::pair<const void*, std::function<void(bool)>>> serverListeners_;

    // The service thread and what wakes it; wakeLock_ is never held around a JACK call.
    std::mutex wakeLock_;
    std::condition_variable wake_;
    bool changed_ = false;     // a notification came
    bool serverGone_ = false;  // the shutdown callback came
    bool stop_ = false;
    std::thread service_;
};
