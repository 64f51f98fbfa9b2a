// Input devices: the buffer queue that system-exclusive bytes fill, short messages as MIM_DATA,
// and the midiIn functions.

#include <atomic>
#include <mutex>
#include <thread>

#include "midi_device_steps.h"
#include "midi_stream_parser.h"
#include "ticks.h"

namespace {

class InputDevice final : public MidiDevice,
                          public MidiInputSink,
                          private MidiStreamParser::Receiver {
public:
    static constexpr Direction Kind = Direction::Input;

    InputDevice() : MidiDevice(Kind) {}

    bool OpenPort(std::string& error) override {
        port_ = backend->OpenInput(deviceNumber, this, error);
        return port_ != nullptr;
    }
    void ClosePort() override { port_.reset(); }
    bool PortGone() const override { return port_ && port_->Gone(); }
    bool Holds(const MIDIHDR* header) override {
        std::lock_guard guard(lock_);
        return Queued(header);
    }

    MMRESULT AddBuffer(MIDIHDR* header) {
        std::lock_guard guard(lock_);
        if (Queued(header))
            return MIDIERR_STILLPLAYING;
        header->dwBytesRecorded = 0;
        header->dwFlags = (header->dwFlags & ~MHDR_DONE) | MHDR_INQUEUE;
        Enqueue(header);
        return MMSYSERR_NOERROR;
    }

    void Start() {
        std::lock_guard guard(lock_);
        if (!started_) {
            started_ = true;
            startTick_ = GetTickCount();
            parser_.Reset();
        }
    }

    // Stops input; with `all`, every queued buffer is handed back, else only a partly filled
    // one at the head.
    void Stop(bool all) {
        std::lock_guard guard(lock_);
        started_ = false;
        parser_.Reset();
        if (!all) {
            if (queueHead_ && queueHead_->dwBytesRecorded > 0)
                HandBack(Dequeue());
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
    }

    // Ends input for good, unless buffers are still queued; waits for a delivery on the back
    // end's thread to finish.
    MMRESULT Shut() {
        {
            std::lock_guard guard(lock_);
            if (queueHead_)
                return MIDIERR_STILLPLAYING;
            started_ = false;
            closing_.store(true);
        }
        while (inFlight_.load() != 0)
            std::this_thread::yield();
        return MMSYSERR_NOERROR;
    }

    void Arrive(const std::uint8_t* bytes, std::size_t count) override {
        inFlight_.fetch_add(1);
        if (!closing_.load()) {
            std::lock_guard guard(lock_);
            if (started_)
                for (std::size_t i = 0; i < count; ++i)
                    parser_.Parse(bytes[i], *this);
        }
        inFlight_.fetch_sub(1);
    }

private:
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
    }

    std::unique_ptr<MidiBackendInput> port_;

    // Everything below `lock_` is guarded by it; it is held while the callback runs for a
    // delivery, so that one device hands the callback one thing at a time. Recursive, because
    // the callback puts buffers back with midiInAddBuffer from inside the delivery.
    std::recursive_mutex lock_;
    MIDIHDR* queueHead_ = nullptr;  // queued buffers, linked through lpNext
    MIDIHDR* queueTail_ = nullptr;
    bool started_ = false;
    std::uint32_t startTick_ = 0;  // tick of midiInStart; notices carry the time since
    MidiStreamParser parser_;

    // Deliveries on the back end's thread in progress, and whether the device is closing;
    // Shut() waits for the former after setting the latter.
    std::atomic<int> inFlight_{0};
    std::atomic<bool> closing_{false};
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

MMRESULT midiInClose(HMIDIIN handle) {
    auto device = FindInput(handle);
    if (!device)
        return MMSYSERR_INVALHANDLE;
    if (MMRESULT result = device->Shut())
        return result;
    FinishClose(device);
    return MMSYSERR_NOERROR;
}
