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
// Times are milliseconds on the tick counter (platform/ticks.h). Use from one thread only.

#include <cstdint>
#include <memory>
#include <string>

#include "platform/midi_devices.h"

class OMidiOut {
public:
    static constexpr std::uint32_t OpenCloseTimeout = 5000;  // ms for the open / close notice
    static constexpr std::uint32_t DoneTimeout = 10000;      // ms a long message may take
    static constexpr std::uint32_t WithdrawTimeout = 5000;   // ms for the withdrawn message
    static constexpr std::uint16_t SendBufferSize = 1024;    // bytes of the send buffer

    // What the port holds and waits for. The library's flag decides whether the device is
    // open; a port that is Closed or AwaitingOpen holds no send buffer.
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
    bool Close();  // true: closed; false: the device did not confirm (or still holds a message)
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

    std::int16_t DeviceId() const { return deviceId_; }
    HMIDIOUT Handle() const { return handle_; }  // the device while it is open
    State PortState() const { return state_; }
    std::uint16_t Fill() const { return fill_; }                          // bytes waiting
    const MIDIHDR* Header() const { return header_.get(); }               // null unless held
    const std::uint8_t* SendBuffer() const { return sendBuffer_.get(); }  // null unless held
    // A SendLongMessage's own buffer: null unless the device still holds that message.
    const std::uint8_t* LongMessage() const { return longMessage_.get(); }

private:
    void ReleaseBlocks();
    bool Fail(std::string reason);  // keeps the reason, returns false
    // Hands `length` bytes at `data` to the device as one long message and waits for it;
    // true when it was done. On a time-out the message is withdrawn or held (see State).
    bool HandOver(std::uint8_t* data, std::uint32_t length);
    bool Succeed();  // forgets the last reason, returns true

    std::int16_t deviceId_;                       // output device 0 .. count - 1, or NoDevice
    HMIDIOUT handle_ = 0;                         // the device while it is open
    State state_ = State::Closed;                 // see State
    std::unique_ptr<MIDIHDR> header_;             // header of the message being sent (in a
                                                  // flush, or while Holding)
    std::unique_ptr<std::uint8_t[]> sendBuffer_;  // the send buffer, from Open to Close
    std::uint16_t fill_ = 0;                      // bytes waiting in the send buffer, 0..1024
    std::uint32_t heldSample_ = 0;  // Holding: done counter sampled before that message went
    std::string lastFailure_;       // why the last Open() failed; empty when it worked
    std::unique_ptr<std::uint8_t[]> longMessage_;  // a SendLongMessage's buffer, while the
                                                   // device may still read it
};
