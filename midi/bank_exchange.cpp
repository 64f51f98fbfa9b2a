/*
 * Sends a bank dump through the output port's queue and collects the bank that answers a request,
 * without blocking. A send keeps its state in a block shared with the port's callbacks, which move
 * it on and report its end. A fetch is driven by polling: each poll hands the bytes that have come
 * to a parser, which finds the bank among other messages, and then checks two time limits that
 * start once the request is done.
 */
#include "midi/bank_exchange.h"

#include <algorithm>

#include "platform/os/ticks.h"
#include "sysex/syx_file.h"

// Held by the send and by the callbacks in the port's queue, so these can still run after the send
// is gone. `status` goes from Queued to Sending to Sent or Failed, or straight from Queued to
// Failed.
struct OBankSend::Shared {
    Status status = Status::Queued;
    bool cancelled = false;  // Cancel() took it back before it started
    std::string why;
    std::function<void()> ended;
};

OBankSend::~OBankSend() {
    if (!shared_)
        return;
    shared_->cancelled = true;  // only a bank not started yet heeds it
    shared_->ended = nullptr;
}

void OBankSend::Start(OMidiOut& midiOut, std::vector<std::uint8_t> dump,
                      std::function<void()> ended) {
    // An earlier send is let go: it is withdrawn if still queued, otherwise it finishes
    // unreported. The new block below keeps its late callbacks from touching the new send's
    // status.
    if (shared_) {
        shared_->cancelled = true;
        shared_->ended = nullptr;
    }
    auto shared = std::make_shared<Shared>();
    shared->ended = std::move(ended);
    // Set before `end` can run, so that an `ended` called from within Start already sees the new
    // state.
    shared_ = shared;
    auto end = [shared](Status status, std::string why) {
        shared->status = status;
        shared->why = std::move(why);
        // Moved out before the call, with status and reason already stored, so `ended` may read
        // them or start another send.
        if (auto ended = std::move(shared->ended))
            ended();
    };
    if (!midiOut.IsOpen()) {
        end(Status::Failed, "The MIDI output is not open.");
        return;
    }
    midiOut.QueueWhole(
        std::move(dump), BankSettleTime,
        [shared, end](bool sent) {
            if (shared->cancelled && shared->status == Status::Queued)
                return;  // taken back before it started
            if (sent)
                end(Status::Sent, {});
            else if (shared->status == Status::Queued)
                end(Status::Failed, "The MIDI output is not open.");  // dropped, never started
            else
                end(Status::Failed, "The MIDI output did not finish sending the bank.");
        },
        [shared] {
            // The last point at which a bank can be withdrawn: once the status is Sending,
            // Cancel() refuses.
            if (shared->cancelled)
                return false;
            shared->status = Status::Sending;
            return true;
        });
}

bool OBankSend::Cancel() {
    if (!shared_ || shared_->status != Status::Queued)
        return false;
    // The flag has to be set before the block is let go, since it is all the queued callbacks have
    // to learn of the cancel.
    shared_->cancelled = true;
    shared_->ended = nullptr;
    shared_.reset();
    return true;
}

OBankSend::Status OBankSend::State() const {
    return shared_ ? shared_->status : Status::Idle;
}

std::string OBankSend::Why() const {
    return shared_ ? shared_->why : std::string();
}

// An F0 starts afresh even inside a message, dropping what had gathered. The header is judged
// once, at the sixth byte, so a message that grows past six is a bank.
OBankAnswer::Result OBankAnswer::Take(std::uint8_t byte) {
    if (byte == 0xF0) {
        message_.assign(1, byte);
        inMessage_ = true;
        return Result::More;
    }
    if (!inMessage_)
        return Result::More;  // the rest of another message
    message_.push_back(byte);
    if (message_.size() == 6 && !IsBankDumpHeader(message_.data(), message_.size())) {
        inMessage_ = false;  // another message: skipped
        return Result::More;
    }
    if (byte == 0xF7) {
        inMessage_ = false;
        if (message_.size() < 6)
            return Result::More;
        if (message_.size() != BankDumpSize) {
            why_ = "The bank was " + std::to_string(message_.size()) + " bytes long, not " +
                   std::to_string(BankDumpSize) + ".";
            return Result::Refused;
        }
        dump_ = std::move(message_);
        return Result::Complete;
    }
    // The F7 should have been the 4104th byte at the latest, so a message that long without it is
    // refused at once.
    if (message_.size() >= BankDumpSize) {
        why_ = "The bank was longer than " + std::to_string(BankDumpSize) + " bytes.";
        return Result::Refused;
    }
    return Result::More;
}

// Six bytes gathered mean the header was accepted: 1000 taken and 24 arriving report a stop after
// 1024.
std::string OBankAnswer::WhyStopped(std::size_t arriving) const {
    if (inMessage_ && message_.size() >= 6)
        return "The bank stopped after " + std::to_string(message_.size() + arriving) + " bytes.";
    return "No bank came from the instrument within " + std::to_string(BankReplyTimeout / 1000) +
           " seconds.";
}

// The ports are kept by pointer and must outlive the wait, as Poll() uses them.
void OBankReceive::Start(OMidiIn& midiIn, OMidiOut& midiOut) {
    Cancel();
    midiIn_ = &midiIn;
    midiOut_ = &midiOut;
    answer_ = OBankAnswer{};
    why_.clear();
    status_ = Status::Waiting;
    clockStarted_ = false;
    if (FailIfGone())
        return;  // failed already: the request is not sent
    request_.Send(midiIn, midiOut, BankRequest(DeviceNibble()));
}

bool OBankReceive::FailIfGone() {
    if (!midiIn_->Gone() && !midiOut_->Gone())
        return false;
    status_ = Status::Failed;
    why_ = "The instrument's MIDI port has gone away.";
    request_.End();
    return true;
}

OBankReceive::Status OBankReceive::Poll() {
    // The order matters: the ports are set by Start(), so they are looked at only while waiting.
    if (status_ != Status::Waiting || FailIfGone() || !request_.Done())
        return status_;
    if (!clockStarted_) {
        startedAt_ = lastByteAt_ = request_.DoneAt();  // the waits start here
        // Bytes already in the buffer are the baseline, not a sign of new ones.
        arriving_ = midiIn_->BytesArriving();
        clockStarted_ = true;
    }
    std::uint8_t byte = 0;
    while (midiIn_->TryReadByte(byte)) {
        lastByteAt_ = GetTickCount();
        const OBankAnswer::Result result = answer_.Take(byte);
        if (result == OBankAnswer::Result::More)
            continue;
        status_ = result == OBankAnswer::Result::Complete ? Status::Received : Status::Failed;
        why_ = answer_.Why();
        request_.End();
        return status_;
    }
    // Bytes still in the input buffer have come all the same: a change in their count is a
    // byte received (the buffer handing them on changes it too).
    const std::uint32_t now = GetTickCount();
    const std::uint32_t arriving = midiIn_->BytesArriving();
    if (arriving != arriving_) {
        arriving_ = arriving;
        lastByteAt_ = now;
    }
    // Unsigned differences stay right when the tick counter wraps: from 0xFFFFFFFB to 5 is 10 ms.
    if (now - lastByteAt_ > BankReplyTimeout || now - startedAt_ > BankReceiveLimit) {
        status_ = Status::Failed;
        why_ = answer_.WhyStopped(arriving_);
        request_.End();
    }
    return status_;
}

std::uint32_t OBankReceive::TimeLeft() const {
    if (status_ != Status::Waiting || !clockStarted_)
        return BankReplyTimeout;
    const std::uint32_t now = GetTickCount();
    const std::uint32_t sinceByte = now - lastByteAt_;
    const std::uint32_t sinceStart = now - startedAt_;
    if (sinceByte > BankReplyTimeout || sinceStart > BankReceiveLimit)
        return 0;
    // The limits must be exceeded, not just reached, hence the extra 1: 500 ms after a byte and
    // 14000 after the start, min(1500, 1000) + 1 = 1001.
    return std::min(BankReplyTimeout - sinceByte, BankReceiveLimit - sinceStart) + 1;
}

void OBankReceive::Cancel() {
    request_.End();
    status_ = Status::Idle;
}
