#include "midi_in.h"

#include "platform/memory.h"
#include "platform/ticks.h"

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

OMidiIn::OMidiIn(std::int16_t deviceId)
    : deviceId(deviceId), handle(0), notifyWindow(0), midiBuffer(nullptr), header(nullptr),
      inputData(nullptr), opening(false) {
    ringMemory = AllocateBlock<MidiBuffer>();
    midiBuffer = ringMemory.get();
    if (midiBuffer)
        miSetBuffer(midiBuffer);  // the library fills this ring; its counters are now zero
}

OMidiIn::~OMidiIn() {
    Close();
    if (midiBuffer)
        miSetBuffer(nullptr);  // before freeing: the callback must not write into freed memory
    midiBuffer = nullptr;
    ringMemory.reset();
}

bool OMidiIn::Open() {
    std::uint32_t start = GetTickCount();
    // Open already. When the open notice came only after an earlier Open() had given up, the
    // device has no buffer yet: it gets one now, or it could never deliver a byte.
    bool late = opening && miIsOpen();
    if (miIsOpen() && !late)
        return Succeed();
    if (!late && deviceId == NoDevice)
        return Fail("no device chosen");
    if (!late && !midiBuffer)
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
            midiInOpen(&handle, static_cast<unsigned>(static_cast<std::uint16_t>(deviceId)),
                       MIHANDLER, std::uintptr_t{notifyWindow}, CALLBACK_FUNCTION);
        if (result != MMSYSERR_NOERROR && !miIsOpen())
            return Fail(RefusalReason(result));
        opening = true;
        while (!miIsOpen()) {
            if (Elapsed(start) > OpenCloseTimeout)
                return Fail(NoAnswer);  // nothing kept, no buffer queued
            PauseWhilePolling();
        }
    }
    opening = false;
    dataMemory = std::move(data);
    inputData = dataMemory.get();
    headerMemory = std::move(newHeader);
    header = headerMemory.get();
    *header = MIDIHDR{};
    header->lpData = inputData;
    header->dwBufferLength = InputBufferSize;
    header->dwBytesRecorded = 0;
    header->dwUser = 0;
    header->dwFlags = 0;
    midiInPrepareHeader(handle, header, MidiHeaderSize);
    midiInAddBuffer(handle, header, MidiHeaderSize);
    midiInStart(handle);
    return Succeed();
}

bool OMidiIn::Fail(std::string reason) {
    lastFailure = std::move(reason);
    return false;
}

bool OMidiIn::Succeed() {
    lastFailure.clear();
    return true;
}

bool OMidiIn::Close() {
    std::uint32_t start = GetTickCount();
    if (!miIsOpen())
        return true;
    opening = false;
    miRequestClose();  // deliveries are still copied, but the buffer is no longer put back
    midiInStop(handle);
    midiInReset(handle);  // the queued buffer comes back with what it recorded
    if (header)
        midiInUnprepareHeader(handle, header, MidiHeaderSize);
    midiInClose(handle);
    while (miIsOpen()) {
        if (Elapsed(start) > OpenCloseTimeout)
            return false;  // the device may still hold the buffer: keep it
        PauseWhilePolling();
    }
    header = nullptr;
    headerMemory.reset();
    inputData = nullptr;
    dataMemory.reset();
    return true;
}

bool OMidiIn::ChangeDevice(std::int16_t newId) {
    if (!miIsOpen()) {
        deviceId = newId;
        return true;
    }
    if (newId == deviceId)
        return true;
    if (!Close())
        return false;
    deviceId = newId;
    return Open();
}

void OMidiIn::ClearBuffer() {
    if (!midiBuffer)
        return;
    midiBuffer->readIndex.store(0, std::memory_order_relaxed);
    midiBuffer->writeIndex.store(0, std::memory_order_relaxed);
    midiBuffer->count.store(0);
}

bool OMidiIn::TryReadByte(std::uint8_t& byte) {
    if (!midiBuffer || midiBuffer->count.load() == 0)
        return false;
    std::uint16_t position = midiBuffer->readIndex.load(std::memory_order_relaxed);
    std::uint16_t next = static_cast<std::uint16_t>(position + 1);
    byte = midiBuffer->ring[position];  // copied out before the slot is given back
    midiBuffer->readIndex.store(next == MidiBuffer::Size ? 0 : next, std::memory_order_relaxed);
    midiBuffer->count.fetch_sub(1);
    return true;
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
