#include "platform/jack/jack_client.h"

#include <jack/midiport.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <future>
#include <memory>
#include <string_view>
#include <thread>

#include "platform/midi_library_messages.h"

namespace {

std::string& ClientNameSetting() {
    static std::string name = "Mutara";
    return name;
}

// Mutara programs' clients: "Mutara", and "Mutara-01" and so on, as JACK renames a second one.
// No static regular expression: the client's service thread asks this also while the
// program's statics go away at exit, and one made after the client would be gone by then.
bool IsMutaraClient(const std::string& portName) {
    const std::string_view client = std::string_view(portName).substr(0, portName.find(':'));
    constexpr std::string_view Name = "Mutara";
    if (!client.starts_with(Name))
        return false;
    const std::string_view rest = client.substr(Name.size());
    if (rest.empty())
        return true;
    return rest.size() >= 2 && rest[0] == '-' &&
           std::all_of(rest.begin() + 1, rest.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// How often an open is tried while the new client holds a departed client's semaphore.
constexpr int OpenAttempts = 3;

// True when the process holds a semaphore of a departed client that is not let go within
// JackClient::DepartedCheckMs: a departure whose notice is still on its way clears by then.
bool HoldsDepartedClientsSemaphore() {
    const std::vector<std::string> gone = DepartedJackSemaphores();
    if (gone.empty())
        return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(JackClient::DepartedCheckMs));
    const std::vector<std::string> still = DepartedJackSemaphores();
    return std::any_of(gone.begin(), gone.end(), [&](const std::string& mapping) {
        return std::find(still.begin(), still.end(), mapping) != still.end();
    });
}

}  // namespace

std::vector<std::string> DepartedJackSemaphores() {
    std::vector<std::string> gone;
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);)
        if (line.find("/jack_sem.") != std::string::npos && line.ends_with(" (deleted)"))
            gone.push_back(line);
    return gone;
}

JackClient& JackClient::Instance() {
    static JackClient client;
    return client;
}

void JackClient::SetClientName(const std::string& name) {
    ClientNameSetting() = name;
}

JackClient::~JackClient() {
    {
        std::lock_guard guard(wakeLock_);
        stop_ = true;
    }
    wake_.notify_all();
    if (service_.joinable())
        service_.join();
    std::lock_guard guard(lock_);
    CloseLocked();
}

bool JackClient::Reach(std::string& error) {
    std::lock_guard guard(lock_);
    if (client_)
        return true;
    if (closing_->load()) {
        error = "the JACK client of the server that stopped is still being closed";
        return false;
    }
    if (!OpenLocked(error))
        return false;
    wanted_ = true;
    if (!service_.joinable())
        service_ = std::thread([this] { Serve(); });
    return true;
}

void JackClient::KeepReaching() {
    std::lock_guard guard(lock_);
    wanted_ = true;
    if (!service_.joinable())
        service_ = std::thread([this] { Serve(); });
}

bool JackClient::OpenLocked(std::string& error) {
    SilenceMidiLibraryMessages();
    jack_client_t* client = nullptr;
    for (int attempt = 1;; ++attempt) {
        jack_status_t status{};
        client = jack_client_open(ClientNameSetting().c_str(), JackNoStartServer, &status);
        if (!client) {
            error = (status & JackServerFailed)
                        ? "JACK server not running"
                        : "cannot open a JACK client (status " +
                              std::to_string(static_cast<int>(status)) + ")";
            return false;
        }
        // Closing the process's last client clears libjack's table (see DepartedJackSemaphores).
        if (attempt == OpenAttempts || !HoldsDepartedClientsSemaphore())
            break;
        jack_client_close(client);
    }
    jack_set_process_callback(client, OnProcess, this);
    jack_on_info_shutdown(client, OnShutdown, this);
    jack_set_port_registration_callback(client, OnPortRegistration, this);
    jack_set_port_connect_callback(client, OnPortConnect, this);
    jack_set_client_registration_callback(client, OnClientRegistration, this);
    {
        std::lock_guard guard(wakeLock_);
        serverGone_ = false;
    }
    if (jack_activate(client) != 0) {
        jack_client_close(client);
        error = "cannot activate the JACK client";
        return false;
    }
    client_ = client;
    generation_.fetch_add(1);
    available_.store(true);
    return true;
}

void JackClient::CloseLocked() {
    if (jack_client_t* client = DetachLocked()) {
        jack_deactivate(client);
        jack_client_close(client);
    }
}

// Everything of closing but libjack's calls: the hooks out of the cycle, the watched
// connections broken, the ports stale; the handle is the caller's to close.
jack_client_t* JackClient::DetachLocked() {
    available_.store(false);
    for (auto& hook : hooks_)
        hook.store(nullptr);
    for (Watched& watched : watched_)
        watched.gone->store(true);
    broken_.fetch_add(watched_.size());
    watched_.clear();
    spares_.clear();  // they go with the client
    jack_client_t* client = client_;
    if (client) {
        client_ = nullptr;
        generation_.fetch_add(1);  // ports of the closed client are stale from now on
    }
    return client;
}

// Closes the client of a server that has stopped, without lock_, on a thread of its own, and
// waits for it a while. libjack's close of such a client now and then never returns; then the
// program goes on without JACK (nothing is listed, opening fails and says why) instead of
// waiting with it, and the service thread opens a client again once the close has ended.
//
// The close waits DeadCloseSettleMs first. The shutdown notice comes while libjack's own
// threads of the client are still winding down after the server's end; its deactivate and
// close stop those threads by cancelling them, and one cancelled holding a lock of libjack's
// left the close waiting for that lock for good (1 close in some 35 server stops, none in 390
// with the wait).
void JackClient::CloseDead(jack_client_t* client) {
    std::function<void(jack_client_t*)> closer;
    {
        std::lock_guard guard(lock_);
        closer = deadCloser_;
    }
    if (!closer)
        closer = [](jack_client_t* dead) {
            std::this_thread::sleep_for(std::chrono::milliseconds(DeadCloseSettleMs));
            jack_deactivate(dead);
            jack_client_close(dead);
        };
    auto closing = closing_;
    closing->store(true);
    auto ended = std::make_shared<std::promise<void>>();
    std::future<void> done = ended->get_future();
    std::thread([client, closing, ended, closer] {
        closer(client);
        closing->store(false);
        ended->set_value();
    }).detach();
    done.wait_for(std::chrono::milliseconds(DeadCloseWaitMs));
}

void JackClient::SetDeadClientCloser(std::function<void(jack_client_t*)> closer) {
    std::lock_guard guard(lock_);
    deadCloser_ = std::move(closer);
}

std::vector<std::string> JackClient::MidiPorts(unsigned long flags) {
    std::lock_guard guard(lock_);
    std::vector<std::string> names;
    if (!client_ || !available_.load())
        return names;
    const char** ports = jack_get_ports(client_, nullptr, JACK_DEFAULT_MIDI_TYPE, flags);
    if (!ports)
        return names;
    for (const char** port = ports; *port; ++port)
        if (!IsMutaraClient(*port) &&
            !jack_port_is_mine(client_, jack_port_by_name(client_, *port)))
            names.emplace_back(*port);
    jack_free(ports);
    return names;
}

jack_port_t* JackClient::RegisterMidiPort(const std::string& shortName, bool input,
                                          std::uint64_t& generation, std::string& error) {
    std::lock_guard guard(lock_);
    return RegisterPortLocked(shortName, JACK_DEFAULT_MIDI_TYPE,
                              input ? JackPortIsInput : JackPortIsOutput, generation, error);
}

jack_port_t* JackClient::RegisterAudioOutputPort(const std::string& shortName,
                                                 std::uint64_t& generation, std::string& error) {
    std::lock_guard guard(lock_);
    return RegisterPortLocked(shortName, JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, generation,
                              error);
}

jack_port_t* JackClient::RegisterPortLocked(const std::string& shortName, const char* type,
                                            unsigned long flags, std::uint64_t& generation,
                                            std::string& error) {
    if (!client_ || !available_.load()) {
        error = "JACK server not running";
        return nullptr;
    }
    const std::string name = FreePortNameLocked(shortName);
    generation = generation_.load();
    // A spare port of the kind, renamed, before a new one (see UnregisterPort).
    const auto spare = std::find_if(spares_.begin(), spares_.end(), [&](const Spare& s) {
        return s.flags == flags && std::string_view(jack_port_type(s.port)) == type;
    });
    if (spare != spares_.end() && jack_port_rename(client_, spare->port, name.c_str()) == 0) {
        jack_port_t* port = spare->port;
        spares_.erase(spare);
        return port;
    }
    jack_port_t* port = jack_port_register(client_, name.c_str(), type, flags, 0);
    if (!port)
        error = "cannot register the JACK port " + std::string(jack_get_client_name(client_)) +
                ":" + name;
    return port;
}

// `shortName`, or when a port of ours has it, "shortName-2" and so on.
std::string JackClient::FreePortNameLocked(const std::string& shortName) {
    const std::string own = jack_get_client_name(client_);
    std::string name = shortName;
    for (int n = 2; jack_port_by_name(client_, (own + ":" + name).c_str()); ++n)
        name = shortName + "-" + std::to_string(n);
    return name;
}

std::vector<std::string> JackClient::PlaybackPorts() {
    std::lock_guard guard(lock_);
    std::vector<std::string> names;
    if (!client_ || !available_.load())
        return names;
    const char** ports = jack_get_ports(client_, nullptr, JACK_DEFAULT_AUDIO_TYPE,
                                        JackPortIsPhysical | JackPortIsInput);
    for (const char** p = ports; p && *p; ++p)
        names.emplace_back(*p);
    if (ports)
        jack_free(ports);
    return names;
}

unsigned JackClient::SampleRate() {
    std::lock_guard guard(lock_);
    return client_ && available_.load() ? jack_get_sample_rate(client_) : 0;
}

unsigned JackClient::BufferFrames() {
    std::lock_guard guard(lock_);
    return client_ && available_.load() ? jack_get_buffer_size(client_) : 0;
}

// libjack's jack_port_unregister takes the port out of the client's own list of ports while
// the client's notification thread may be walking that list (every client gets the latency
// notices that any change of the graph brings), and that thread then reads a freed node and
// crashes the program. So a port of ours is never unregistered while the client is open: it is
// disconnected, renamed "unused", "unused-2" and so on, and kept for the next port of its
// kind; it goes with the client.
void JackClient::UnregisterPort(jack_port_t* port, std::uint64_t generation) {
    std::lock_guard guard(lock_);
    if (!port || !client_ || generation != generation_.load())
        return;
    jack_port_disconnect(client_, port);
    jack_port_rename(client_, port, FreePortNameLocked("unused").c_str());
    spares_.push_back({port, static_cast<unsigned long>(jack_port_flags(port))});
}

std::string JackClient::PortName(jack_port_t* port, std::uint64_t generation) {
    std::lock_guard guard(lock_);
    if (!port || !client_ || generation != generation_.load())
        return "";
    return jack_port_name(port);
}

bool JackClient::Connect(const std::string& source, const std::string& destination,
                         std::string& error, bool wait) {
    {
        std::lock_guard guard(lock_);
        if (!client_ || !available_.load()) {
            error = "JACK server not running";
            return false;
        }
        if (int failed = jack_connect(client_, source.c_str(), destination.c_str());
            failed != 0 && failed != EEXIST) {
            error = "cannot connect " + source + " to " + destination;
            return false;
        }
    }
    // A new connection takes effect at the start of a cycle: MIDI sent before it is lost.
    if (wait)
        WaitCycles(2, 2000);
    return true;
}

void JackClient::Watch(jack_port_t* port, const std::string& other,
                       std::shared_ptr<std::atomic<bool>> gone) {
    std::lock_guard guard(lock_);
    if (!client_)
        gone->store(true);
    else
        watched_.push_back({port, other, std::move(gone)});
}

void JackClient::Unwatch(const std::shared_ptr<std::atomic<bool>>& gone) {
    std::lock_guard guard(lock_);
    std::erase_if(watched_, [&](const Watched& watched) { return watched.gone == gone; });
}

bool JackClient::AddHook(JackProcessHook* hook) {
    for (auto& slot : hooks_) {
        JackProcessHook* empty = nullptr;
        if (slot.compare_exchange_strong(empty, hook))
            return true;
    }
    return false;
}

void JackClient::RemoveHook(JackProcessHook* hook) {
    for (auto& slot : hooks_) {
        JackProcessHook* expected = hook;
        slot.compare_exchange_strong(expected, nullptr);
    }
    // A cycle that began before may still run it: wait for that cycle to end.
    const std::uint64_t cycle = cycles_.load();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (inProcess_.load() && cycles_.load() == cycle && std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
}

void JackClient::SetChangeListener(std::function<void()> listener) {
    std::lock_guard guard(lock_);
    listener_ = std::move(listener);
}

void JackClient::AddServerListener(const void* key, std::function<void(bool)> listener) {
    std::lock_guard guard(serverListenersLock_);
    serverListeners_.emplace_back(key, std::move(listener));
}

void JackClient::RemoveServerListener(const void* key) {
    std::lock_guard guard(serverListenersLock_);
    std::erase_if(serverListeners_, [key](const auto& entry) { return entry.first == key; });
}

void JackClient::TellServerListeners(bool back) {
    std::lock_guard guard(serverListenersLock_);
    for (auto& [key, listener] : serverListeners_)
        listener(back);
}

bool JackClient::WaitCycles(unsigned count, unsigned timeoutMs) {
    const std::uint64_t start = cycles_.load();
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (cycles_.load() - start < count) {
        if (!available_.load() || std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    return true;
}

// Marks watched connections that have broken; the caller holds lock_. A new connection reaches
// the graph that these checks read only once every client has finished its cycle, which on a
// busy machine can take a while: until it has been seen there, only its other port going
// breaks it.
void JackClient::RecheckLocked() {
    if (!client_)
        return;
    for (Watched& watched : watched_) {
        if (watched.gone->load())
            continue;
        const bool there = jack_port_by_name(client_, watched.other.c_str()) != nullptr;
        if (there && jack_port_connected_to(watched.port, watched.other.c_str())) {
            watched.seen = true;
        } else if (!there || watched.seen) {
            watched.gone->store(true);
            broken_.fetch_add(1);
        }
    }
}

void JackClient::Serve() {
    std::unique_lock wakeGuard(wakeLock_);
    while (!stop_) {
        // lock_ is never taken with wakeLock_ held: OpenLocked takes them the other way round.
        wakeGuard.unlock();
        bool away;
        {
            std::lock_guard guard(lock_);
            away = client_ == nullptr;
        }
        wakeGuard.lock();
        if (away)
            wake_.wait_for(wakeGuard, std::chrono::milliseconds(RetryMs),
                           [this] { return stop_ || changed_; });
        else
            wake_.wait(wakeGuard, [this] { return stop_ || changed_ || serverGone_; });
        if (stop_)
            break;
        // Right after a change of the graph, a connection query waits some 3 ms for the change
        // to settle, and the recheck would hold lock_ all that time, and with it the opening
        // of the next port (two open one after the other at start-up): the recheck comes a
        // little later, once for such a burst of changes.
        if (!away && !serverGone_)
            wake_.wait_for(wakeGuard, std::chrono::milliseconds(RecheckDelayMs),
                           [this] { return stop_ || serverGone_; });
        if (stop_)
            break;
        const bool gone = serverGone_;
        changed_ = false;
        serverGone_ = false;
        wakeGuard.unlock();
        std::function<void()> listener;
        bool tell = false;
        bool reopened = false;
        jack_client_t* dead = nullptr;
        if (gone) {
            std::lock_guard guard(lock_);
            dead = DetachLocked();
        }
        if (dead) {
            TellServerListeners(false);
            CloseDead(dead);
            tell = true;
        }
        {
            std::lock_guard guard(lock_);
            if (!client_ && wanted_ && !closing_->load()) {
                std::string error;
                reopened = OpenLocked(error);
                tell = reopened || tell;
            }
            RecheckLocked();
            listener = listener_;
        }
        if (reopened)
            TellServerListeners(true);
        // Every notification may be a change worth telling; the listener sorts them out.
        if (listener && (tell || !away))
            listener();
        wakeGuard.lock();
    }
}

void JackClient::Wake() {
    {
        std::lock_guard guard(wakeLock_);
        changed_ = true;
    }
    wake_.notify_all();
}

int JackClient::OnProcess(jack_nframes_t frames, void* self) {
    auto* client = static_cast<JackClient*>(self);
    client->inProcess_.store(true);
    for (auto& slot : client->hooks_)
        if (JackProcessHook* hook = slot.load())
            hook->Process(frames);
    client->inProcess_.store(false);
    client->cycles_.fetch_add(1);
    return 0;
}

void JackClient::OnShutdown(jack_status_t, const char*, void* self) {
    auto* client = static_cast<JackClient*>(self);
    client->available_.store(false);
    {
        std::lock_guard guard(client->wakeLock_);
        client->serverGone_ = true;
    }
    client->wake_.notify_all();
}

void JackClient::OnPortRegistration(jack_port_id_t, int, void* self) {
    static_cast<JackClient*>(self)->Wake();
}

void JackClient::OnPortConnect(jack_port_id_t, jack_port_id_t, int, void* self) {
    static_cast<JackClient*>(self)->Wake();
}

void JackClient::OnClientRegistration(const char*, int, void* self) {
    static_cast<JackClient*>(self)->Wake();
}
