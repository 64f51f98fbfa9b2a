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
    if (moIsOpen()) {
        // When the open notice came only after an earlier Open() had given up, the port has
        // no send buffer yet: it gets one now, or it could never send.
        if (state_ == State::AwaitingOpen) {
            if (!sendBuffer_) {
                sendBuffer_ = AllocateBytes(SendBufferSize);
                fill_ = 0;
                if (!sendBuffer_)  // still without a buffer: the next Open() tries again
                    return Fail("no memory for the send buffer");
            }
            state_ = State::Open;
        }
        return Succeed();
    }
    if (state_ == State::Holding || state_ == State::Closing) {
        ReleaseBlocks();  // the device has gone, and with it its hold on them
        state_ = State::Closed;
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
    if (result != MMSYSERR_NOERROR && !moIsOpen())
        return Fail(RefusalReason(result));
    state_ = State::AwaitingOpen;
    while (!moIsOpen()) {
        if (Elapsed(start) > OpenCloseTimeout)
            return Fail(NoAnswer);
        PauseWhilePolling();
    }
    state_ = State::Open;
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
    if (!moIsOpen()) {
        // The device has gone, and with it its hold on the blocks. A port still waiting for a
        // late open notice keeps waiting: that notice gives it its buffer.
        if (state_ != State::AwaitingOpen) {
            ReleaseBlocks();
            state_ = State::Closed;
        }
        return true;
    }
    if (state_ == State::Holding) {
        // The last message was withdrawn but not let go; try once more before closing.
        if (moGetLastMsgID() == heldSample_) {
            midiOutReset(handle_);
            if (!WaitForDone(heldSample_, start, OpenCloseTimeout))
                return false;
        }
        midiOutUnprepareHeader(handle_, header_.get(), MidiHeaderSize);
        header_.reset();
        longMessage_.reset();
        heldBytes_.clear();
    }
    state_ = State::Closing;
    midiOutClose(handle_);
    while (moIsOpen()) {
        if (Elapsed(start) > OpenCloseTimeout)
            return false;  // the send buffer stays allocated
        PauseWhilePolling();
    }
    ReleaseBlocks();  // bytes of an unfinished message are lost
    state_ = State::Closed;
    return true;
}

void OMidiOut::ReleaseBlocks() {
    header_.reset();
    longMessage_.reset();
    heldBytes_.clear();
    sendBuffer_.reset();
    fill_ = 0;
}

bool OMidiOut::ChangeDevice(std::int16_t newId) {
    if (!moIsOpen()) {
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
    if (!moIsOpen() || !sendBuffer_ || state_ == State::Holding)
        return;  // dropped
    sendBuffer_[fill_++] = byte;
    if (fill_ == SendBufferSize || byte == 0xF7)
        Flush();
}

void OMidiOut::Flush() {
    if (moIsOpen() && fill_ != 0 && sendBuffer_ && state_ != State::Holding)
        HandOver(sendBuffer_.get(), fill_);
    fill_ = 0;
}

bool OMidiOut::HandOver(std::uint8_t* data, std::uint32_t length) {
    std::uint32_t start = GetTickCount();
    header_ = AllocateBlock<MIDIHDR>();
    if (!header_)
        return false;  // without a header the message is dropped: nothing reaches the device
    *header_ = MIDIHDR{};
    header_->lpData = data;
    header_->dwBufferLength = length;
    header_->dwBytesRecorded = 0;
    header_->dwUser = 0;
    header_->dwFlags = 0;
    // Sampled before the hand-over, so that a completion during it is not missed.
    std::uint32_t sample = moGetLastMsgID();
    midiOutPrepareHeader(handle_, header_.get(), MidiHeaderSize);
    bool refused = midiOutLongMsg(handle_, header_.get(), MidiHeaderSize) != MMSYSERR_NOERROR;
    bool done = refused || WaitForDone(sample, start, DoneTimeout);
    if (!done) {
        // Withdraw it; header and buffer stay untouched until the device lets go.
        midiOutReset(handle_);
        done = WaitForDone(sample, GetTickCount(), WithdrawTimeout);
    }
    if (done) {
        midiOutUnprepareHeader(handle_, header_.get(), MidiHeaderSize);
        header_.reset();
    } else {
        state_ = State::Holding;
        heldSample_ = sample;
    }
    return done && !refused;
}

bool OMidiOut::SendLongMessage(const std::uint8_t* bytes, std::uint32_t count) {
    FinishQueued();
    Flush();
    if (!moIsOpen() || !sendBuffer_ || state_ == State::Holding || count == 0 || count > 0xFFFF)
        return false;
    longMessage_ = AllocateBytes(count);
    if (!longMessage_)
        return false;
    std::copy(bytes, bytes + count, longMessage_.get());
    const bool done = HandOver(longMessage_.get(), count);
    if (state_ != State::Holding)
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
    if (!pumping_ && !inFlight_)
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
    if (!pumping_ && !inFlight_)
        StartNext();
}

void OMidiOut::Pump() {
    if (inFlight_) {
        if (moGetLastMsgID() == sample_) {
            const std::uint32_t elapsed = Elapsed(handedAt_);
            if (!withdrawing_ && elapsed > DoneTimeout) {
                // Withdrawn; its bytes stay untouched until the device lets go.
                midiOutReset(handle_);
                withdrawing_ = true;
                handedAt_ = GetTickCount();
                if (moGetLastMsgID() == sample_) {
                    Wake(WithdrawTimeout + 1);
                    return;
                }
            } else if (withdrawing_ && elapsed > WithdrawTimeout) {
                // The device does not let go: the port holds it, as a blocking send would.
                state_ = State::Holding;
                heldSample_ = sample_;
                inFlight_ = false;
                heldBytes_ = std::move(current_->bytes);
                EndCurrent(false);
                DropQueued();
                return;
            } else {
                Wake((withdrawing_ ? WithdrawTimeout : DoneTimeout) + 1 - elapsed);
                return;
            }
        }
        midiOutUnprepareHeader(handle_, header_.get(), MidiHeaderSize);
        header_.reset();
        inFlight_ = false;
        if (withdrawing_)
            currentOk_ = false;
    }
    if (!pumping_)
        StartNext();
}

void OMidiOut::StartNext() {
    pumping_ = true;
    while (!inFlight_) {
        if (settling_) {
            const std::uint32_t elapsed = Elapsed(settleStart_);
            if (elapsed <= settleTime_) {
                Wake(settleTime_ + 1 - elapsed);
                break;
            }
            settling_ = false;
            Finished settled = std::move(settled_);
            if (settled)
                settled(settledOk_);  // may queue another send: this loop takes it
            continue;
        }
        if (!current_) {
            if (queue_.empty())
                break;
            current_ = std::make_unique<QueuedSend>(std::move(queue_.front()));
            queue_.pop_front();
            offset_ = 0;
            messagesLeft_ = current_->count;
            currentOk_ = true;
            currentStarted_ = false;
        }
        const std::vector<std::uint8_t>& bytes = current_->bytes;
        if (messagesLeft_ == 0 || offset_ >= bytes.size() || !moIsOpen() || !sendBuffer_ ||
            state_ == State::Holding) {
            // Done, or nothing can go: a closed port drops the bytes, as PutByte does.
            EndCurrent(currentOk_ && messagesLeft_ == 0 && moIsOpen());
            continue;
        }
        // The next long message: up to and including the next 0xF7, at most a send buffer's
        // worth, as PutByte would have cut it.
        std::size_t length = 0;
        bool ended = false;
        while (offset_ + length < bytes.size() && (current_->whole || length < SendBufferSize)) {
            ended = bytes[offset_ + length++] == 0xF7;
            if (ended)
                break;
        }
        if (offset_ == 0 && current_->starting) {
            auto starting = std::move(current_->starting);
            if (!starting()) {
                EndCurrent(false);
                continue;
            }
        }
        std::uint8_t* data = current_->bytes.data() + offset_;
        offset_ += length;
        if (ended)
            --messagesLeft_;
        header_ = AllocateBlock<MIDIHDR>();
        if (!header_) {
            currentOk_ = false;  // dropped: nothing reaches the device
            continue;
        }
        *header_ = MIDIHDR{};
        header_->lpData = data;
        header_->dwBufferLength = static_cast<std::uint32_t>(length);
        sample_ = moGetLastMsgID();  // before the hand-over: a completion during it counts
        midiOutPrepareHeader(handle_, header_.get(), MidiHeaderSize);
        if (midiOutLongMsg(handle_, header_.get(), MidiHeaderSize) != MMSYSERR_NOERROR) {
            // Refused (the port has gone, say): the rest of this send is dropped.
            midiOutUnprepareHeader(handle_, header_.get(), MidiHeaderSize);
            header_.reset();
            currentOk_ = false;
            messagesLeft_ = 0;
            continue;
        }
        ++queuedMessagesSent_;
        currentStarted_ = true;
        inFlight_ = true;
        withdrawing_ = false;
        handedAt_ = GetTickCount();
        Wake(DoneTimeout + 1);
    }
    pumping_ = false;
}

void OMidiOut::EndCurrent(bool sent) {
    std::unique_ptr<QueuedSend> ended = std::move(current_);
    if (ended && ended->settleTime != 0 && currentStarted_) {
        // What reached the device is being stored: the rest waits, and so does its finished.
        settling_ = true;
        settleStart_ = GetTickCount();
        settleTime_ = ended->settleTime;
        settled_ = std::move(ended->finished);
        settledOk_ = sent;
        currentStarted_ = false;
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
        if (inFlight_) {
            Pump();
            if (inFlight_)
                PauseWhilePolling();
            continue;
        }
        if (pumping_)
            return;  // inside a finished callback: the StartNext running goes on with it
        StartNext();
        if (settling_ && !inFlight_)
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
