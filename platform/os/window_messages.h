#pragma once
// Window handles and posted messages. A window handle is a 16-bit number in a process-wide
// registry; whoever owns a window registers a poster for it, and PostMessage hands a message to
// that poster. The GUI registers posters built on QCoreApplication::postEvent, so a message
// posted from a MIDI thread arrives on the GUI thread as a queued event, in order; tests
// register posters of their own. Everything here is safe to call from any thread.

#include <cstdint>
#include <functional>

using HWND = std::uint16_t;     // window handle; 0 is no window
using WPARAM = std::uintptr_t;  // the 16-bit message parameter (a command identifier, say)
using LPARAM = std::intptr_t;   // the 32-bit message parameter (0 for our own messages)

constexpr unsigned WM_COMMAND = 0x0111;        // wparam: command identifier, lparam: 0
constexpr unsigned WM_USER = 0x0400;           // first message number free for programs
constexpr unsigned WM_REMOTECONTROL = 0x0401;  // posted by the MIDI-in callback; wparam: command
// Posted by the MIDI layer to the port watcher (midi_devices.h) when ports come or go; 0, 0.
constexpr unsigned WM_MIDIPORTSCHANGED = 0x0402;
// 0x0403 is the MIDI output's WM_MIDIOUTDONE (midi/midi_out.h).
// Posted by the built-in synthesizer to its audio watcher (instrument/builtin_synth.h) when its
// audio output is lost (wparam 0) or plays again (wparam 1) on its own; lparam 0.
constexpr unsigned WM_AUDIOCHANGED = 0x0404;

// Queues one message for the window; returns false when it could not be queued. Called with
// the registry's lock held: it must not register or unregister windows itself.
using WindowPoster =
    std::function<bool(HWND window, unsigned message, WPARAM wparam, LPARAM lparam)>;

// Registers a window and returns its new handle (never 0), or 0 when all 65535 are in use.
HWND RegisterWindow(WindowPoster poster);

// Forgets the window. When it returns, no PostMessage is still running the window's poster.
void UnregisterWindow(HWND window);

// Hands the message to the window's poster. False for an unknown handle or when the poster
// refused it; the message is then lost (the MIDI callbacks ignore this result).
//
// On a MIDI thread (inside a MidiThreadScope) it neither locks nor allocates: the message goes
// into a lock-free queue, and the message carrier, a thread of its own, hands it to the poster
// soon after, in the order posted. The result is then true when the message was queued. The
// one system call is the carrier's wake-up, once per message posted.
bool PostMessage(HWND window, unsigned message, WPARAM wparam, LPARAM lparam);

// Marks the calling thread as a MIDI thread for the lifetime of the object (the device layer
// sets one around every delivery). Scopes nest.
class MidiThreadScope {
public:
    MidiThreadScope();
    ~MidiThreadScope();
    MidiThreadScope(const MidiThreadScope&) = delete;
    MidiThreadScope& operator=(const MidiThreadScope&) = delete;
};

// Whether the calling thread is inside a MidiThreadScope.
bool OnMidiThread();

// Starts the message carrier, if it is not running yet. Call it off the MIDI threads, before
// they may post (opening an input device does).
void StartMessageCarrier();

// Returns once every message queued on a MIDI thread before the call has been handed to its
// poster (or dropped for an unknown window).
void FlushMidiThreadMessages();
