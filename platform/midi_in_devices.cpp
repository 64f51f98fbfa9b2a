// Input devices: the buffer queue that system-exclusive bytes fill, short messages as MIM_DATA,
// and the midiIn functions.

#include <algorithm>
#include <atomic>
#include <thread>

#include "platform/midi_device_steps.h"
#include "platform/midi_stream_parser.h"
#include "platform/os/spsc_ring.h"
#include "platform/os/ticks.h"
#include "platform/os/window_messages.h"

namespace {

class InputDevice;

// The device whose delivery runs on this thread now, if any: the callback may put a buffer
// back (midiInAddBuffer) from inside the delivery, and that must find the device without the
// handle table's lock.
thread_local InputDevice* delivering = nullptr;

// Deliveries and the program's calls meet at one flag: whoever sets it owns the device's
// buffer queue, parser and state. The program's calls wait for it (a delivery holds it for
// one piece of input); a delivery never waits: when the flag is taken, it keeps its bytes in
// a lock-free ring and the next delivery, or the program's stop, reset or close, takes them
// first.
class InputDevice final : public MidiDevice,
                          public MidiInputSink,
                          private MidiStreamParser::Receiver {
public:
    static constexpr Direction Kind = Direction::Input;
    static constexpr std::size_t DeferredBytes = 16 * 1024;  // input kept while the flag is taken
    static constexpr std::size_t DeferredPiece = 256;        // in pieces of at most this
    static constexpr std::size_t MinLongestMessage = 8192;   // bytes, F0 to F7 (a bank: 4104)

    InputDevice() : MidiDevice(Kind), deferred_(DeferredBytes) {}

    bool OpenPort(std::string& error) override {
        StartMessageCarrier();  // remote-control keys are posted through it
        port_ = backend->OpenInput(deviceNumber, this, error);
        return port_ != nullptr;
    }
    void ClosePort() override { port_.reset(); }
    bool PortGone() const override { return port_ && port_->Gone(); }
    bool Holds(const MIDIHDR* header) override {
        Owner owner(*this);
        return Queued(header);
    }

    MMRESULT AddBuffer(MIDIHDR* header) {
        Owner owner(*this);
        return AddBufferOwned(header);
    }

    // From the callback, inside a delivery of this device: the flag is ours already.
    MMRESULT AddBufferOwned(MIDIHDR* header) {
        if (Queued(header))
            return MIDIERR_STILLPLAYING;
        header->dwBytesRecorded = 0;
        header->dwFlags = (header->dwFlags & ~MHDR_DONE) | MHDR_INQUEUE;
        Enqueue(header);
        return MMSYSERR_NOERROR;
    }

    void Start() {
        Owner owner(*this);
        if (!started_) {
            started_ = true;
            startTick_ = GetTickCount();
            parser_.Reset();
        }
    }

    // Stops input; with `all`, every queued buffer is handed back, else only a partly filled
    // one at the head.
    void Stop(bool all) {
        Owner owner(*this);
        TakeDeferred();
        started_ = false;
        parser_.Reset();
        cutting_ = false;
        if (!all) {
            if (queueHead_ && queueHead_->dwBytesRecorded > 0)
                HandBack(Dequeue());
            PublishRecorded();
            return;
        }
        // Detach the whole queue first: the callback may put a buffer straight back.
        MIDIHDR* header = queueHead_;
        queueHead_ = queueTail_ = nullptr;
        while (header) {
            MIDIHDR* next = header->lpNext;
            header->lpNext = nullptr;
            HandBack(header);
            header = next;
        }
        PublishRecorded();
    }

    // What the buffer at the head holds so far (midiInGetBytesRecorded): read without the flag,
    // so that asking never makes a delivery keep its bytes for later.
    std::uint32_t HeadRecorded() const { return headRecorded_.load(std::memory_order_relaxed); }

    // Ends input for good, unless buffers are still queued; waits for a delivery on the back
    // end's thread to finish, and for the messages its callbacks posted to be handed on.
    MMRESULT Shut() {
        {
            Owner owner(*this);
            if (queueHead_)
                return MIDIERR_STILLPLAYING;
            started_ = false;
            closing_.store(true);
        }
        while (inFlight_.load() != 0)
            std::this_thread::yield();
        FlushMidiThreadMessages();
        return MMSYSERR_NOERROR;
    }

    // On the back end's thread: no lock, no allocation. A call with no bytes only takes what
    // was kept while the flag was taken (the JACK back end makes one every cycle).
    void Arrive(const std::uint8_t* bytes, std::size_t count) override {
        if (count == 0 && deferred_.Empty())
            return;
        inFlight_.fetch_add(1);
        if (!closing_.load()) {
            MidiThreadScope midiThread;
            if (owned_.exchange(true, std::memory_order_acquire)) {
                for (std::size_t at = 0; at < count; at += DeferredPiece)  // dropped when full
                    deferred_.Push(bytes + at, std::min(DeferredPiece, count - at));
            } else {
                InputDevice* outer = delivering;
                delivering = this;
                TakeDeferred();
                Parse(bytes, count);
                delivering = outer;
                owned_.store(false, std::memory_order_release);
            }
        }
        inFlight_.fetch_sub(1);
    }

private:
    // Holds the flag for one of the program's calls; inside a delivery of this device on the
    // same thread (a callback calling back) it is held already.
    class Owner {
    public:
        explicit Owner(InputDevice& device)
            : device_(device), outer_(delivering), reentered_(delivering == &device) {
            if (reentered_)
                return;
            while (device_.owned_.exchange(true, std::memory_order_acquire))
                std::this_thread::yield();
            delivering = &device_;
        }
        ~Owner() {
            if (reentered_)
                return;
            delivering = outer_;
            device_.owned_.store(false, std::memory_order_release);
        }
        Owner(const Owner&) = delete;
        Owner& operator=(const Owner&) = delete;

    private:
        InputDevice& device_;
        InputDevice* outer_;  // the device delivering on this thread before
        bool reentered_;
    };

    void Parse(const std::uint8_t* bytes, std::size_t count) {
        if (!started_)
            return;
        for (std::size_t i = 0; i < count; ++i)
            parser_.Parse(bytes[i], *this);
        PublishRecorded();
    }

    // Once a piece of input is stored (and on stop): the count midiInGetBytesRecorded gives.
    void PublishRecorded() {
        headRecorded_.store(queueHead_ ? queueHead_->dwBytesRecorded : 0,
                            std::memory_order_relaxed);
    }

    // Input kept while the flag was taken, in arrival order; the flag is ours.
    void TakeDeferred() {
        std::uint8_t piece[DeferredPiece];
        while (std::size_t length = deferred_.PeekLength()) {
            if (length > sizeof piece) {
                deferred_.Drop();
                continue;
            }
            deferred_.Pop(piece);
            Parse(piece, length);
        }
    }

    void Enqueue(MIDIHDR* header) {
        header->lpNext = nullptr;
        if (queueTail_)
            queueTail_->lpNext = header;
        else
            queueHead_ = header;
        queueTail_ = header;
    }

    MIDIHDR* Dequeue() {
        MIDIHDR* header = queueHead_;
        if (header) {
            queueHead_ = header->lpNext;
            if (!queueHead_)
                queueTail_ = nullptr;
            header->lpNext = nullptr;
        }
        return header;
    }

    bool Queued(const MIDIHDR* header) const {
        for (const MIDIHDR* h = queueHead_; h; h = h->lpNext)
            if (h == header)
                return true;
        return false;
    }

    void HandBack(MIDIHDR* header) {
        header->dwFlags = (header->dwFlags & ~MHDR_INQUEUE) | MHDR_DONE;
        Call(MIM_LONGDATA, reinterpret_cast<std::uintptr_t>(header), GetTickCount() - startTick_);
    }

    void ShortMessage(std::uint8_t status, std::uint8_t first, std::uint8_t second) override {
        std::uintptr_t packed =
            status | (std::uintptr_t{first} << 8) | (std::uintptr_t{second} << 16);
        Call(MIM_DATA, packed, GetTickCount() - startTick_);
    }

    void SysExByte(std::uint8_t byte) override {
        if (byte == 0xF0) {
            messageLength_ = 0;
            cutting_ = false;
        }
        if (cutting_) {  // the rest of a message that was too long, up to its end
            cutting_ = byte != 0xF7;
            return;
        }
        if (++messageLength_ > LongestMessage()) {
            if (queueHead_)
                queueHead_->dwBytesRecorded = 0;
            cutting_ = true;
            return;
        }
        MIDIHDR* header = queueHead_;
        if (!header)
            return;  // no buffer queued: the byte is dropped
        header->lpData[header->dwBytesRecorded++] = byte;
        if (header->dwBytesRecorded >= header->dwBufferLength || byte == 0xF7)
            HandBack(Dequeue());
    }

    // The buffer at the head holds nothing but the unfinished message, since every buffer is
    // handed back at an end byte.
    void SysExCut() override {
        if (queueHead_)
            queueHead_->dwBytesRecorded = 0;
        cutting_ = false;
    }

    // The longest system-exclusive message taken in: the largest buffer queued, but at least
    // MinLongestMessage, since a bank dump comes through a smaller buffer in pieces.
    std::size_t LongestMessage() const {
        std::size_t longest = MinLongestMessage;
        for (const MIDIHDR* h = queueHead_; h; h = h->lpNext)
            longest = std::max<std::size_t>(longest, h->dwBufferLength);
        return longest;
    }

    std::unique_ptr<MidiBackendInput> port_;

    // Everything below `owned_` belongs to whoever holds it (see above).
    std::atomic<bool> owned_{false};
    MIDIHDR* queueHead_ = nullptr;  // queued buffers, linked through lpNext
    MIDIHDR* queueTail_ = nullptr;
    bool started_ = false;
    std::uint32_t startTick_ = 0;  // tick of midiInStart; notices carry the time since
    MidiStreamParser parser_;
    std::size_t messageLength_ = 0;  // bytes of the system-exclusive message so far
    bool cutting_ = false;           // dropping the rest of a message that was too long
    SpscMessageRing deferred_;       // input that came while the flag was taken

    // Deliveries on the back end's thread in progress, and whether the device is closing;
    // Shut() waits for the former after setting the latter.
    std::atomic<int> inFlight_{0};
    std::atomic<bool> closing_{false};

    // The head buffer's dwBytesRecorded after the last piece of input, for any thread.
    std::atomic<std::uint32_t> headRecorded_{0};
};

std::shared_ptr<InputDevice> FindInput(HMIDIIN handle) {
    return Find<InputDevice>(handle);
}

}  // namespace

unsigned midiInGetNumDevs() {
    return PortCount(InputDevice::Kind);
}

MMRESULT midiInGetDevCaps(unsigned deviceId, MIDIINCAPS* caps, unsigned capsSize) {
    if (!caps || capsSize < sizeof(MIDIINCAPS))
        return MMSYSERR_INVALPARAM;
    MidiOutputPortInfo port;
    if (MMRESULT result = DescribePort(InputDevice::Kind, deviceId, port))
        return result;
    *caps = MIDIINCAPS{};
    caps->vDriverVersion = 0x0100;
    CopyPortName(caps->szPname, port.name);
    return MMSYSERR_NOERROR;
}

MMRESULT midiInOpen(HMIDIIN* handle, unsigned deviceId, MidiCallback callback,
                    std::uintptr_t instance, std::uint32_t flags) {
    return OpenDevice(std::make_shared<InputDevice>(), handle, deviceId, callback, instance, flags);
}

MMRESULT midiInPrepareHeader(HMIDIIN handle, MIDIHDR* header, unsigned headerSize) {
    return PrepareHeader(InputDevice::Kind, handle, header, headerSize);
}

MMRESULT midiInUnprepareHeader(HMIDIIN handle, MIDIHDR* header, unsigned headerSize) {
    return UnprepareHeader(InputDevice::Kind, handle, header, headerSize);
}

MMRESULT midiInAddBuffer(HMIDIIN handle, MIDIHDR* header, unsigned headerSize) {
    if (delivering && delivering->handle == handle) {  // the callback, putting a buffer back
        if (!header || headerSize != MidiHeaderSize)
            return MMSYSERR_INVALPARAM;
        if (!(header->dwFlags & MHDR_PREPARED))
            return MIDIERR_UNPREPARED;
        return delivering->AddBufferOwned(header);
    }
    auto device = FindInput(handle);
    if (!device)
        return MMSYSERR_INVALHANDLE;
    if (!header || headerSize != MidiHeaderSize)
        return MMSYSERR_INVALPARAM;
    if (!(header->dwFlags & MHDR_PREPARED))
        return MIDIERR_UNPREPARED;
    return device->AddBuffer(header);
}

MMRESULT midiInStart(HMIDIIN handle) {
    auto device = FindInput(handle);
    if (!device)
        return MMSYSERR_INVALHANDLE;
    device->Start();
    return MMSYSERR_NOERROR;
}

MMRESULT midiInStop(HMIDIIN handle) {
    auto device = FindInput(handle);
    if (!device)
        return MMSYSERR_INVALHANDLE;
    device->Stop(false);
    return MMSYSERR_NOERROR;
}

MMRESULT midiInReset(HMIDIIN handle) {
    auto device = FindInput(handle);
    if (!device)
        return MMSYSERR_INVALHANDLE;
    device->Stop(true);
    return MMSYSERR_NOERROR;
}

MMRESULT midiInGetBytesRecorded(HMIDIIN handle, std::uint32_t* bytes) {
    if (!bytes)
        return MMSYSERR_INVALPARAM;
    auto device = FindInput(handle);
    if (!device)
        return MMSYSERR_INVALHANDLE;
    *bytes = device->HeadRecorded();
    return MMSYSERR_NOERROR;
}

MMRESULT midiInClose(HMIDIIN handle) {
    auto device = FindInput(handle);
    if (!device)
        return MMSYSERR_INVALHANDLE;
    if (MMRESULT result = device->Shut())
        return result;
    FinishClose(device);
    return MMSYSERR_NOERROR;
}
