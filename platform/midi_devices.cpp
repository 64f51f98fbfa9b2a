// The MIDI device layer: handles, buffer queues, the input stream parser, notices and output
// timing, over whichever back end the process uses.

#include "midi_devices.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "midi_backend.h"
#include "ticks.h"

namespace {

// ---------------------------------------------------------------------------------------------
// Back end, chosen once per process.

struct BackendChoice {
    // Guards the fields below. It is not recursive, so code that holds it must not call functions
    // that take it, such as MidiLastErrorText or ReportError.
    std::mutex lock;
    // Also true after a failed attempt, so a failure is remembered and not tried again by each
    // call; MidiSystemReachable clears it to look once more.
    bool chosen = false;
    // Points to what `owned` holds or to the test device, which is not owned here.
    MidiBackend* backend = nullptr;      // null: no MIDI system could be reached
    std::unique_ptr<MidiBackend> owned;  // the RtMidi back end, when that is the one
    std::string lastError;
    bool noneForced = false;  // UseNoMidiSystem(): no back end, and none is looked for
    std::string unreachable;  // why no back end could be reached, while there is none
};

BackendChoice& Choice() {
    static BackendChoice choice;
    return choice;
}

// The caller holds the choice's lock. On return `chosen` is true, and `backend` is either usable
// or null with the reason in `unreachable`.
void ChooseBackendLocked(BackendChoice& choice) {
    if (choice.chosen)
        return;
    choice.chosen = true;
    const char* setting = std::getenv("MUTARA_MIDI_API");
    std::string_view wanted = setting ? setting : "";
    std::string error;
    // The test device needs no opening and cannot fail, so the error handling below is skipped.
    if (wanted == "test") {
        choice.backend = &TestMidiBackend();
        return;
    }
    // A system asked for by name is the only one tried; if it fails there is no fallback to the
    // other.
    if (wanted == "jack") {
        choice.owned = MakeRtMidiBackend(MidiSystem::Jack, error);
    } else if (wanted == "alsa") {
        choice.owned = MakeRtMidiBackend(MidiSystem::AlsaSequencer, error);
    } else {
        if (!wanted.empty())
            std::fprintf(stderr,
                         "mutara: MUTARA_MIDI_API=%s is not alsa, jack or test; "
                         "using the default\n",
                         setting);
        // Without a valid setting ALSA is tried first and JACK only if that fails. When both fail
        // the two reasons are joined, "a" and "b" becoming "a; b", so neither is lost.
        choice.owned = MakeRtMidiBackend(MidiSystem::AlsaSequencer, error);
        if (!choice.owned) {
            std::string alsaError = error;
            error.clear();
            choice.owned = MakeRtMidiBackend(MidiSystem::Jack, error);
            if (!choice.owned)
                error = alsaError + "; " + error;
        }
    }
    choice.backend = choice.owned.get();
    // Cleared on success, so that an ALSA failure followed by a working JACK does not leave a
    // reason behind.
    choice.unreachable = choice.backend ? "" : error;
    if (!choice.backend) {
        // Written directly, because SetMidiLastErrorText would take the lock that the caller
        // already holds.
        choice.lastError = error;
        std::fprintf(stderr, "mutara: no MIDI system reachable: %s\n", error.c_str());
    }
}

// Why no back end could be reached (not the last failure, which may be an earlier open's).
std::string UnreachableReason() {
    BackendChoice& choice = Choice();
    std::lock_guard guard(choice.lock);
    return choice.unreachable;
}

// The first caller makes the choice while others wait on the lock, so all of them see the same
// finished result. Null means that there is no MIDI system.
MidiBackend* Backend() {
    BackendChoice& choice = Choice();
    std::lock_guard guard(choice.lock);
    ChooseBackendLocked(choice);
    return choice.backend;
}

// Takes the choice's lock through SetMidiLastErrorText, so it must not be called with that lock
// held.
void ReportError(const std::string& text) {
    SetMidiLastErrorText(text);
    std::fprintf(stderr, "mutara: %s\n", text.c_str());
}

// Delivers a notice through the back end's Withhold hook.
void Notify(MidiBackend& backend, MidiNotice notice, std::function<void()> deliver) {
    // A true result means that the notice is not given here. Otherwise it runs at once on the
    // calling thread, so callers must not hold a lock that `deliver` takes, such as an output
    // device's.
    if (!backend.Withhold(notice, deliver))
        deliver();
}

// ---------------------------------------------------------------------------------------------
// Input devices.

// Data bytes that follow a status byte, by its high nibble (channel messages) or, for system
// common messages, by the whole byte.
int DataBytesFor(std::uint8_t status) {
    switch (status & 0xF0) {
    case 0xC0:
    case 0xD0:
        return 1;
    case 0xF0:
        switch (status) {
        case 0xF1:
        case 0xF3:
            return 1;
        case 0xF2:
            return 2;
        // 0xF6 is complete by itself. 0xF4 and 0xF5 also end up here, and ParseByte drops them.
        default:
            return 0;
        }
    default:
        return 2;
    }
}

// An open input. The back end's thread brings raw bytes to Arrive, ParseByte sorts them into short
// messages and system exclusive data, and the callback gets the former as MIM_DATA and the latter
// in queued buffers as MIM_LONGDATA. The program's calls change the queue and the started state
// under the same lock.
struct InputDevice final : MidiInputSink {
    HMIDIIN handle = 0;
    unsigned deviceNumber = 0;
    MidiCallback callback = nullptr;
    std::uintptr_t instance = 0;
    MidiBackend* backend = nullptr;
    std::unique_ptr<MidiBackendInput> port;

    // Everything below `lock` is guarded by it; it is held while the callback runs for a
    // delivery, so that one device hands the callback one thing at a time. Recursive, because
    // the callback puts buffers back with midiInAddBuffer from inside the delivery.
    std::recursive_mutex lock;
    // Both ends are null when the queue is empty. The head is the buffer being filled, and the
    // buffers belong to the program, not to the device.
    MIDIHDR* queueHead = nullptr;  // queued buffers, linked through lpNext
    MIDIHDR* queueTail = nullptr;
    bool started = false;
    // Set by midiInStart; the times given to the callback are counted from it.
    std::uint32_t startTick = 0;
    bool inSysEx = false;            // between 0xF0 and its end
    std::uint8_t runningStatus = 0;  // status of the short message being collected, 0: none
    std::uint8_t data[2] = {0, 0};   // its data bytes so far
    int dataCount = 0;

    // Deliveries on the back end's thread in progress, and whether the device is closing;
    // midiInClose waits for the former after setting the latter.
    std::atomic<int> inFlight{0};
    std::atomic<bool> closing{false};

    void Call(std::uint16_t message, std::uintptr_t param1, std::uintptr_t param2) {
        if (callback)
            callback(handle, message, instance, param1, param2);
    }

    void Enqueue(MIDIHDR* header) {
        // The caller has made sure that the header is not queued yet: linking it twice would cut
        // the list or turn it into a loop.
        header->lpNext = nullptr;
        if (queueTail)
            queueTail->lpNext = header;
        else
            queueHead = header;
        queueTail = header;
    }

    MIDIHDR* Dequeue() {
        MIDIHDR* header = queueHead;
        if (header) {
            queueHead = header->lpNext;
            // Without this the tail would still point to the buffer just removed, and the next
            // Enqueue would link behind it and leave the head empty.
            if (!queueHead)
                queueTail = nullptr;
            header->lpNext = nullptr;
        }
        return header;
    }

    bool Queued(const MIDIHDR* header) const {
        for (const MIDIHDR* h = queueHead; h; h = h->lpNext)
            if (h == header)
                return true;
        return false;
    }

    void HandBack(MIDIHDR* header) {
        // The header must be off the queue before this runs, and its flags must be final before
        // the call, because the callback may put it straight back with midiInAddBuffer, which
        // clears MHDR_DONE and sets MHDR_INQUEUE again.
        header->dwFlags = (header->dwFlags & ~MHDR_INQUEUE) | MHDR_DONE;
        Call(MIM_LONGDATA, reinterpret_cast<std::uintptr_t>(header), GetTickCount() - startTick);
    }

    void StoreSysExByte(std::uint8_t byte) {
        MIDIHDR* header = queueHead;
        if (!header)
            return;  // no buffer queued: the byte is dropped
        // There is room for this byte because prepared input buffers have a length of at least 1,
        // and a buffer leaves the queue as soon as it is full.
        header->lpData[header->dwBytesRecorded++] = byte;
        // A long message is spread over several buffers: with buffers of 4 bytes, a message of 6
        // fills one and ends in the next with 2 recorded. The end byte hands back a buffer that is
        // not full.
        if (header->dwBytesRecorded >= header->dwBufferLength || byte == 0xF7)
            HandBack(Dequeue());
    }

    void ShortMessage(std::uint8_t status, std::uint8_t first, std::uint8_t second) {
        // Status in the low byte, then the data bytes: 0x90, 0x3C, 0x40 becomes 0x00403C90. Unused
        // data bytes are 0.
        std::uintptr_t packed =
            status | (std::uintptr_t{first} << 8) | (std::uintptr_t{second} << 16);
        Call(MIM_DATA, packed, GetTickCount() - startTick);
    }

    void ParseByte(std::uint8_t byte) {
        // Handled before everything else and without touching the parser's state, so that a clock
        // byte between two data bytes does not disturb the message being collected.
        if (byte >= 0xF8) {  // real-time: a message of its own, even inside system exclusive
            ShortMessage(byte, 0, 0);
            return;
        }
        // Inside system exclusive, data bytes and the end byte belong to the message. Any other
        // status ends it and then goes on below as the start of a new message.
        if (inSysEx) {
            if (byte < 0x80 || byte == 0xF7) {
                StoreSysExByte(byte);
                if (byte == 0xF7)
                    inSysEx = false;
                return;
            }
            // Cut short by another status: the unfinished message is dropped. The buffer at
            // the head holds nothing else, since every buffer is handed back at an end byte.
            inSysEx = false;
            // Recording starts over at the front of the same buffer, which stays queued.
            if (queueHead)
                queueHead->dwBytesRecorded = 0;
        }
        if (byte == 0xF0) {
            inSysEx = true;
            // System exclusive cancels running status, so data bytes after its end are ignored
            // until a new status arrives.
            runningStatus = 0;
            StoreSysExByte(byte);
            return;
        }
        if (byte >= 0x80) {
            // A new status drops a short message that is still missing data bytes.
            dataCount = 0;
            // An end byte outside system exclusive starts nothing; it only cancels running status.
            runningStatus = byte == 0xF7 ? 0 : byte;
            // Messages without data bytes are finished here, since the code below acts only when a
            // data byte comes in.
            if (runningStatus != 0 && DataBytesFor(byte) == 0) {
                if (byte == 0xF6)
                    ShortMessage(byte, 0, 0);
                runningStatus = 0;
            }
            return;
        }
        if (runningStatus == 0)
            return;  // a data byte without status
        // `data` cannot overflow: DataBytesFor gives 1 or 2 for a status kept in runningStatus,
        // and the count returns to 0 when that number is reached.
        data[dataCount++] = byte;
        if (dataCount == DataBytesFor(runningStatus)) {
            ShortMessage(runningStatus, data[0], dataCount > 1 ? data[1] : 0);
            // The status is kept for channel messages, so 0x90 0x3C 0x40 0x3E 0x40 gives two
            // messages, both with status 0x90.
            dataCount = 0;
            if (runningStatus >= 0xF0)
                runningStatus = 0;  // system common messages have no running status
        }
    }

    void Arrive(const std::uint8_t* bytes, std::size_t count) override {
        // Counted before `closing` is read. midiInClose sets `closing` first and reads the count
        // afterwards, so either this call sees the flag and leaves the device alone, or the close
        // sees the count and waits.
        inFlight.fetch_add(1);
        if (!closing.load()) {
            std::lock_guard guard(lock);
            // Bytes that arrive while the device is stopped are dropped, not kept for the next
            // start.
            if (started)
                for (std::size_t i = 0; i < count; ++i)
                    ParseByte(bytes[i]);
        }
        inFlight.fetch_sub(1);
    }

    // Forgets a half-received message, so that bytes after a restart are not joined to ones from
    // before. Bytes already recorded in the head buffer are left to the caller.
    void ResetParser() {
        inSysEx = false;
        runningStatus = 0;
        dataCount = 0;
    }
};

// Declared ahead because the scheduler holds pointers to output devices, while OutputDevice uses
// the scheduler's clock. Run is defined after both, where Complete is known.
struct OutputDevice;

// Gives done notices when their messages would have left the cable. One thread for the
// process, started at the first message of a back end with cable timing.
class DoneScheduler {
public:
    using Clock = std::chrono::steady_clock;

    static DoneScheduler& Instance() {
        static DoneScheduler scheduler;
        return scheduler;
    }

    void Schedule(Clock::time_point due, std::shared_ptr<OutputDevice> device,
                  std::uint64_t message) {
        std::lock_guard guard(lock_);
        // Started under the lock, so two first messages at the same time cannot start two threads.
        if (!worker_.joinable())
            worker_ = std::thread([this] { Run(); });
        pending_.emplace(due, Entry{std::move(device), message});
        // The new entry may be due before the one the thread is sleeping for, so the thread has to
        // look again.
        wake_.notify_all();
    }

    ~DoneScheduler() {
        {
            // Setting the flag under the lock keeps the thread from missing it between its check
            // and its wait. The lock is let go before the join, because the thread needs it to
            // leave its loop.
            std::lock_guard guard(lock_);
            stop_ = true;
            wake_.notify_all();
        }
        if (worker_.joinable())
            worker_.join();
    }

private:
    struct Entry {
        // Keeps the device in existence until its notice is dealt with, even if it is closed
        // meanwhile.
        std::shared_ptr<OutputDevice> device;
        std::uint64_t message;  // the device's number for the message
    };

    void Run();

    std::mutex lock_;
    std::condition_variable wake_;
    // Ordered by due time; entries with the same time keep the order in which they were added.
    std::multimap<Clock::time_point, Entry> pending_;
    bool stop_ = false;
    std::thread worker_;
};

// An open output. midiOutLongMsg sends a message and puts it on the pending list; its done notice
// comes later from the scheduler, through the back end's hook or from a reset, and Complete makes
// sure that only the first of these counts.
struct OutputDevice {
    HMIDIOUT handle = 0;
    unsigned deviceNumber = 0;
    MidiCallback callback = nullptr;
    std::uintptr_t instance = 0;
    MidiBackend* backend = nullptr;
    std::unique_ptr<MidiBackendOutput> port;

    // A message handed over and not yet done. Messages are numbered, because a header
    // address may come back for a later message once the program has freed the first one.
    struct PendingMessage {
        MIDIHDR* header;
        std::uint64_t number;
    };

    std::mutex lock;                      // guards what follows
    std::vector<PendingMessage> pending;  // in the order handed over
    std::uint64_t lastNumber = 0;
    // Starts at the clock's epoch, so the first message is timed from the moment it is sent.
    DoneScheduler::Clock::time_point cableFree{};  // when the cable has sent all it was given

    void Call(std::uint16_t message, std::uintptr_t param1) {
        if (callback)
            callback(handle, message, instance, param1, 0);
    }

    // The caller holds `lock`, which is not recursive; Pending is the form for callers that do
    // not.
    bool PendingLocked(const MIDIHDR* header) const {
        for (const PendingMessage& message : pending)
            if (message.header == header)
                return true;
        return false;
    }

    bool Pending(const MIDIHDR* header) {
        std::lock_guard guard(lock);
        return PendingLocked(header);
    }

    // The done notice, once per message: whoever takes it off the pending list gives it.
    void Complete(std::uint64_t number) {
        MIDIHDR* header = nullptr;
        {
            std::lock_guard guard(lock);
            for (auto it = pending.begin(); it != pending.end(); ++it) {
                // Looked up by number, not by header: a late notice for message 1 must not finish
                // message 2 that reuses the same header.
                if (it->number == number) {
                    header = it->header;
                    pending.erase(it);
                    break;
                }
            }
            // Already finished, for example by midiOutReset before its time on the cable was up,
            // so no second notice is given.
            if (!header)
                return;
            header->dwFlags = (header->dwFlags & ~MHDR_INQUEUE) | MHDR_DONE;
        }
        // Called after the lock is released, because the callback may send or unprepare a header
        // on this same device, which takes the lock again.
        Call(MOM_DONE, reinterpret_cast<std::uintptr_t>(header));
    }
};

void DoneScheduler::Run() {
    std::unique_lock guard(lock_);
    while (!stop_) {
        // Both waits go back to the top of the loop, so an early wake-up, a stop or a newly added
        // earlier entry is noticed before anything is delivered.
        if (pending_.empty()) {
            wake_.wait(guard);
            continue;
        }
        auto first = pending_.begin();
        if (Clock::now() < first->first) {
            wake_.wait_until(guard, first->first);
            continue;
        }
        // Taken off the list before the lock is let go, since other threads may change the list
        // during the callback.
        Entry entry = std::move(first->second);
        pending_.erase(first);
        // The callback may send the next message, which calls Schedule and needs this lock.
        guard.unlock();
        entry.device->Complete(entry.message);
        // Released before the lock is taken again: this may be the last reference, and the device
        // and its port would then be destroyed here.
        entry.device.reset();
        guard.lock();
    }
}

// ---------------------------------------------------------------------------------------------
// Handles.

struct HandleTable {
    std::mutex lock;
    // Inputs and outputs have separate maps but share one series of numbers, so a handle belongs
    // to one direction only and is not found in the other.
    std::unordered_map<std::uint16_t, std::shared_ptr<InputDevice>> inputs;
    std::unordered_map<std::uint16_t, std::shared_ptr<OutputDevice>> outputs;
    std::uint16_t last = 0;

    std::uint16_t NewHandle() {
        do {
            // Counts up and wraps: after 0xFFFF comes 0, which is skipped because it is not a
            // valid handle, then 1 if it is free. A closed handle is thus not given out again at
            // once. The caller holds the table's lock.
            last = static_cast<std::uint16_t>(last + 1);
        } while (last == 0 || inputs.count(last) || outputs.count(last));
        return last;
    }
};

HandleTable& Handles() {
    static HandleTable table;
    return table;
}

template <class Device>
std::shared_ptr<Device>
Find(const std::unordered_map<std::uint16_t, std::shared_ptr<Device>>& devices,
     std::uint16_t handle) {
    // The map comes in by reference and is read only under the lock. The result is a shared
    // pointer, so the device stays in existence for the caller even if another thread closes it.
    std::lock_guard guard(Handles().lock);
    auto found = devices.find(handle);
    return found == devices.end() ? nullptr : found->second;
}

std::shared_ptr<InputDevice> FindInput(HMIDIIN handle) {
    return Find(Handles().inputs, handle);
}

std::shared_ptr<OutputDevice> FindOutput(HMIDIOUT handle) {
    return Find(Handles().outputs, handle);
}

// Gives an opened device its handle.
template <class Device>
void Register(std::unordered_map<std::uint16_t, std::shared_ptr<Device>>& devices,
              const std::shared_ptr<Device>& device) {
    HandleTable& table = Handles();
    std::lock_guard guard(table.lock);
    // The number is picked and entered under one lock, so two opens cannot get the same handle.
    device->handle = table.NewHandle();
    devices.emplace(device->handle, device);
}

// Whether `deviceId` is one of the back end's ports in that direction; reports why not.
bool CheckDeviceNumber(MidiBackend* backend, bool input, unsigned deviceId, MMRESULT& result) {
    const std::string direction = input ? "input" : "output";
    const std::string device = "MIDI " + direction + " device " + std::to_string(deviceId);
    if (!backend) {
        ReportError(device + ": no MIDI system reachable (" + UnreachableReason() + ")");
        result = MMSYSERR_NODRIVER;
        return false;
    }
    const std::size_t count = input ? backend->InputPorts().size() : backend->OutputPorts().size();
    if (deviceId >= count) {
        // The last failure is added only when there are no ports at all, where it may explain the
        // empty list. With ports present the number is simply too high: "device 5 does not exist
        // (2 output devices)".
        std::string why = count == 0 ? MidiLastErrorText() : "";
        ReportError(device + " does not exist (" + std::to_string(count) + " " + direction +
                    " devices" + (why.empty() ? "" : "; " + why) + ")");
        result = MMSYSERR_BADDEVICEID;
        return false;
    }
    return true;
}

void CopyName(char (&target)[MAXPNAMELEN], const std::string& name) {
    // One place is kept for the terminating zero, so longer names are cut.
    std::size_t length = std::min(name.size(), MAXPNAMELEN - 1);
    std::memcpy(target, name.data(), length);
    target[length] = '\0';
}

bool CheckOpenArguments(const void* handle, MidiCallback callback, std::uint32_t flags,
                        MMRESULT& result) {
    if (!handle || !callback) {
        result = MMSYSERR_INVALPARAM;
        return false;
    }
    if (flags != CALLBACK_FUNCTION) {
        result = MMSYSERR_INVALFLAG;
        return false;
    }
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Back end.

MidiSystem CurrentMidiSystem() {
    MidiBackend* backend = Backend();
    return backend ? backend->Api() : MidiSystem::AlsaSequencer;
}

const char* MidiSystemName(MidiSystem api) {
    switch (api) {
    case MidiSystem::AlsaSequencer:
        return "ALSA sequencer";
    case MidiSystem::Jack:
        return "JACK";
    case MidiSystem::Test:
        return "test device";
    }
    return "?";
}

void UseTestMidiDevice() {
    BackendChoice& choice = Choice();
    std::lock_guard guard(choice.lock);
    choice.chosen = true;
    // Lifts an earlier UseNoMidiSystem.
    choice.noneForced = false;
    choice.backend = &TestMidiBackend();
    // Destroys the back end owned so far. Devices keep a plain pointer to theirs, so none may
    // still be open on it.
    choice.owned.reset();
}

bool MidiSystemReachable() {
    BackendChoice& choice = Choice();
    std::lock_guard guard(choice.lock);
    // Only a failed search is repeated. A working back end is kept, and so is the choice of none
    // made by UseNoMidiSystem.
    if (choice.chosen && !choice.backend && !choice.noneForced)
        choice.chosen = false;  // a sequencer or JACK server started since may be there now
    ChooseBackendLocked(choice);
    return choice.backend != nullptr;
}

void UseNoMidiSystem(const std::string& reason) {
    BackendChoice& choice = Choice();
    std::lock_guard guard(choice.lock);
    choice.chosen = true;
    choice.noneForced = true;
    choice.backend = nullptr;
    choice.owned.reset();
    choice.lastError = reason;
    // The reason is stored twice: the last error may be replaced by a later failure, while this
    // one stays as the explanation that opens report.
    choice.unreachable = reason;
}

std::string MidiLastErrorText() {
    BackendChoice& choice = Choice();
    std::lock_guard guard(choice.lock);
    return choice.lastError;
}

void SetMidiLastErrorText(const std::string& text) {
    BackendChoice& choice = Choice();
    std::lock_guard guard(choice.lock);
    choice.lastError = text;
}

// ---------------------------------------------------------------------------------------------
// Input.

unsigned midiInGetNumDevs() {
    MidiBackend* backend = Backend();
    return backend ? static_cast<unsigned>(backend->InputPorts().size()) : 0;
}

MMRESULT midiInGetDevCaps(unsigned deviceId, MIDIINCAPS* caps, unsigned capsSize) {
    // A larger size is accepted, but only the known structure is written.
    if (!caps || capsSize < sizeof(MIDIINCAPS))
        return MMSYSERR_INVALPARAM;
    MidiBackend* backend = Backend();
    if (!backend)
        return MMSYSERR_NODRIVER;
    // The list is fetched once and used for both the check and the name, so the index stays valid
    // if ports change meanwhile.
    std::vector<std::string> ports = backend->InputPorts();
    if (deviceId >= ports.size())
        return MMSYSERR_BADDEVICEID;
    *caps = MIDIINCAPS{};
    caps->vDriverVersion = 0x0100;
    CopyName(caps->szPname, ports[deviceId]);
    return MMSYSERR_NOERROR;
}

MMRESULT midiInOpen(HMIDIIN* handle, unsigned deviceId, MidiCallback callback,
                    std::uintptr_t instance, std::uint32_t flags) {
    MMRESULT result = MMSYSERR_NOERROR;
    if (!CheckOpenArguments(handle, callback, flags, result))
        return result;
    MidiBackend* backend = Backend();
    if (!CheckDeviceNumber(backend, true, deviceId, result))
        return result;
    auto device = std::make_shared<InputDevice>();
    device->deviceNumber = deviceId;
    device->callback = callback;
    device->instance = instance;
    device->backend = backend;
    std::string error;
    // The port gets a plain pointer to the device as its sink, so the port must be gone before the
    // device is; midiInClose sees to that. Bytes that arrive already now are dropped, because the
    // device is not started.
    device->port = backend->OpenInput(deviceId, device.get(), error);
    if (!device->port) {
        ReportError("MIDI input device " + std::to_string(deviceId) + ": " + error);
        return MMSYSERR_ERROR;
    }
    Register(Handles().inputs, device);
    *handle = device->handle;
    backend->Opened(true, deviceId);
    // The handle is stored by now, so the callback can use it. The lambda shares ownership of the
    // device in case the notice is given later.
    Notify(*backend, MidiNotice::InputOpen, [device] { device->Call(MIM_OPEN, 0, 0); });
    return MMSYSERR_NOERROR;
}

MMRESULT midiInPrepareHeader(HMIDIIN handle, MIDIHDR* header, unsigned headerSize) {
    if (!FindInput(handle))
        return MMSYSERR_INVALHANDLE;
    if (!header || headerSize != MidiHeaderSize || !header->lpData || header->dwBufferLength == 0)
        return MMSYSERR_INVALPARAM;
    header->dwFlags |= MHDR_PREPARED;
    return MMSYSERR_NOERROR;
}

MMRESULT midiInUnprepareHeader(HMIDIIN handle, MIDIHDR* header, unsigned headerSize) {
    auto device = FindInput(handle);
    if (!device)
        return MMSYSERR_INVALHANDLE;
    if (!header || headerSize != MidiHeaderSize)
        return MMSYSERR_INVALPARAM;
    // Waits for a delivery on another thread to finish, but not for one on this thread, so the
    // callback may unprepare the buffer it was just given.
    std::lock_guard guard(device->lock);
    if (device->Queued(header))
        return MIDIERR_STILLPLAYING;
    header->dwFlags &= ~MHDR_PREPARED;
    return MMSYSERR_NOERROR;
}

MMRESULT midiInAddBuffer(HMIDIIN handle, MIDIHDR* header, unsigned headerSize) {
    auto device = FindInput(handle);
    if (!device)
        return MMSYSERR_INVALHANDLE;
    if (!header || headerSize != MidiHeaderSize)
        return MMSYSERR_INVALPARAM;
    if (!(header->dwFlags & MHDR_PREPARED))
        return MIDIERR_UNPREPARED;
    std::lock_guard guard(device->lock);
    // A header already in the queue is refused, which is what Enqueue relies on.
    if (device->Queued(header))
        return MIDIERR_STILLPLAYING;
    // StoreSysExByte writes at this position, so a reused buffer has to start at 0 again.
    header->dwBytesRecorded = 0;
    header->dwFlags = (header->dwFlags & ~MHDR_DONE) | MHDR_INQUEUE;
    device->Enqueue(header);
    return MMSYSERR_NOERROR;
}

MMRESULT midiInStart(HMIDIIN handle) {
    auto device = FindInput(handle);
    if (!device)
        return MMSYSERR_INVALHANDLE;
    std::lock_guard guard(device->lock);
    // Starting a started device changes nothing, so its times and a half-received message are
    // kept.
    if (!device->started) {
        device->started = true;
        device->startTick = GetTickCount();
        device->ResetParser();
    }
    return MMSYSERR_NOERROR;
}

MMRESULT midiInStop(HMIDIIN handle) {
    auto device = FindInput(handle);
    if (!device)
        return MMSYSERR_INVALHANDLE;
    std::lock_guard guard(device->lock);
    device->started = false;
    device->ResetParser();
    // Only a partly filled buffer goes back, with the bytes it has so far. Empty ones stay queued
    // for the next start, unlike in midiInReset.
    if (device->queueHead && device->queueHead->dwBytesRecorded > 0)
        device->HandBack(device->Dequeue());
    return MMSYSERR_NOERROR;
}

MMRESULT midiInReset(HMIDIIN handle) {
    auto device = FindInput(handle);
    if (!device)
        return MMSYSERR_INVALHANDLE;
    std::lock_guard guard(device->lock);
    device->started = false;
    device->ResetParser();
    // Detach the whole queue first: the callback may put a buffer straight back.
    MIDIHDR* header = device->queueHead;
    // Buffers that the callback adds from here on form a new queue and are not handed back by this
    // reset.
    device->queueHead = device->queueTail = nullptr;
    while (header) {
        // Read before the hand-back, because the callback may queue or free the header, and its
        // link is then no longer this list's.
        MIDIHDR* next = header->lpNext;
        header->lpNext = nullptr;
        device->HandBack(header);
        header = next;
    }
    return MMSYSERR_NOERROR;
}

MMRESULT midiInClose(HMIDIIN handle) {
    auto device = FindInput(handle);
    if (!device)
        return MMSYSERR_INVALHANDLE;
    {
        std::lock_guard guard(device->lock);
        // The program must get its buffers back first, through midiInReset; a refused close leaves
        // the device as it was.
        if (device->queueHead)
            return MIDIERR_STILLPLAYING;
        device->started = false;
        device->closing.store(true);
    }
    // Waited for without the device's lock, since a delivery in progress may itself be waiting for
    // that lock.
    while (device->inFlight.load() != 0)
        std::this_thread::yield();
    // Deliveries have ended, so the port can go while the device it points to still exists.
    device->port.reset();
    {
        HandleTable& table = Handles();
        std::lock_guard guard(table.lock);
        table.inputs.erase(handle);
    }
    device->backend->Closed(true, device->deviceNumber);
    // The handle is already forgotten here, so calls made with it from the callback return
    // MMSYSERR_INVALHANDLE.
    Notify(*device->backend, MidiNotice::InputClose, [device] { device->Call(MIM_CLOSE, 0, 0); });
    return MMSYSERR_NOERROR;
}

// ---------------------------------------------------------------------------------------------
// Output.

unsigned midiOutGetNumDevs() {
    MidiBackend* backend = Backend();
    return backend ? static_cast<unsigned>(backend->OutputPorts().size()) : 0;
}

MMRESULT midiOutGetDevCaps(unsigned deviceId, MIDIOUTCAPS* caps, unsigned capsSize) {
    if (!caps || capsSize < sizeof(MIDIOUTCAPS))
        return MMSYSERR_INVALPARAM;
    MidiBackend* backend = Backend();
    if (!backend)
        return MMSYSERR_NODRIVER;
    std::vector<MidiOutputPortInfo> ports = backend->OutputPorts();
    if (deviceId >= ports.size())
        return MMSYSERR_BADDEVICEID;
    *caps = MIDIOUTCAPS{};
    caps->vDriverVersion = 0x0100;
    CopyName(caps->szPname, ports[deviceId].name);
    caps->wTechnology = ports[deviceId].technology;
    caps->wChannelMask = 0xFFFF;
    return MMSYSERR_NOERROR;
}

MMRESULT midiOutOpen(HMIDIOUT* handle, unsigned deviceId, MidiCallback callback,
                     std::uintptr_t instance, std::uint32_t flags) {
    MMRESULT result = MMSYSERR_NOERROR;
    if (!CheckOpenArguments(handle, callback, flags, result))
        return result;
    MidiBackend* backend = Backend();
    if (!CheckDeviceNumber(backend, false, deviceId, result))
        return result;
    auto device = std::make_shared<OutputDevice>();
    device->deviceNumber = deviceId;
    device->callback = callback;
    device->instance = instance;
    device->backend = backend;
    std::string error;
    device->port = backend->OpenOutput(deviceId, error);
    if (!device->port) {
        ReportError("MIDI output device " + std::to_string(deviceId) + ": " + error);
        return MMSYSERR_ERROR;
    }
    Register(Handles().outputs, device);
    *handle = device->handle;
    backend->Opened(false, deviceId);
    Notify(*backend, MidiNotice::OutputOpen, [device] { device->Call(MOM_OPEN, 0); });
    return MMSYSERR_NOERROR;
}

MMRESULT midiOutPrepareHeader(HMIDIOUT handle, MIDIHDR* header, unsigned headerSize) {
    if (!FindOutput(handle))
        return MMSYSERR_INVALHANDLE;
    if (!header || headerSize != MidiHeaderSize || !header->lpData)
        return MMSYSERR_INVALPARAM;
    header->dwFlags |= MHDR_PREPARED;
    return MMSYSERR_NOERROR;
}

MMRESULT midiOutUnprepareHeader(HMIDIOUT handle, MIDIHDR* header, unsigned headerSize) {
    auto device = FindOutput(handle);
    if (!device)
        return MMSYSERR_INVALHANDLE;
    if (!header || headerSize != MidiHeaderSize)
        return MMSYSERR_INVALPARAM;
    // Pending until Complete takes the message off the list, which happens just before the done
    // notice, so the callback may unprepare the header.
    if (device->Pending(header))
        return MIDIERR_STILLPLAYING;
    header->dwFlags &= ~MHDR_PREPARED;
    return MMSYSERR_NOERROR;
}

MMRESULT midiOutLongMsg(HMIDIOUT handle, MIDIHDR* header, unsigned headerSize) {
    auto device = FindOutput(handle);
    if (!device)
        return MMSYSERR_INVALHANDLE;
    // The length is limited to 65535 bytes, which is about 21 seconds on the cable.
    if (!header || headerSize != MidiHeaderSize || !header->lpData || header->dwBufferLength == 0 ||
        header->dwBufferLength > 0xFFFF)
        return MMSYSERR_INVALPARAM;
    if (!(header->dwFlags & MHDR_PREPARED))
        return MIDIERR_UNPREPARED;
    bool cableTiming = device->backend->CableTiming();
    DoneScheduler::Clock::time_point due{};
    std::uint64_t number = 0;
    {
        // Held across the send, so that messages of several threads go out in the order of their
        // numbers and of the pending list.
        std::lock_guard guard(device->lock);
        if (device->PendingLocked(header))
            return MIDIERR_STILLPLAYING;
        auto now = DoneScheduler::Clock::now();
        // 31 250 baud, 10 bits a byte: 320 us per byte, behind what is still on the cable.
        due = std::max(now, device->cableFree) +
              std::chrono::microseconds(320) * header->dwBufferLength;
        header->dwFlags = (header->dwFlags & ~MHDR_DONE) | MHDR_INQUEUE;
        if (!device->port->Send(header->lpData, header->dwBufferLength)) {
            // A failed send leaves no trace on the cable time or the pending list, and no done
            // notice follows.
            header->dwFlags &= ~MHDR_INQUEUE;
            return MMSYSERR_ERROR;
        }
        number = ++device->lastNumber;
        device->pending.push_back({header, number});
        device->cableFree = due;
    }
    // Done outside the lock, because without cable timing Complete may run right here and takes
    // it.
    if (cableTiming)
        DoneScheduler::Instance().Schedule(due, device, number);
    else
        Notify(*device->backend, MidiNotice::Done, [device, number] { device->Complete(number); });
    return MMSYSERR_NOERROR;
}

MMRESULT midiOutReset(HMIDIOUT handle) {
    auto device = FindOutput(handle);
    if (!device)
        return MMSYSERR_INVALHANDLE;
    std::vector<std::uint64_t> withdrawn;
    {
        std::lock_guard guard(device->lock);
        // Only the numbers are copied; Complete then takes each message off the list itself, as it
        // needs the lock and calls the program. One that is finished in between is skipped there.
        for (const auto& message : device->pending)
            withdrawn.push_back(message.number);
        // The next message is timed from now, not behind those withdrawn. Their entries in the
        // scheduler stay and find nothing left to complete.
        device->cableFree = DoneScheduler::Clock::now();
    }
    for (std::uint64_t number : withdrawn)
        Notify(*device->backend, MidiNotice::DoneOnReset,
               [device, number] { device->Complete(number); });
    return MMSYSERR_NOERROR;
}

MMRESULT midiOutClose(HMIDIOUT handle) {
    auto device = FindOutput(handle);
    if (!device)
        return MMSYSERR_INVALHANDLE;
    {
        std::lock_guard guard(device->lock);
        // Messages still waiting for their done notice block the close; midiOutReset completes
        // them.
        if (!device->pending.empty())
            return MIDIERR_STILLPLAYING;
    }
    device->port.reset();
    {
        HandleTable& table = Handles();
        std::lock_guard guard(table.lock);
        table.outputs.erase(handle);
    }
    device->backend->Closed(false, device->deviceNumber);
    // The lambda may hold the last reference to the device, which is no longer in the table.
    Notify(*device->backend, MidiNotice::OutputClose, [device] { device->Call(MOM_CLOSE, 0); });
    return MMSYSERR_NOERROR;
}
