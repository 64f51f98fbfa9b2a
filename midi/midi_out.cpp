#include "midi_out.h"

#include <algorithm>

#include "mtmidi/mtmidi.h"
#include "platform/memory.h"
#include "platform/ticks.h"

namespace {

std::uint32_t Elapsed(std::uint32_t start) {
    return GetTickCount() - start;
}

// Polls the library's done counter until it differs from `sample`, for at most `limit` ms
// counted from `start`.
bool WaitForDone(std::uint32_t sample, std::uint32_t start, std::uint32_t limit) {
    while (moGetLastMsgID() == sample) {
        if (Elapsed(start) > limit)
            return false;
        PauseWhilePolling();
    }
    return true;
}

}  // namespace

OMidiOut::OMidiOut(std::int16_t deviceId)
    : deviceId(deviceId), handle(0), header(nullptr), sendBuffer(nullptr), fill(0),
      messageHeld(false), heldSample(0), opening(false) {}

OMidiOut::~OMidiOut() {
    Close();
}

bool OMidiOut::Open() {
    std::uint32_t start = GetTickCount();
    if (moIsOpen()) {
        // When the open notice came only after an earlier Open() had given up, the port has
        // no send buffer yet: it gets one now, or it could never send.
        if (opening && !sendBuffer) {
            sendMemory = AllocateBytes(SendBufferSize);
            sendBuffer = sendMemory.get();
            fill = 0;
            if (!sendBuffer)
                return false;  // still without a buffer: the next Open() tries again
        }
        opening = false;
        return true;
    }
    if (deviceId == NoDevice)
        return false;
    // The send buffer first: the device is opened only when the port can use it.
    auto buffer = AllocateBytes(SendBufferSize);
    if (!buffer)
        return false;
    opening = true;
    midiOutOpen(&handle, static_cast<unsigned>(static_cast<std::uint16_t>(deviceId)), MOHANDLER, 0,
                CALLBACK_FUNCTION);
    while (!moIsOpen()) {
        if (Elapsed(start) > OpenCloseTimeout)
            return false;
        PauseWhilePolling();
    }
    opening = false;
    sendMemory = std::move(buffer);
    sendBuffer = sendMemory.get();
    fill = 0;
    return true;
}

bool OMidiOut::Close() {
    std::uint32_t start = GetTickCount();
    if (!moIsOpen()) {
        if (messageHeld) {  // the device has gone, and with it its hold on the message
            header = nullptr;
            headerMemory.reset();
            longMemory.reset();
            messageHeld = false;
        }
        return true;
    }
    opening = false;
    if (messageHeld) {
        // The last message was withdrawn but not let go; try once more before closing.
        if (moGetLastMsgID() == heldSample) {
            midiOutReset(handle);
            if (!WaitForDone(heldSample, start, OpenCloseTimeout))
                return false;
        }
        midiOutUnprepareHeader(handle, header, MidiHeaderSize);
        header = nullptr;
        headerMemory.reset();
        longMemory.reset();
        messageHeld = false;
    }
    midiOutClose(handle);
    while (moIsOpen()) {
        if (Elapsed(start) > OpenCloseTimeout)
            return false;  // the send buffer stays allocated
        PauseWhilePolling();
    }
    sendBuffer = nullptr;
    sendMemory.reset();
    fill = 0;  // bytes of an unfinished message are lost
    return true;
}

bool OMidiOut::ChangeDevice(std::int16_t newId) {
    if (!moIsOpen()) {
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

void OMidiOut::PutByte(std::uint8_t byte) {
    if (!moIsOpen() || !sendBuffer || messageHeld)
        return;  // dropped
    sendBuffer[fill++] = byte;
    if (fill == SendBufferSize || byte == 0xF7)
        Flush();
}

void OMidiOut::Flush() {
    if (moIsOpen() && fill != 0 && sendBuffer && !messageHeld)
        HandOver(sendBuffer, fill);
    fill = 0;
}

bool OMidiOut::HandOver(std::uint8_t* data, std::uint32_t length) {
    std::uint32_t start = GetTickCount();
    headerMemory = AllocateBlock<MIDIHDR>();
    header = headerMemory.get();
    if (!header)
        return false;  // without a header the message is dropped: nothing reaches the device
    *header = MIDIHDR{};
    header->lpData = data;
    header->dwBufferLength = length;
    header->dwBytesRecorded = 0;
    header->dwUser = 0;
    header->dwFlags = 0;
    // Sampled before the hand-over, so that a completion during it is not missed.
    std::uint32_t sample = moGetLastMsgID();
    midiOutPrepareHeader(handle, header, MidiHeaderSize);
    bool refused = midiOutLongMsg(handle, header, MidiHeaderSize) != MMSYSERR_NOERROR;
    bool done = refused || WaitForDone(sample, start, DoneTimeout);
    if (!done) {
        // Withdraw it; header and buffer stay untouched until the device lets go.
        midiOutReset(handle);
        done = WaitForDone(sample, GetTickCount(), WithdrawTimeout);
    }
    if (done) {
        midiOutUnprepareHeader(handle, header, MidiHeaderSize);
        header = nullptr;
        headerMemory.reset();
    } else {
        messageHeld = true;
        heldSample = sample;
    }
    return done && !refused;
}

bool OMidiOut::SendLongMessage(const std::uint8_t* bytes, std::uint32_t count) {
    Flush();
    if (!moIsOpen() || !sendBuffer || messageHeld || count == 0 || count > 0xFFFF)
        return false;
    longMemory = AllocateBytes(count);
    if (!longMemory)
        return false;
    std::copy(bytes, bytes + count, longMemory.get());
    const bool done = HandOver(longMemory.get(), count);
    if (!messageHeld)
        longMemory.reset();  // else the device may still read it: kept until it lets go
    return done;
}

void OMidiOut::SendSysEx(const std::uint8_t* bytes) {
    std::uint8_t byte;
    do {
        byte = *bytes++;
        PutByte(byte);
    } while (byte != 0xF7);
}

void OMidiOut::SendSysExSequence(const std::uint8_t* bytes, std::uint16_t n) {
    for (std::uint16_t message = 0; message < n; ++message) {
        std::uint8_t byte;
        do {
            byte = *bytes++;
            PutByte(byte);
        } while (byte != 0xF7);
    }
}
