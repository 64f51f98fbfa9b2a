#pragma once
// The MIDI device interface of the program: devices are numbered 0 .. count - 1 per direction,
// opened with a callback function that receives the open, close, data, long-data and done
// notices, and fed or drained through buffer headers, as on the old multimedia layer.
//
// The devices are the ports of one back end, chosen once per process at the first call:
//   MUTARA_MIDI_API=alsa   the ALSA sequencer
//   MUTARA_MIDI_API=jack   JACK
//   MUTARA_MIDI_API=test   the in-process test device (testing/test_midi_device.h), in test
//                          programs only; elsewhere it counts as unset
//   unset                  the ALSA sequencer, or JACK when the sequencer cannot be opened
// UseTestMidiDevice() selects the test device from code. The program's own ports are not listed.
//
// Input: system-exclusive bytes are copied into the buffer at the head of the queue
// (midiInAddBuffer); when it is full or the end byte 0xF7 has been stored, it leaves the queue
// and goes to the callback with MIM_LONGDATA; until then midiInGetBytesRecorded tells how many
// it holds (a bank coming slowly fills a buffer over seconds). With no buffer queued the bytes
// are dropped. A message cut short by another status byte is dropped from the buffer that
// holds its end. A message longer than the largest buffer queued, or than 8192 bytes if that
// is more (a bank dump of 4104 bytes comes through a 1024-byte buffer in pieces), is cut off
// there: the buffer that holds its last bytes is emptied and the rest, up to its end byte or
// the next status byte, is dropped. So an endless message keeps memory flat and never runs
// into the next one.
// Short messages arrive as MIM_DATA, packed: status in bits 0-7, first data byte in bits 8-15,
// second in bits 16-23. Notices are delivered on the back end's thread (for JACK, its process
// thread), or on the caller's thread during midiInOpen, midiInClose, midiInStop and
// midiInReset.
//
// Output: midiOutLongMsg hands the message to the back end at once; its MOM_DONE notice comes
// when the message would have left a MIDI 1.0 cable: its bytes x 320 us (31 250 baud, 10 bits a
// byte) after the hand-over, behind any message still on the cable, never earlier.
// midiOutReset withdraws the messages still pending and gives their done notices at once.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

#include "platform/os/window_messages.h"

using HMIDIIN = std::uint16_t;   // an open input device; 0 is none
using HMIDIOUT = std::uint16_t;  // an open output device; 0 is none
using MMRESULT = unsigned;       // MMSYSERR_NOERROR or one of the errors below

// The device number that means no device (settings, ports, MIDI setup).
constexpr std::int16_t NoDevice = -1;

// Results.
constexpr MMRESULT MMSYSERR_NOERROR = 0;
constexpr MMRESULT MMSYSERR_ERROR = 1;         // the back end failed; see MidiLastErrorText()
constexpr MMRESULT MMSYSERR_BADDEVICEID = 2;   // no device with that number
constexpr MMRESULT MMSYSERR_ALLOCATED = 4;     // the device is in use
constexpr MMRESULT MMSYSERR_INVALHANDLE = 5;   // not an open device
constexpr MMRESULT MMSYSERR_NODRIVER = 6;      // no MIDI back end could be reached
constexpr MMRESULT MMSYSERR_NOMEM = 7;         // out of memory
constexpr MMRESULT MMSYSERR_INVALFLAG = 10;    // a flag other than CALLBACK_FUNCTION
constexpr MMRESULT MMSYSERR_INVALPARAM = 11;   // a null pointer, a wrong size or length
constexpr MMRESULT MIDIERR_UNPREPARED = 64;    // the header is not prepared
constexpr MMRESULT MIDIERR_STILLPLAYING = 65;  // the device still holds the header

// Notice numbers, the callback's message argument.
constexpr std::uint16_t MIM_OPEN = 0x3C1;   // input opened
constexpr std::uint16_t MIM_CLOSE = 0x3C2;  // input closed
constexpr std::uint16_t MIM_DATA = 0x3C3;   // param1: short message packed; param2: ms since start
constexpr std::uint16_t MIM_LONGDATA = 0x3C4;   // param1: address of the MIDIHDR handed back
constexpr std::uint16_t MIM_ERROR = 0x3C5;      // an invalid short message (param1 as MIM_DATA)
constexpr std::uint16_t MIM_LONGERROR = 0x3C6;  // a buffer handed back with an invalid message
constexpr std::uint16_t MOM_OPEN = 0x3C7;       // output opened
constexpr std::uint16_t MOM_CLOSE = 0x3C8;      // output closed
constexpr std::uint16_t MOM_DONE = 0x3C9;       // param1: address of the MIDIHDR that is done

// Open flag: the callback argument is a function of type MidiCallback.
constexpr std::uint32_t CALLBACK_FUNCTION = 0x00030000;

// The callback: device handle, notice number, the instance value given to the open, and two
// notice parameters. It runs on a thread of the MIDI layer: it must not block.
using MidiCallback = void (*)(std::uint16_t device, std::uint16_t message, std::uintptr_t instance,
                              std::uintptr_t param1, std::uintptr_t param2);

// Buffer header of a system-exclusive buffer, in the old layer's order. The program fills the
// first five fields; the layer owns the others.
struct MIDIHDR {
    std::uint8_t* lpData;           // the buffer
    std::uint32_t dwBufferLength;   // its length in bytes (input: capacity; output: message length)
    std::uint32_t dwBytesRecorded;  // input: bytes stored so far
    std::uintptr_t dwUser;          // the program's own value
    std::uint32_t dwFlags;          // MHDR_DONE, MHDR_PREPARED, MHDR_INQUEUE
    MIDIHDR* lpNext;                // the layer's link while the header is queued
    std::uintptr_t reserved;        // the layer's
};
// The header size that every header call takes (28 on the old 16-bit layer).
constexpr unsigned MidiHeaderSize = sizeof(MIDIHDR);

constexpr std::uint32_t MHDR_DONE = 0x1;      // handed back by the device
constexpr std::uint32_t MHDR_PREPARED = 0x2;  // prepared
constexpr std::uint32_t MHDR_INQUEUE = 0x4;   // held by the device

// Device capabilities. Product names are cut to MAXPNAMELEN - 1 characters.
constexpr std::size_t MAXPNAMELEN = 64;

struct MIDIINCAPS {
    std::uint16_t wMid;            // manufacturer (0: unknown)
    std::uint16_t wPid;            // product (0: unknown)
    std::uint32_t vDriverVersion;  // major in the high byte, minor in the low byte
    char szPname[MAXPNAMELEN];     // product name, NUL-terminated
};

struct MIDIOUTCAPS {
    std::uint16_t wMid;
    std::uint16_t wPid;
    std::uint32_t vDriverVersion;
    char szPname[MAXPNAMELEN];
    std::uint16_t wTechnology;   // MOD_MIDIPORT ... MOD_MAPPER
    std::uint16_t wVoices;       // 0 for a port
    std::uint16_t wNotes;        // 0 for a port
    std::uint16_t wChannelMask;  // 0xFFFF for a port
    std::uint32_t dwSupport;     // 0
};

constexpr std::uint16_t MOD_MIDIPORT = 1;  // a hardware MIDI port (every back-end port)
constexpr std::uint16_t MOD_SYNTH = 2;
constexpr std::uint16_t MOD_SQSYNTH = 3;
constexpr std::uint16_t MOD_FMSYNTH = 4;
constexpr std::uint16_t MOD_MAPPER = 5;

// Input.
unsigned midiInGetNumDevs();
MMRESULT midiInGetDevCaps(unsigned deviceId, MIDIINCAPS* caps, unsigned capsSize);
// The open notice reaches the callback before midiInOpen returns.
MMRESULT midiInOpen(HMIDIIN* handle, unsigned deviceId, MidiCallback callback,
                    std::uintptr_t instance, std::uint32_t flags);
MMRESULT midiInPrepareHeader(HMIDIIN handle, MIDIHDR* header, unsigned headerSize);
MMRESULT midiInUnprepareHeader(HMIDIIN handle, MIDIHDR* header, unsigned headerSize);
MMRESULT midiInAddBuffer(HMIDIIN handle, MIDIHDR* header, unsigned headerSize);
MMRESULT midiInStart(HMIDIIN handle);  // input reaches the callback from now on
// Stops input; a partly filled buffer is handed back, empty ones stay queued.
MMRESULT midiInStop(HMIDIIN handle);
// Stops input and hands back every queued buffer with what it recorded.
MMRESULT midiInReset(HMIDIIN handle);
// The bytes that the buffer at the head of the queue holds so far, of a system-exclusive
// message not handed back yet (0 when no buffer is queued): its dwBytesRecorded as it stood
// after the last piece of input. Any thread; it does not wait for a delivery in progress.
MMRESULT midiInGetBytesRecorded(HMIDIIN handle, std::uint32_t* bytes);
// Fails with MIDIERR_STILLPLAYING while buffers are queued. Once the last delivery on the back
// end's thread has finished, the close notice reaches the callback, before midiInClose returns.
MMRESULT midiInClose(HMIDIIN handle);

// Output.
unsigned midiOutGetNumDevs();
MMRESULT midiOutGetDevCaps(unsigned deviceId, MIDIOUTCAPS* caps, unsigned capsSize);
MMRESULT midiOutOpen(HMIDIOUT* handle, unsigned deviceId, MidiCallback callback,
                     std::uintptr_t instance, std::uint32_t flags);
MMRESULT midiOutPrepareHeader(HMIDIOUT handle, MIDIHDR* header, unsigned headerSize);
MMRESULT midiOutUnprepareHeader(HMIDIOUT handle, MIDIHDR* header, unsigned headerSize);
// Sends dwBufferLength bytes of lpData as one message (1 .. 65535 bytes).
MMRESULT midiOutLongMsg(HMIDIOUT handle, MIDIHDR* header, unsigned headerSize);
// Withdraws every message still pending: each gets its done notice now.
MMRESULT midiOutReset(HMIDIOUT handle);
// Fails with MIDIERR_STILLPLAYING while a message is pending.
MMRESULT midiOutClose(HMIDIOUT handle);

// The back end.
enum class MidiSystem { AlsaSequencer, Jack, Test };

// The back end in use, choosing it now if none is chosen yet.
MidiSystem CurrentMidiSystem();
const char* MidiSystemName(MidiSystem api);  // "ALSA sequencer", "JACK", "test device"

// Chooses the back end on a thread of its own, so that reaching it (opening the JACK client,
// some 25 ms) does not hold up the caller's thread; a call that needs the back end before it is
// ready waits for it. Then calls `chosen`, when given, on that thread. Keep the thread it
// returns while the back end is in use (destroying it waits for the choice to be made).
std::jthread ChooseMidiSystemInBackground(std::function<void()> chosen = {});

// Whether a MIDI system (the ALSA sequencer, a JACK server, or the test device) can be
// reached. When none could be reached before, it looks again and takes the one it finds now.
bool MidiSystemReachable();

// Makes the back end "none reachable", as on a machine without ALSA sequencer and JACK server,
// with `reason` as the last failure's text. For tests; UseMidiBackend() undoes it.
void UseNoMidiSystem(const std::string& reason);

// Text of the last back-end failure in this process (empty when there was none), for example
// "JACK server not running". Open failures are also written to standard error.
std::string MidiLastErrorText();

// Ports by name, and ports that come and go. A port's name is its full name on its back end
// (JACK: "client:port"); it finds the port again when the list has changed around it.

// Full name of input port `deviceId` (output port), "" when there is no such port.
std::string MidiInDeviceName(unsigned deviceId);
std::string MidiOutDeviceName(unsigned deviceId);

// Number of the input (output) port of that name now, or NoDevice.
std::int16_t FindMidiInDevice(const std::string& name);
std::int16_t FindMidiOutDevice(const std::string& name);

// Whether the back end can be reached now: false while the JACK server is away, and while no
// MIDI system at all can be reached. Unlike MidiSystemReachable, it never chooses a back end.
bool MidiBackendAvailable();

// The window that gets WM_MIDIPORTSCHANGED (wparam 0, lparam 0), posted from a thread that is
// not a MIDI thread whenever a port appears or disappears, the port of an open device goes
// away, or the back end goes away or comes back. 0: none.
void SetMidiPortWatcher(HWND window);

// True once the port of the open device has gone (its instrument went away, or the back end
// did). It stays gone until closed: sends then fail at once (midiOutLongMsg returns
// MMSYSERR_ERROR and gives no done notice) and the input delivers nothing. Reopen the device
// by name when its port is listed again. False for a handle that is not open.
bool MidiInHandleGone(HMIDIIN handle);
bool MidiOutHandleGone(HMIDIOUT handle);
