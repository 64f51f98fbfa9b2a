#pragma once
// The program's MIDI output port. It opens, switches and closes the output device with the
// library's MOHANDLER, collects outgoing system-exclusive bytes in a 1024-byte send buffer and
// hands the buffer to the device as one long message whenever a message ends (0xF7) or the
// buffer is full, then waits until the library's done counter moves. Sending is therefore
// synchronous: when a send returns, the device has finished with every message it was given.
//
// A message not done within 10000 ms is withdrawn (midiOutReset) and its done notice awaited
// 5000 ms more; only then are header and buffer released. When even that fails the device
// still holds them: the port keeps both, drops every byte put from then on, and behaves as a
// port that is closing, until a Close() sees the message released and closes the device.
//
// Queued sending (Queue, Pump) does not wait: the messages of a queued send go to the device
// one at a time, the next when the done notice of the one before has come. Each done notice
// posts WM_MIDIOUTDONE to the notify window, whose owner then calls Pump() on its own thread;
// the wake hook asks the owner to call Pump() again after a number of milliseconds, for the
// time-outs. A newer replaceable send (an audition) replaces one that has not started yet. A
// send may ask for a settle time (a bank, which the instrument stores meanwhile): once it is
// done, every other send, queued or blocking, waits until that time has passed. The blocking
// operations first finish whatever is queued (and wait out a settle time), so everything goes
// out in the order asked for. Without a notify window a queued send is carried out at once,
// blocking.
//
// Two things are kept apart: how far the port's own open and close went (Link: Closed,
// AwaitingOpen, Open, Closing), and the send phase, which says what the device has of ours.
// One message at a time is with the device, from a blocking send or a queued one; both hand it
// over, withdraw it and let it go the same way. The phases and what moves the port between them:
//
//   phase        event                                                 next phase
//   -----------  ----------------------------------------------------  ---------------------
//   Idle         the device takes a message (midiOutLongMsg)           HandedOver
//   HandedOver   its done notice (taken by Pump(), or by the wait of   Idle
//                a blocking send)
//   HandedOver   10000 ms without it: withdrawn (midiOutReset)         Withdrawing
//   Withdrawing  the done notice                                       Idle; the send failed
//   Withdrawing  5000 ms more without it                               Holding; the queue is
//                                                                      dropped
//   Holding      Close() sees the message let go (after another reset) Idle; then it closes
//   Holding      Open() or Close() finds the device closed             Idle; blocks released
//
// A hand-over without a header or refused by the device leaves the phase Idle. A settle time is no
// phase: it runs beside Idle, or beside Holding when the device kept the bank that asked for it,
// from the end of that send until the time has passed; its finished comes at that end. PortState()
// shows both at once: Holding while a message is held, else the link.
//
// Times are milliseconds on the tick counter (platform/ticks.h). Use from one thread only.

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/midi_devices.h"
#include "platform/os/window_messages.h"

// Posted to the output port's notify window after each done notice; wparam and lparam 0.
constexpr unsigned WM_MIDIOUTDONE = WM_USER + 3;

class OMidiOut {
public:
    static constexpr std::uint32_t OpenCloseTimeout = 5000;  // ms for the open / close notice
    static constexpr std::uint32_t DoneTimeout = 10000;      // ms a long message may take
    static constexpr std::uint32_t WithdrawTimeout = 5000;   // ms for the withdrawn message
    static constexpr std::uint16_t SendBufferSize = 1024;    // bytes of the send buffer

    // What the port holds and waits for: the link, or Holding while the device keeps a message.
    // The library's flag decides whether the device is open; a port that is Closed or
    // AwaitingOpen holds no send buffer.
    enum class State {
        Closed,        // nothing held
        AwaitingOpen,  // an Open() gave up waiting for the open notice; a late one may come
        Open,          // the send buffer is held; bytes are sent
        Holding,       // the device did not let go of the last message: both blocks are kept
                       // and every byte put is dropped until a Close() sees it released
        Closing,       // a Close() gave up waiting for the close notice; the buffer is kept
    };

    explicit OMidiOut(std::int16_t deviceId);  // stores the number; allocates and opens nothing
    ~OMidiOut();                               // Close()
    OMidiOut(const OMidiOut&) = delete;
    OMidiOut& operator=(const OMidiOut&) = delete;

    // true: the device is open (also when it already was). An open that the device refuses at
    // once fails at once; only an open that the device accepted waits for its notice.
    bool Open();
    // Drops the queued sends not started yet and finishes the one in flight first.
    bool Close();  // true: closed; false: the device did not confirm (or still holds a message)
    // The device is open and the port holds its send buffer: bytes put are sent, unless a
    // message is held. Every other question of whether the port is open asks this, or the
    // device's own flag through DeviceOpen().
    bool IsOpen() const;
    // Why the last Open() failed, for the user; empty after an Open() that worked.
    const std::string& LastFailure() const { return lastFailure_; }
    bool ChangeDevice(std::int16_t newId);
    void PutByte(std::uint8_t byte);  // dropped while closed; flushes at 0xF7 and when full
    void Flush();                     // sends what the buffer holds as one long message
    // Sends bytes up to and including the first 0xF7, reading no further.
    void SendSysEx(const std::uint8_t* bytes);
    // Sends n messages lying back to back, reading nothing after the n-th 0xF7.
    void SendSysExSequence(const std::uint8_t* bytes, std::uint16_t n);
    // Sends one whole message of up to 65535 bytes (a 4104-byte bank) as one long message,
    // from a buffer of its own, after whatever waits in the send buffer. True when the device
    // reported it done; false when the port is closed or holds a message, or it timed out.
    bool SendLongMessage(const std::uint8_t* bytes, std::uint32_t count);

    // Queued sending. `messages` holds `count` system-exclusive messages back to back (nothing
    // after the count-th 0xF7 is sent; the data's end also ends the send). `finished` is
    // called with true when every message was reported done, with false when the send was
    // dropped, replaced, refused or given up; it is called from Pump() or Queue(), never
    // before Queue() has returned when a notify window is set. `starting` is called right
    // before the first message is handed over; when it returns false the send is dropped.
    using Finished = std::function<void(bool sent)>;
    void Queue(std::vector<std::uint8_t> messages, std::uint16_t count, bool replaceable,
               Finished finished = {}, std::function<bool()> starting = {});
    // Queues one message of up to 65535 bytes (a 4104-byte bank) that goes to the device as one
    // long message, not cut into send buffers. Once it is done the port holds back every other
    // send for `settleTime` ms; `finished` is called when that time has passed (or at once,
    // with false, when the message never started). Not replaceable, never replaced.
    void QueueWhole(std::vector<std::uint8_t> message, std::uint32_t settleTime,
                    Finished finished = {}, std::function<bool()> starting = {});
    // Goes on with the queued sends: takes the done notice of the message in flight, hands
    // over the next one, or withdraws a message whose time is up. Harmless at any time.
    void Pump();
    bool Busy() const { return InFlight() || current_ || !queue_.empty() || settle_; }
    // A message that asked for a settle time is done and that time has not passed yet.
    bool Settling() const { return settle_.has_value(); }
    // Blocks until nothing queued is in flight or waiting and no settle time is running (each
    // message bounded by the time-outs above).
    void FinishQueued();
    // Drops every queued send that has not started; the one in flight goes on.
    void DropQueued();
    // The window that gets WM_MIDIOUTDONE; set it before Open(). 0: queued sends block.
    void SetNotifyWindow(HWND window) { notifyWindow_ = window; }
    HWND NotifyWindow() const { return notifyWindow_; }
    // Called with the milliseconds after which Pump() must run even without a done notice.
    void SetWakeHook(std::function<void(std::uint32_t ms)> hook) { wakeHook_ = std::move(hook); }
    // Messages handed over by queued sends so far, and queued sends replaced by newer ones.
    std::uint64_t QueuedMessagesSent() const { return queuedMessagesSent_; }
    std::uint64_t SendsReplaced() const { return sendsReplaced_; }

    std::int16_t DeviceId() const { return deviceId_; }
    // Open, but its port has gone: every message is refused at once until it is closed and
    // opened again on a port that is there.
    bool Gone() const { return PortState() == State::Open && MidiOutHandleGone(handle_); }
    HMIDIOUT Handle() const { return handle_; }  // the device while it is open
    State PortState() const;
    std::uint16_t Fill() const { return fill_; }                          // bytes waiting
    const MIDIHDR* Header() const { return header_.get(); }               // null unless held
    const std::uint8_t* SendBuffer() const { return sendBuffer_.get(); }  // null unless held
    // A SendLongMessage's own buffer: null unless the device still holds that message.
    const std::uint8_t* LongMessage() const { return longMessage_.get(); }

private:
    // How far the port's own open and close went.
    enum class Link {
        Closed,        // nothing held
        AwaitingOpen,  // an Open() gave up waiting for the open notice; a late one may come
        Open,          // the send buffer is held; bytes are sent
        Closing,       // a Close() gave up waiting for the close notice; the buffer is kept
    };
    // What the device has of ours; see the table above.
    enum class SendPhase {
        Idle,         // nothing
        HandedOver,   // a message, awaiting its done notice
        Withdrawing,  // that message, withdrawn, awaiting the done notice of the reset
        Holding,      // a message the device did not let go: header and bytes are kept, and
                      // every byte put is dropped until a Close() sees it released
    };

    struct QueuedSend {
        std::vector<std::uint8_t> bytes;  // its messages back to back
        std::uint16_t count = 0;          // how many of them are sent
        bool replaceable = false;         // a newer replaceable send takes its place
        Finished finished;                // called once it has ended
        std::function<bool()> starting;   // called before its first message; false drops it
        bool whole = false;               // each message as one long message, however long
        std::uint32_t settleTime = 0;     // ms every other send waits once this one is done
        // While it is the send whose messages go out:
        std::size_t offset = 0;          // its next byte
        std::uint16_t messagesLeft = 0;  // its messages still to hand over
        bool ok = true;                  // no message of it failed so far
        bool started = false;            // a message of it was handed over
    };

    // A settle time that runs: every other send waits until it has passed.
    struct Settle {
        std::uint32_t start = 0;  // tick at which it began
        std::uint32_t time = 0;   // its length, ms
        Finished finished;        // the settling send's finished
        bool sent = false;        // what that is called with
    };

    static bool DeviceOpen();  // the library's flag: the device is open, whatever the port holds
    bool CanSend() const;      // IsOpen() and no message held
    bool InFlight() const {    // a message awaits its done notice
        return phase_ == SendPhase::HandedOver || phase_ == SendPhase::Withdrawing;
    }

    void StartNext();  // hands over queued messages until one is in flight or none is left
    void EndCurrent(bool sent);
    void Wake(std::uint32_t ms);
    void ReleaseBlocks();
    bool Fail(std::string reason);  // keeps the reason, returns false
    // The one handling of the header, for blocking and queued sends alike.
    enum class HandOff { Taken, NoHeader, Refused };
    // Hands `length` bytes at `data` to the device as one long message in a header of its own,
    // the done counter sampled first: Idle -> HandedOver. NoHeader: nothing reached the
    // device; Refused: the header is released again. Either way the phase stays Idle.
    HandOff Give(std::uint8_t* data, std::uint32_t length);
    bool DoneSinceHandOver() const;  // the done counter moved since that sample
    void Withdraw();                 // HandedOver -> Withdrawing; handedAt_ starts again
    void Release();                  // unprepares and frees the header: -> Idle
    // A blocking send: Give(), then waits for the done notice; true when it came. On a
    // time-out the message is withdrawn, and held when even that does not end it.
    bool HandOver(std::uint8_t* data, std::uint32_t length);
    bool Succeed();  // forgets the last reason, returns true

    std::int16_t deviceId_;              // output device 0 .. count - 1, or NoDevice
    HMIDIOUT handle_ = 0;                // the device while it is open
    Link link_ = Link::Closed;           // see Link
    SendPhase phase_ = SendPhase::Idle;  // see SendPhase
    std::unique_ptr<MIDIHDR> header_;    // header of the message with the device
                                         // (HandedOver, Withdrawing, Holding)
    std::uint32_t sample_ = 0;  // done counter before the hand-over of the message with the
                                // device (HandedOver, Withdrawing, Holding)
    std::unique_ptr<std::uint8_t[]> sendBuffer_;  // the send buffer, from Open to Close
    std::uint16_t fill_ = 0;                      // bytes waiting in the send buffer, 0..1024
    std::string lastFailure_;  // why the last Open() failed; empty when it worked
    std::unique_ptr<std::uint8_t[]> longMessage_;  // a SendLongMessage's buffer, while the
                                                   // device may still read it

    // Queued sending.
    HWND notifyWindow_ = 0;                        // gets WM_MIDIOUTDONE
    std::function<void(std::uint32_t)> wakeHook_;  // asks for a Pump() after some ms
    std::deque<QueuedSend> queue_;                 // not started yet, in order
    std::unique_ptr<QueuedSend> current_;          // the send whose messages go out now
    std::uint32_t handedAt_ = 0;                   // tick of a queued hand-over, or withdrawal
    // StartNext is running, whatever the phase: a call from one of the callbacks it runs
    // leaves the work to its loop.
    bool pumping_ = false;
    std::optional<Settle> settle_;          // the settle time that runs, if any
    std::vector<std::uint8_t> heldBytes_;   // a queued message the device still holds
    std::uint64_t queuedMessagesSent_ = 0;  // messages handed over by queued sends
    std::uint64_t sendsReplaced_ = 0;       // queued sends replaced by newer ones
};
