#pragma once
// Exchanging the instrument's 32 internal voices as one bank: sending a bank dump (4104 bytes,
// one message) and fetching the instrument's bank with the bank request. Both carry the
// device number (voice_exchange.h); answers of any device number are taken. Neither waits:
// both are queued on the output port and go on from the event loop, as auditions do.
//
// Times are milliseconds on the tick counter (platform/ticks.h).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "midi/midi_in.h"
#include "midi/midi_out.h"
#include "midi/voice_exchange.h"

constexpr std::uint32_t BankSettleTime = 800;      // ms after a bank before anything else
constexpr std::uint32_t BankReplyTimeout = 2000;   // ms for the answer's first and each next byte
constexpr std::uint32_t BankReceiveLimit = 15000;  // ms for the whole answer

// Sending a bank dump (F0 to F7) as one long message, queued behind whatever the output port
// still sends; once it is done the port holds back everything else for BankSettleTime, so that
// the instrument has stored the bank before the next message.
class OBankSend {
public:
    enum class Status {
        Idle,
        Queued,   // behind other sends: not on the cable yet, Cancel() still takes it back
        Sending,  // on the cable, or the settle time runs: it can no longer be taken back
        Sent,     // done, and the settle time has passed
        Failed,   // Why() says why
    };

    OBankSend() = default;
    ~OBankSend();  // a bank not started is not sent; one on the cable goes on, unreported
    OBankSend(const OBankSend&) = delete;
    OBankSend& operator=(const OBankSend&) = delete;

    // `ended` is called once the send is Sent or Failed, from the output port's pump (or from
    // Start itself, when the output is closed); never after Cancel() or the destructor.
    void Start(OMidiOut& midiOut, std::vector<std::uint8_t> dump, std::function<void()> ended);
    // True: the bank had not started and never will (back to Idle). False: it is on its way
    // (or nothing runs) and goes on as before.
    bool Cancel();
    Status State() const;
    // Failed: why, for the user ("The MIDI output is not open.").
    std::string Why() const;

private:
    struct Shared;  // with the output port's callbacks, which may outlive a send
    std::shared_ptr<Shared> shared_;
};

// The answer to a bank request, taken in one byte at a time: the first bank dump to arrive
// (F0 43 0n 04 20 00 ... F7, 4104 bytes), other messages skipped.
class OBankAnswer {
public:
    enum class Result { More, Complete, Refused };
    Result Take(std::uint8_t byte);
    // Complete: the dump; Refused: empty, and Why() says why.
    const std::vector<std::uint8_t>& Dump() const { return dump_; }
    const std::string& Why() const { return why_; }
    // Why nothing complete came when the bytes stopped: a bank cut off, or none at all.
    // `arriving`: bytes of the message that came but have not been taken yet (they are still
    // in the input buffer).
    std::string WhyStopped(std::size_t arriving = 0) const;

private:
    std::vector<std::uint8_t> message_;  // the message arriving, from its F0
    bool inMessage_ = false;
    std::vector<std::uint8_t> dump_;
    std::string why_;
};

// Fetching the instrument's bank without waiting: Start() queues the bank request
// (OQueuedRequest); Poll(), called from the event loop, takes what has arrived. A byte counts
// from the poll that sees it in the input buffer, before the buffer hands it on (a bank that
// comes slowly fills the 1024-byte buffer over seconds). Counted from the moment the request
// was done: no byte within BankReplyTimeout of the last one (or of the request), or the whole
// answer not within BankReceiveLimit, fails. The answer's contents (checksum) are the caller's
// to check. A port of the instrument that has gone (OMidiIn::Gone, OMidiOut::Gone) fails it at
// once, at Start or at the next Poll: no answer can come.
class OBankReceive {
public:
    enum class Status { Idle, Waiting, Received, Failed };

    OBankReceive() = default;
    ~OBankReceive() { Cancel(); }
    OBankReceive(const OBankReceive&) = delete;
    OBankReceive& operator=(const OBankReceive&) = delete;

    void Start(OMidiIn& midiIn, OMidiOut& midiOut);
    Status Poll();
    // Gives up: back to Idle. A request still waiting behind other sends is not sent.
    void Cancel();
    Status State() const { return status_; }
    // Received: the 4104-byte dump.
    const std::vector<std::uint8_t>& Dump() const { return answer_.Dump(); }
    // Failed: why, for the user ("No bank came from the instrument within 2 seconds.").
    const std::string& Why() const { return why_; }
    // Milliseconds until Poll() must look again at the latest for a time-out.
    std::uint32_t TimeLeft() const;

private:
    bool FailIfGone();  // a port of the instrument has gone: Failed, and true

    OMidiIn* midiIn_ = nullptr;
    OMidiOut* midiOut_ = nullptr;
    OQueuedRequest request_;
    OBankAnswer answer_;
    Status status_ = Status::Idle;
    std::string why_;
    std::uint32_t startedAt_ = 0;   // tick of the request's done notice
    std::uint32_t lastByteAt_ = 0;  // tick of the last byte, or startedAt_
    std::uint32_t arriving_ = 0;    // bytes in the input buffer at the last poll
    bool clockStarted_ = false;     // the two ticks are set
};
