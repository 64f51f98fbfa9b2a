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

#include "platform/midi_devices.h"

class OMidiOut {
public:
    static constexpr std::uint32_t OpenCloseTimeout = 5000;  // ms for the open / close notice
    static constexpr std::uint32_t DoneTimeout = 10000;      // ms a long message may take
    static constexpr std::uint32_t WithdrawTimeout = 5000;   // ms for the withdrawn message
    static constexpr std::uint16_t SendBufferSize = 1024;    // bytes of the send buffer

    explicit OMidiOut(std::int16_t deviceId);  // stores the number; allocates and opens nothing
    ~OMidiOut();                               // Close()
    OMidiOut(const OMidiOut&) = delete;
    OMidiOut& operator=(const OMidiOut&) = delete;

    bool Open();   // true: the device is open (also when it already was)
    bool Close();  // true: closed; false: the device did not confirm (or still holds a message)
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

    std::int16_t deviceId;                       // output device 0 .. count - 1, or NoDevice
    HMIDIOUT handle;                             // the device while it is open
    std::unique_ptr<MIDIHDR> headerMemory;       // header of the message being sent (in a flush)
    MIDIHDR* header;                             // its address, or null
    std::unique_ptr<std::uint8_t[]> sendMemory;  // the send buffer, from Open to Close
    std::uint8_t* sendBuffer;                    // its address, or null
    std::uint16_t fill;                          // bytes waiting in the send buffer, 0..1024
    bool messageHeld;          // the device did not let go of the last message: keep both blocks
    std::uint32_t heldSample;  // done counter sampled before that message was handed over
    bool opening;  // an Open() gave up waiting for the open notice; a late one may still come
    std::unique_ptr<std::uint8_t[]> longMemory;  // a SendLongMessage's buffer, while the device
                                                 // may still read it

private:
    // Hands `length` bytes at `data` to the device as one long message and waits for it;
    // true when it was done. On a time-out the message is withdrawn or held (see above).
    bool HandOver(std::uint8_t* data, std::uint32_t length);
};
