#pragma once
// Exchanging voices with the instrument: fetching one voice block with the bulk-dump request,
// and sending an individual's voice block as its four system-exclusive messages.

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "genetics/chromosome.h"
#include "midi/midi_in.h"
#include "midi/midi_out.h"

constexpr std::size_t DumpRequestLength = 15;  // F0 43 2n 7E "LM  8073AE" F7

// The instrument's system-exclusive device number, 1-16 as the instrument shows it (n = the
// number - 1 in byte 2 of every message sent); process-wide, from the settings' Midi section.
constexpr std::int16_t DefaultDeviceNumber = 1;
void SetDeviceNumber(std::int16_t number);  // a number outside 1-16 is taken as 1
std::int16_t DeviceNumber();
std::uint8_t DeviceNibble();  // DeviceNumber() - 1, 0-15

// The process-wide dump request, its device byte rewritten (0x20 | n) on every call.
const std::uint8_t* DumpRequest();

// Empties the input ring, sends the dump request and reads four system-exclusive messages
// into `block` (VoiceLength() bytes, the caller's). True only when the four messages arrived,
// each within 10000 ms per byte, are exactly 38, 28, 41 and 101 bytes long and make a
// well-formed voice block (CheckVoiceBlock); `fault`, when given, gets that check once all
// four arrived. Never writes past the block; an over-long answer is still read to its fourth
// 0xF7 (or until a byte times out), so that it does not stay behind in the ring.
bool ReceiveVoice(OMidiIn& midiIn, OMidiOut& midiOut, std::uint8_t* block,
                  VoiceBlockCheck* fault = nullptr);

// Sends the individual's voice unless it is dead and not sendable: fixes its four checksums in
// place, then sends the messages one after another, each done before the next, with the
// device number in byte 2 of each (the individual's own block keeps what it holds there). A
// block that is not four well-formed dumps is not sent at all, so no byte of 0x80 or above ever
// goes out between F0 and F7; the result is then the check that refused it (Ok() in every other
// case).
VoiceBlockCheck SendVoice(OMidiOut& midiOut, OChromosome& individual);

// The same voice as an audition: queued on the output port (OMidiOut::Queue) as a replaceable
// send, so that the caller does not wait and a newer audition takes the place of one that has
// not started yet. Same checks and result as SendVoice.
VoiceBlockCheck AuditionVoice(OMidiOut& midiOut, OChromosome& individual);

// The answer to a dump request, taken in one byte at a time: bytes in order until the fourth
// 0xF7, never past the 208-byte block.
class OVoiceAnswer {
public:
    // True once the fourth 0xF7 has been taken.
    bool Take(std::uint8_t byte);
    bool Complete() const { return message_ == VoiceMessageCount(); }
    // Complete, four messages of exactly 38, 28, 41 and 101 bytes, a well-formed voice block;
    // `fault` gets the block's check.
    bool Good(VoiceBlockCheck* fault = nullptr) const;
    const std::uint8_t* Block() const { return block_.data(); }

private:
    std::array<std::uint8_t, 208> block_{};
    std::size_t stored_ = 0;   // bytes in the block
    std::size_t message_ = 0;  // messages complete
    std::size_t length_ = 0;   // bytes of the message arriving
    bool asExpected_ = true;   // every complete message had its expected length
};

// A request to the instrument that is answered through the input ring, for the receives that
// read their answer from the event loop: queued on the output port behind whatever it still
// sends, the ring emptied right before it goes out (and at Send, for an output that drops it),
// so that no byte that came before ends up in the answer. From Send to End the input counts as
// taken (OMidiIn::Taken).
class OQueuedRequest {
public:
    OQueuedRequest() = default;
    ~OQueuedRequest() { End(); }
    OQueuedRequest(const OQueuedRequest&) = delete;
    OQueuedRequest& operator=(const OQueuedRequest&) = delete;

    void Send(OMidiIn& midiIn, OMidiOut& midiOut, std::vector<std::uint8_t> request);
    // The request is done, or was dropped (the output closed); DoneAt() is the tick of that.
    bool Done() const { return state_ && state_->done; }
    std::uint32_t DoneAt() const { return state_ ? state_->doneAt : 0; }
    // The answer is no longer awaited: a request not sent yet is not sent at all, and the
    // input is free for the next receive.
    void End();

private:
    struct State {  // shared with the output port's callbacks, which may outlive the request
        OMidiIn* midiIn = nullptr;
        bool cancelled = false;
        bool done = false;
        std::uint32_t doneAt = 0;
    };
    std::shared_ptr<State> state_;
};

// ReceiveVoice without waiting: Start() queues the dump request (OQueuedRequest); Poll(),
// called from the event loop, takes what has arrived. The time-outs are ReceiveVoice's: 10000
// ms for each byte, counted from the moment the request was done (or dropped, with the output
// closed).
class OVoiceReceive {
public:
    enum class Status { Idle, Waiting, Received, Failed };

    OVoiceReceive() = default;
    ~OVoiceReceive() { Cancel(); }
    OVoiceReceive(const OVoiceReceive&) = delete;
    OVoiceReceive& operator=(const OVoiceReceive&) = delete;

    void Start(OMidiIn& midiIn, OMidiOut& midiOut);
    Status Poll();
    // Gives up: back to Idle. A request still waiting behind an audition is not sent; bytes of
    // an answer still to come are cleared by the next receive.
    void Cancel();
    Status State() const { return status_; }
    // Received: the voice; Failed: what came (Good() tells why it was refused).
    const OVoiceAnswer& Answer() const { return answer_; }
    // Milliseconds until Poll() must look again at the latest for the time-out.
    std::uint32_t TimeLeft() const;

private:
    OMidiIn* midiIn_ = nullptr;
    OQueuedRequest request_;
    OVoiceAnswer answer_;
    Status status_ = Status::Idle;
    std::uint32_t lastByteAt_ = 0;  // tick of the last byte, or of the request's done notice
    bool clockStarted_ = false;     // lastByteAt_ holds a tick
};
