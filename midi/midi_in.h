#pragma once
// The program's MIDI input port. It owns the receive ring and installs it in the callback
// library, opens, switches and closes the input device with the library's MIHANDLER, and hands
// out the received system-exclusive bytes one at a time, with or without a time-out. Whether
// the device is open is the library's flag (miIsOpen), set and cleared by the callback; the
// port's own state says which blocks it holds and what it still waits for.
//
// Times are milliseconds on the tick counter (platform/ticks.h); a wait ends when more than its
// limit has passed, the difference of two readings taken modulo 2^32. Every wait holds the
// calling thread until its result is known. Use from one thread only.

#include <cstdint>
#include <memory>
#include <string>

#include "mtmidi/mtmidi.h"
#include "platform/midi_devices.h"
#include "platform/os/window_messages.h"

class OMidiIn {
public:
    static constexpr std::uint32_t OpenCloseTimeout = 5000;  // ms for the open / close notice
    static constexpr std::uint32_t ByteTimeout = 10000;      // ms ReadByte waits for one byte
    static constexpr std::uint32_t InputBufferSize = 1024;   // bytes of the one input buffer

    // What the port holds and waits for. The library's flag decides whether the device is
    // open; a port that is Closed or AwaitingOpen holds no input buffer.
    enum class State {
        Closed,        // only the ring
        AwaitingOpen,  // an Open() gave up waiting for the open notice; a late one may come
        Open,          // the device has the input buffer queued
        Closing,       // a Close() gave up waiting for the close notice; the blocks are kept
    };

    // Allocates the ring and installs it in the library; does not open the device. When the
    // ring cannot be allocated, nothing is installed and every Open() fails.
    explicit OMidiIn(std::int16_t deviceId);
    ~OMidiIn();  // Close(), then uninstalls and frees the ring
    OMidiIn(const OMidiIn&) = delete;
    OMidiIn& operator=(const OMidiIn&) = delete;

    // true: the device is open (also when it already was). An open that the device refuses at
    // once fails at once; only an open that the device accepted waits for its notice.
    bool Open();
    bool Close();  // true: closed; false: the device did not confirm within 5000 ms
    // Why the last Open() failed, for the user ("no answer from the device within 5000 ms");
    // empty after an Open() that worked.
    const std::string& LastFailure() const { return lastFailure_; }
    bool ChangeDevice(std::int16_t newId);  // while closed only stores the number
    void ClearBuffer();                     // discards every byte held in the ring
    bool TryReadByte(std::uint8_t& byte);   // false: the ring is empty
    bool ReadByte(std::uint8_t& byte);      // false: no byte within 10000 ms
    // Bytes of a system-exclusive message on its way that the input buffer holds and the ring
    // has not had yet: the buffer hands them on only once the message ends or the buffer is
    // full (midiInGetBytesRecorded). 0 while the device is not open.
    std::uint32_t BytesArriving() const;

    // One receive at a time reads the ring: the one running marks it taken (OQueuedRequest)
    // and another one does not start meanwhile.
    bool Taken() const { return taken_; }
    void SetTaken(bool taken) { taken_ = taken; }

    // The window that receives WM_REMOTECONTROL from the callback; set it before Open().
    void SetNotifyWindow(HWND window) { notifyWindow_ = window; }

    std::int16_t DeviceId() const { return deviceId_; }
    HMIDIIN Handle() const { return handle_; }  // the device while it is open
    // Open, but its port has gone (the instrument went away, or the MIDI system did): nothing
    // arrives until it is closed and opened again on a port that is there.
    bool Gone() const { return state_ == State::Open && MidiInHandleGone(handle_); }
    HWND NotifyWindow() const { return notifyWindow_; }
    State PortState() const { return state_; }
    // The receive ring, or null when it could not be had. Tests and benchmarks look at (and
    // set) its counters through it.
    MidiBuffer* Ring() const { return ring_.get(); }
    const MIDIHDR* Header() const { return header_.get(); }             // null unless held
    const std::uint8_t* InputData() const { return inputData_.get(); }  // null unless held

private:
    void ReleaseBlocks();
    bool Fail(std::string reason);  // keeps the reason, returns false
    bool Succeed();                 // forgets the last reason, returns true

    std::int16_t deviceId_;                      // input device 0 .. count - 1, or NoDevice
    HMIDIIN handle_ = 0;                         // the device while it is open
    HWND notifyWindow_ = 0;                      // receives WM_REMOTECONTROL
    State state_ = State::Closed;                // see State
    std::unique_ptr<MidiBuffer> ring_;           // the receive ring, from construction on
    std::unique_ptr<MIDIHDR> header_;            // the input buffer header, while open
    std::unique_ptr<std::uint8_t[]> inputData_;  // the 1024-byte input buffer, while open
    std::string lastFailure_;                    // why the last Open() failed; empty when it worked
    bool taken_ = false;                         // a receive reads the ring
};
