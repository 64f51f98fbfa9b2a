#include "midi/midi_out.h"

#include <algorithm>

#include "mtmidi/mtmidi.h"
#include "platform/os/memory.h"
#include "platform/os/ticks.h"

namespace {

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

// MOHANDLER's work, then a WM_MIDIOUTDONE for each done notice to the window in `instance`, so
// that the port's owner goes on with the queued sends from its own event loop.
void OutputCallback(HMIDIOUT device, std::uint16_t message, std::uintptr_t instance,
                    std::uintptr_t param1, std::uintptr_t param2) {
    MOHANDLER(device, message, 0, param1, param2);
    if (message == MOM_DONE && instance != 0)
        PostMessage(static_cast<HWND>(instance), WM_MIDIOUTDONE, 0, 0);
}

}  // namespace

OMidiOut::OMidiOut(std::int16_t deviceId) : deviceId_(deviceId) {}

OMidiOut::~OMidiOut() {
    Close();
}

bool OMidiOut::Open() {
    std::uint32_t start = GetTickCount();
    if (DeviceOpen()) {
        // When the open notice came only after an earlier Open() had given up, the port has
        // no send buffer yet: it gets one now, or it could never send.
        if (link_ == Link::AwaitingOpen) {
            if (!sendBuffer_) {
                sendBuffer_ = AllocateBytes(SendBufferSize);
                fill_ = 0;
                if (!sendBuffer_)  // still without a buffer: the next Open() tries again
                    return Fail("no memory for the send buffer");
            }
            link_ = Link::Open;
        }
        return Succeed();
    }
    if (phase_ == SendPhase::Holding || link_ == Link::Closing) {
        ReleaseBlocks();  // the device has gone, and with it its hold on them
        link_ = Link::Closed;
    }
    if (deviceId_ == NoDevice)
        return Fail("no device chosen");
    // The send buffer first: the device is opened only when the port can use it.
    auto buffer = AllocateBytes(SendBufferSize);
    if (!buffer)
        return Fail("no memory for the send buffer");
    // A device that refuses the open at once sends no notice: waiting for one is pointless.
    const MMRESULT result =
        midiOutOpen(&handle_, static_cast<unsigned>(static_cast<std::uint16_t>(deviceId_)),
                    OutputCallback, notifyWindow_, CALLBACK_FUNCTION);
    if (result != MMSYSERR_NOERROR && !DeviceOpen())
        return Fail(RefusalReason(result));
    link_ = Link::AwaitingOpen;
    while (!DeviceOpen()) {
        if (Elapsed(start) > OpenCloseTimeout)
            return Fail(NoAnswer);
        PauseWhilePolling();
    }
    link_ = Link::Open;
    sendBuffer_ = std::move(buffer);
    fill_ = 0;
    return Succeed();
}

bool OMidiOut::Fail(std::string reason) {
    lastFailure_ = std::move(reason);
    return false;
}

bool OMidiOut::Succeed() {
    lastFailure_.clear();
    return true;
}

bool OMidiOut::Close() {
    DropQueued();
    FinishQueued();  // the send in flight: done, withdrawn or held
    std::uint32_t start = GetTickCount();
    if (!DeviceOpen()) {
        // The device has gone, and with it its hold on the blocks. A port still waiting for a
        // late open notice keeps waiting: that notice gives it its buffer.
        if (phase_ == SendPhase::Holding || link_ != Link::AwaitingOpen) {
            ReleaseBlocks();
            link_ = Link::Closed;
        }
        return true;
    }
    if (phase_ == SendPhase::Holding) {
        // The last message was withdrawn but not let go; try once more before closing.
        if (!DoneSinceHandOver()) {
            midiOutReset(handle_);
            if (!WaitForDone(sample_, start, OpenCloseTimeout))
                return false;
        }
        Release();
        longMessage_.reset();
        heldBytes_.clear();
    }
    link_ = Link::Closing;
    midiOutClose(handle_);
    while (DeviceOpen()) {
        if (Elapsed(start) > OpenCloseTimeout)
            return false;  // the send buffer stays allocated
        PauseWhilePolling();
    }
    ReleaseBlocks();  // bytes of an unfinished message are lost
    link_ = Link::Closed;
    return true;
}

bool OMidiOut::DeviceOpen() {
    return moIsOpen() != 0;
}

bool OMidiOut::IsOpen() const {
    return DeviceOpen() && sendBuffer_;
}

bool OMidiOut::CanSend() const {
    return IsOpen() && phase_ != SendPhase::Holding;
}

OMidiOut::State OMidiOut::PortState() const {
    if (phase_ == SendPhase::Holding)
        return State::Holding;
    switch (link_) {
    case Link::Closed:
        return State::Closed;
    case Link::AwaitingOpen:
        return State::AwaitingOpen;
    case Link::Open:
        return State::Open;
    case Link::Closing:
        return State::Closing;
    }
    return State::Closed;
}

void OMidiOut::ReleaseBlocks() {
    if (phase_ == SendPhase::Holding)
        phase_ = SendPhase::Idle;  // the held message goes with its blocks
    header_.reset();
    longMessage_.reset();
    heldBytes_.clear();
    sendBuffer_.reset();
    fill_ = 0;
}

bool OMidiOut::ChangeDevice(std::int16_t newId) {
    if (!DeviceOpen()) {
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

void OMidiOut::PutByte(std::uint8_t byte) {
    if (Busy())
        FinishQueued();  // what was queued first goes out first
    if (!CanSend())
        return;  // dropped
    sendBuffer_[fill_++] = byte;
    if (fill_ == SendBufferSize || byte == 0xF7)
        Flush();
}

void OMidiOut::Flush() {
    if (fill_ != 0 && CanSend())
        HandOver(sendBuffer_.get(), fill_);
    fill_ = 0;
}

OMidiOut::HandOff OMidiOut::Give(std::uint8_t* data, std::uint32_t length) {
    header_ = AllocateBlock<MIDIHDR>();
    if (!header_)
        return HandOff::NoHeader;
    *header_ = MIDIHDR{};
    header_->lpData = data;
    header_->dwBufferLength = length;
    sample_ = moGetLastMsgID();  // before the hand-over: a completion during it counts
    midiOutPrepareHeader(handle_, header_.get(), MidiHeaderSize);
    if (midiOutLongMsg(handle_, header_.get(), MidiHeaderSize) != MMSYSERR_NOERROR) {
        Release();
        return HandOff::Refused;
    }
    phase_ = SendPhase::HandedOver;
    return HandOff::Taken;
}

bool OMidiOut::DoneSinceHandOver() const {
    return moGetLastMsgID() != sample_;
}

void OMidiOut::Withdraw() {
    midiOutReset(handle_);  // header and bytes stay untouched until the device lets go
    phase_ = SendPhase::Withdrawing;
    handedAt_ = GetTickCount();
}

void OMidiOut::Release() {
    midiOutUnprepareHeader(handle_, header_.get(), MidiHeaderSize);
    header_.reset();
    phase_ = SendPhase::Idle;
}

bool OMidiOut::HandOver(std::uint8_t* data, std::uint32_t length) {
    const std::uint32_t start = GetTickCount();
    // Without a header the message is dropped: nothing reaches the device.
    if (Give(data, length) != HandOff::Taken)
        return false;
    bool done = WaitForDone(sample_, start, DoneTimeout);
    if (!done) {
        Withdraw();
        done = WaitForDone(sample_, handedAt_, WithdrawTimeout);
    }
    if (done)
        Release();
    else
        phase_ = SendPhase::Holding;
    return done;
}

bool OMidiOut::SendLongMessage(const std::uint8_t* bytes, std::uint32_t count) {
    FinishQueued();
    Flush();
    if (!CanSend() || count == 0 || count > 0xFFFF)
        return false;
    longMessage_ = AllocateBytes(count);
    if (!longMessage_)
        return false;
    std::copy(bytes, bytes + count, longMessage_.get());
    const bool done = HandOver(longMessage_.get(), count);
    if (phase_ != SendPhase::Holding)
        longMessage_.reset();  // else the device may still read it: kept until it lets go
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

void OMidiOut::Queue(std::vector<std::uint8_t> messages, std::uint16_t count, bool replaceable,
                     Finished finished, std::function<bool()> starting) {
    Finished replaced;
    if (replaceable && !queue_.empty() && queue_.back().replaceable) {
        // Not started yet: the newer one takes its place.
        replaced = std::move(queue_.back().finished);
        queue_.pop_back();
        ++sendsReplaced_;
    }
    queue_.push_back(
        {std::move(messages), count, replaceable, std::move(finished), std::move(starting)});
    if (replaced)
        replaced(false);
    if (notifyWindow_ == 0) {
        FinishQueued();  // nobody would drive it
        return;
    }
    if (!pumping_ && !InFlight())
        StartNext();
}

void OMidiOut::QueueWhole(std::vector<std::uint8_t> message, std::uint32_t settleTime,
                          Finished finished, std::function<bool()> starting) {
    if (message.empty() || message.size() > 0xFFFF) {
        if (finished)
            finished(false);  // not a message one long message can carry
        return;
    }
    queue_.push_back(
        {std::move(message), 1, false, std::move(finished), std::move(starting), true, settleTime});
    if (notifyWindow_ == 0) {
        FinishQueued();
        return;
    }
    if (!pumping_ && !InFlight())
        StartNext();
}

void OMidiOut::Pump() {
    if (InFlight()) {
        if (!DoneSinceHandOver()) {
            const bool withdrawing = phase_ == SendPhase::Withdrawing;
            const std::uint32_t elapsed = Elapsed(handedAt_);
            if (!withdrawing && elapsed > DoneTimeout) {
                Withdraw();
                if (!DoneSinceHandOver()) {
                    Wake(WithdrawTimeout + 1);
                    return;
                }
            } else if (withdrawing && elapsed > WithdrawTimeout) {
                // The device does not let go: the port holds it, as a blocking send would.
                phase_ = SendPhase::Holding;
                heldBytes_ = std::move(current_->bytes);
                EndCurrent(false);
                DropQueued();
                return;
            } else {
                Wake((withdrawing ? WithdrawTimeout : DoneTimeout) + 1 - elapsed);
                return;
            }
        }
        if (phase_ == SendPhase::Withdrawing)
            current_->ok = false;
        Release();
    }
    if (!pumping_)
        StartNext();
}

void OMidiOut::StartNext() {
    pumping_ = true;
    while (!InFlight()) {
        if (settle_) {
            const std::uint32_t elapsed = Elapsed(settle_->start);
            if (elapsed <= settle_->time) {
                Wake(settle_->time + 1 - elapsed);
                break;
            }
            Settle settled = std::move(*settle_);
            settle_.reset();
            if (settled.finished)
                settled.finished(settled.sent);  // may queue another send: this loop takes it
            continue;
        }
        if (!current_) {
            if (queue_.empty())
                break;
            current_ = std::make_unique<QueuedSend>(std::move(queue_.front()));
            queue_.pop_front();
            current_->messagesLeft = current_->count;
        }
        QueuedSend& send = *current_;
        const std::vector<std::uint8_t>& bytes = send.bytes;
        if (send.messagesLeft == 0 || send.offset >= bytes.size() || !CanSend()) {
            // Done, or nothing can go: a closed port drops the bytes, as PutByte does.
            EndCurrent(send.ok && send.messagesLeft == 0 && DeviceOpen());
            continue;
        }
        // The next long message: up to and including the next 0xF7, at most a send buffer's
        // worth, as PutByte would have cut it.
        std::size_t length = 0;
        bool ended = false;
        while (send.offset + length < bytes.size() && (send.whole || length < SendBufferSize)) {
            ended = bytes[send.offset + length++] == 0xF7;
            if (ended)
                break;
        }
        if (send.offset == 0 && send.starting) {
            auto starting = std::move(send.starting);
            if (!starting()) {
                EndCurrent(false);
                continue;
            }
        }
        std::uint8_t* data = send.bytes.data() + send.offset;
        send.offset += length;
        if (ended)
            --send.messagesLeft;
        const HandOff handOff = Give(data, static_cast<std::uint32_t>(length));
        if (handOff != HandOff::Taken) {
            send.ok = false;  // dropped: nothing reaches the device
            if (handOff == HandOff::Refused)
                send.messagesLeft = 0;  // the port has gone, say: the rest of it is dropped
            continue;
        }
        ++queuedMessagesSent_;
        send.started = true;
        handedAt_ = GetTickCount();
        Wake(DoneTimeout + 1);
    }
    pumping_ = false;
}

void OMidiOut::EndCurrent(bool sent) {
    std::unique_ptr<QueuedSend> ended = std::move(current_);
    if (ended && ended->settleTime != 0 && ended->started) {
        // What reached the device is being stored: the rest waits, and so does its finished.
        settle_ = Settle{GetTickCount(), ended->settleTime, std::move(ended->finished), sent};
        return;
    }
    if (ended && ended->finished)
        ended->finished(sent);  // may queue another send: the loop of StartNext takes it
}

void OMidiOut::Wake(std::uint32_t ms) {
    if (wakeHook_)
        wakeHook_(ms);
}

void OMidiOut::FinishQueued() {
    while (Busy()) {
        if (InFlight()) {
            Pump();
            if (InFlight())
                PauseWhilePolling();
            continue;
        }
        if (pumping_)
            return;  // inside a finished callback: the StartNext running goes on with it
        StartNext();
        if (settle_ && !InFlight())
            PauseWhilePolling();
    }
}

void OMidiOut::DropQueued() {
    std::deque<QueuedSend> dropped;
    dropped.swap(queue_);
    for (QueuedSend& send : dropped)
        if (send.finished)
            send.finished(false);
}
