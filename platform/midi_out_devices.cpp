// Output devices: messages handed to the back end at once, their done notices when they would
// have left a MIDI cable, and the midiOut functions.

#include <algorithm>
#include <chrono>
#include <mutex>
#include <vector>

#include "platform/midi_device_steps.h"
#include "platform/midi_done_scheduler.h"

namespace {

class OutputDevice final : public MidiDevice, public std::enable_shared_from_this<OutputDevice> {
public:
    static constexpr Direction Kind = Direction::Output;

    OutputDevice() : MidiDevice(Kind) {}

    bool OpenPort(std::string& error) override {
        port_ = backend->OpenOutput(deviceNumber, error);
        return port_ != nullptr;
    }
    void ClosePort() override { port_.reset(); }
    bool PortGone() const override { return port_ && port_->Gone(); }
    bool Holds(const MIDIHDR* header) override {
        std::lock_guard guard(lock_);
        return PendingLocked(header);
    }

    // Hands the message to the back end and arranges its done notice.
    MMRESULT Send(MIDIHDR* header) {
        DoneScheduler::Clock::time_point due{};
        std::uint64_t number = 0;
        {
            std::lock_guard guard(lock_);
            if (PendingLocked(header))
                return MIDIERR_STILLPLAYING;
            if (port_->Gone()) {
                SetMidiLastErrorText("MIDI output device " + std::to_string(deviceNumber) +
                                     ": its port has gone");
                return MMSYSERR_ERROR;
            }
            auto now = DoneScheduler::Clock::now();
            // 31 250 baud, 10 bits a byte: 320 us per byte, behind what is still on the cable.
            due =
                std::max(now, cableFree_) + std::chrono::microseconds(320) * header->dwBufferLength;
            header->dwFlags = (header->dwFlags & ~MHDR_DONE) | MHDR_INQUEUE;
            if (!port_->Send(header->lpData, header->dwBufferLength)) {
                header->dwFlags &= ~MHDR_INQUEUE;
                return MMSYSERR_ERROR;
            }
            number = ++lastNumber_;
            pending_.push_back({header, number});
            cableFree_ = due;
        }
        auto done = [device = shared_from_this(), number] { device->Complete(number); };
        if (backend->CableTiming())
            DoneScheduler::Instance().Schedule(due, done);
        else
            Notify(*backend, MidiNotice::Done, done);
        return MMSYSERR_NOERROR;
    }

    // Withdraws every pending message: each gets its done notice now.
    void Reset() {
        std::vector<std::uint64_t> withdrawn;
        {
            std::lock_guard guard(lock_);
            for (const auto& message : pending_)
                withdrawn.push_back(message.number);
            cableFree_ = DoneScheduler::Clock::now();
        }
        for (std::uint64_t number : withdrawn)
            Notify(*backend, MidiNotice::DoneOnReset,
                   [device = shared_from_this(), number] { device->Complete(number); });
    }

    bool AnyPending() {
        std::lock_guard guard(lock_);
        return !pending_.empty();
    }

private:
    // A message handed over and not yet done. Messages are numbered, because a header
    // address may come back for a later message once the program has freed the first one.
    struct PendingMessage {
        MIDIHDR* header;
        std::uint64_t number;
    };

    bool PendingLocked(const MIDIHDR* header) const {
        for (const PendingMessage& message : pending_)
            if (message.header == header)
                return true;
        return false;
    }

    // The done notice, once per message: whoever takes it off the pending list gives it.
    void Complete(std::uint64_t number) {
        MIDIHDR* header = nullptr;
        {
            std::lock_guard guard(lock_);
            for (auto it = pending_.begin(); it != pending_.end(); ++it) {
                if (it->number == number) {
                    header = it->header;
                    pending_.erase(it);
                    break;
                }
            }
            if (!header)
                return;
            header->dwFlags = (header->dwFlags & ~MHDR_INQUEUE) | MHDR_DONE;
        }
        Call(MOM_DONE, reinterpret_cast<std::uintptr_t>(header), 0);
    }

    std::unique_ptr<MidiBackendOutput> port_;

    std::mutex lock_;                               // guards what follows
    std::vector<PendingMessage> pending_;           // in the order handed over
    std::uint64_t lastNumber_ = 0;                  // the number given last
    DoneScheduler::Clock::time_point cableFree_{};  // when the cable has sent all it was given
};

std::shared_ptr<OutputDevice> FindOutput(HMIDIOUT handle) {
    return Find<OutputDevice>(handle);
}

}  // namespace

unsigned midiOutGetNumDevs() {
    return PortCount(OutputDevice::Kind);
}

MMRESULT midiOutGetDevCaps(unsigned deviceId, MIDIOUTCAPS* caps, unsigned capsSize) {
    if (!caps || capsSize < sizeof(MIDIOUTCAPS))
        return MMSYSERR_INVALPARAM;
    MidiOutputPortInfo port;
    if (MMRESULT result = DescribePort(OutputDevice::Kind, deviceId, port))
        return result;
    *caps = MIDIOUTCAPS{};
    caps->vDriverVersion = 0x0100;
    CopyPortName(caps->szPname, port.name);
    caps->wTechnology = port.technology;
    caps->wChannelMask = 0xFFFF;
    return MMSYSERR_NOERROR;
}

MMRESULT midiOutOpen(HMIDIOUT* handle, unsigned deviceId, MidiCallback callback,
                     std::uintptr_t instance, std::uint32_t flags) {
    return OpenDevice(std::make_shared<OutputDevice>(), handle, deviceId, callback, instance,
                      flags);
}

MMRESULT midiOutPrepareHeader(HMIDIOUT handle, MIDIHDR* header, unsigned headerSize) {
    return PrepareHeader(OutputDevice::Kind, handle, header, headerSize);
}

MMRESULT midiOutUnprepareHeader(HMIDIOUT handle, MIDIHDR* header, unsigned headerSize) {
    return UnprepareHeader(OutputDevice::Kind, handle, header, headerSize);
}

MMRESULT midiOutLongMsg(HMIDIOUT handle, MIDIHDR* header, unsigned headerSize) {
    auto device = FindOutput(handle);
    if (!device)
        return MMSYSERR_INVALHANDLE;
    if (!header || headerSize != MidiHeaderSize || !header->lpData || header->dwBufferLength == 0 ||
        header->dwBufferLength > 0xFFFF)
        return MMSYSERR_INVALPARAM;
    if (!(header->dwFlags & MHDR_PREPARED))
        return MIDIERR_UNPREPARED;
    return device->Send(header);
}

MMRESULT midiOutReset(HMIDIOUT handle) {
    auto device = FindOutput(handle);
    if (!device)
        return MMSYSERR_INVALHANDLE;
    device->Reset();
    return MMSYSERR_NOERROR;
}

MMRESULT midiOutClose(HMIDIOUT handle) {
    auto device = FindOutput(handle);
    if (!device)
        return MMSYSERR_INVALHANDLE;
    if (device->AnyPending())
        return MIDIERR_STILLPLAYING;
    FinishClose(device);
    return MMSYSERR_NOERROR;
}
