#include "midi/midi_in.h"

#include "platform/os/memory.h"
#include "platform/os/ticks.h"

namespace {

// Milliseconds since `start` on the wrapping tick counter.
std::uint32_t Elapsed(std::uint32_t start) {
    return GetTickCount() - start;
}

// The reason a device call gave, for LastFailure(): the platform's own text when it has one.
std::string RefusalReason(MMRESULT result) {
    std::string text = MidiLastErrorText();
    return text.empty() ? "the device refused to open (error " + std::to_string(result) + ")"
                        : text;
}

const char NoAnswer[] = "no answer from the device within 5000 ms";

}  // namespace

OMidiIn::OMidiIn(std::int16_t deviceId) : deviceId_(deviceId) {
    ring_ = AllocateBlock<MidiBuffer>();
    if (ring_)
        miSetBuffer(ring_.get());  // the library fills this ring; its counters are now zero
}

OMidiIn::~OMidiIn() {
    Close();
    if (ring_)
        miSetBuffer(nullptr);  // before freeing: the callback must not write into freed memory
    ring_.reset();
}

bool OMidiIn::Open() {
    std::uint32_t start = GetTickCount();
    // Open already. When the open notice came only after an earlier Open() had given up, the
    // device has no buffer yet: it gets one now, or it could never deliver a byte.
    bool late = state_ == State::AwaitingOpen && miIsOpen();
    if (miIsOpen() && !late)
        return Succeed();
    if (!late && state_ == State::Closing)
        ReleaseBlocks();  // the late close notice came: the device has let go of them
    if (!late && deviceId_ == NoDevice)
        return Fail("no device chosen");
    if (!late && !ring_)
        return Fail("no memory for the receive ring");
    // The buffer and its header first, so that nothing is handed to the device unless both
    // could be had.
    auto data = AllocateBytes(InputBufferSize);
    auto newHeader = data ? AllocateBlock<MIDIHDR>() : nullptr;
    if (!newHeader)  // a late-opened device stays without a buffer; the next Open() retries
        return Fail("no memory for the input buffer");
    if (!late) {
        // A device that refuses the open at once sends no notice: waiting for one is pointless.
        const MMRESULT result =
            midiInOpen(&handle_, static_cast<unsigned>(static_cast<std::uint16_t>(deviceId_)),
                       MIHANDLER, std::uintptr_t{notifyWindow_}, CALLBACK_FUNCTION);
        if (result != MMSYSERR_NOERROR && !miIsOpen())
            return Fail(RefusalReason(result));
        state_ = State::AwaitingOpen;
        while (!miIsOpen()) {
            if (Elapsed(start) > OpenCloseTimeout)
                return Fail(NoAnswer);  // nothing kept, no buffer queued
            PauseWhilePolling();
        }
    }
    state_ = State::Open;
    inputData_ = std::move(data);
    header_ = std::move(newHeader);
    *header_ = MIDIHDR{};
    header_->lpData = inputData_.get();
    header_->dwBufferLength = InputBufferSize;
    header_->dwBytesRecorded = 0;
    header_->dwUser = 0;
    header_->dwFlags = 0;
    midiInPrepareHeader(handle_, header_.get(), MidiHeaderSize);
    midiInAddBuffer(handle_, header_.get(), MidiHeaderSize);
    midiInStart(handle_);
    return Succeed();
}

bool OMidiIn::Fail(std::string reason) {
    lastFailure_ = std::move(reason);
    return false;
}

bool OMidiIn::Succeed() {
    lastFailure_.clear();
    return true;
}

bool OMidiIn::Close() {
    std::uint32_t start = GetTickCount();
    if (!miIsOpen()) {
        // Closed by now, so the device holds nothing of ours. A port still waiting for a late
        // open notice keeps waiting: that notice gives it its buffer.
        if (state_ != State::AwaitingOpen) {
            ReleaseBlocks();
            state_ = State::Closed;
        }
        return true;
    }
    state_ = State::Closing;
    miRequestClose();  // deliveries are still copied, but the buffer is no longer put back
    midiInStop(handle_);
    midiInReset(handle_);  // the queued buffer comes back with what it recorded
    if (header_)
        midiInUnprepareHeader(handle_, header_.get(), MidiHeaderSize);
    midiInClose(handle_);
    while (miIsOpen()) {
        if (Elapsed(start) > OpenCloseTimeout)
            return false;  // the device may still hold the buffer: keep it
        PauseWhilePolling();
    }
    ReleaseBlocks();
    state_ = State::Closed;
    return true;
}

void OMidiIn::ReleaseBlocks() {
    header_.reset();
    inputData_.reset();
}

bool OMidiIn::ChangeDevice(std::int16_t newId) {
    if (!miIsOpen()) {
        deviceId_ = newId;
        return true;
    }
    if (newId == deviceId_)
        return true;
    if (!Close())
        return false;
    deviceId_ = newId;
    return Open();
}

void OMidiIn::ClearBuffer() {
    if (!ring_)
        return;
    ring_->readIndex.store(0, std::memory_order_relaxed);
    ring_->writeIndex.store(0, std::memory_order_relaxed);
    ring_->count.store(0);
}

bool OMidiIn::TryReadByte(std::uint8_t& byte) {
    if (!ring_ || ring_->count.load() == 0)
        return false;
    std::uint16_t position = ring_->readIndex.load(std::memory_order_relaxed);
    std::uint16_t next = static_cast<std::uint16_t>(position + 1);
    byte = ring_->ring[position];  // copied out before the slot is given back
    ring_->readIndex.store(next == MidiBuffer::Size ? 0 : next, std::memory_order_relaxed);
    ring_->count.fetch_sub(1);
    return true;
}

std::uint32_t OMidiIn::BytesArriving() const {
    std::uint32_t bytes = 0;
    if (state_ != State::Open || midiInGetBytesRecorded(handle_, &bytes) != MMSYSERR_NOERROR)
        return 0;
    return bytes;
}

bool OMidiIn::ReadByte(std::uint8_t& byte) {
    std::uint32_t start = GetTickCount();
    for (;;) {
        if (TryReadByte(byte))
            return true;
        if (Elapsed(start) > ByteTimeout)
            return false;
        PauseWhilePolling();
    }
}
