// Ports by name, the port watcher, and devices whose port has gone.

#include <atomic>
#include <string>

#include "platform/midi_device_route.h"
#include "platform/midi_device_steps.h"

namespace {

// The window told of port changes, 0 for none; atomic, so setting and notifying may happen on
// different threads.
std::atomic<HWND> portWatcher{0};

// Gives an empty name when the port cannot be described.
std::string DeviceName(MidiDevice::Direction direction, unsigned deviceId) {
    MidiOutputPortInfo port;
    if (DescribePort(direction, deviceId, port) != MMSYSERR_NOERROR)
        return "";
    return port.name;
}

// The first device of that direction whose port has this name: the back end's ports, then the
// built-in synthesizer.
std::int16_t IndexOf(MidiDevice::Direction direction, const std::string& name) {
    // An empty name would otherwise match the first device that DeviceName could not describe.
    if (name.empty())
        return NoDevice;
    const unsigned count = MidiDeviceCount(direction == MidiDevice::Direction::Input);
    // The bound keeps the index within the signed 16-bit result: the last one tried is 32766.
    for (unsigned i = 0; i < count && i < 0x7FFF; ++i)
        if (DeviceName(direction, i) == name)
            return static_cast<std::int16_t>(i);
    return NoDevice;
}

// An unknown handle, or one of the other direction, gives false: only a device still in the table
// can be reported as gone.
bool HandleGone(std::uint16_t handle, MidiDevice::Direction direction) {
    std::shared_ptr<MidiDevice> device = FindDevice(handle, direction);
    return device && device->PortGone();
}

}  // namespace

std::string MidiInDeviceName(unsigned deviceId) {
    return DeviceName(MidiDevice::Direction::Input, deviceId);
}

std::string MidiOutDeviceName(unsigned deviceId) {
    return DeviceName(MidiDevice::Direction::Output, deviceId);
}

std::int16_t FindMidiInDevice(const std::string& name) {
    return IndexOf(MidiDevice::Direction::Input, name);
}

std::int16_t FindMidiOutDevice(const std::string& name) {
    return IndexOf(MidiDevice::Direction::Output, name);
}

bool MidiBackendAvailable() {
    MidiBackend* backend = ChosenMidiBackend();
    return backend && backend->Available();
}

void SetMidiPortWatcher(HWND window) {
    portWatcher.store(window);
}

void NotifyMidiPortsChanged() {
    // Loaded once, so the window tested is the one posted to even if SetMidiPortWatcher changes it
    // meanwhile. Posting does not wait for the window to handle the message.
    if (HWND window = portWatcher.load())
        PostMessage(window, WM_MIDIPORTSCHANGED, 0, 0);
}

bool MidiInHandleGone(HMIDIIN handle) {
    return HandleGone(handle, MidiDevice::Direction::Input);
}

bool MidiOutHandleGone(HMIDIOUT handle) {
    return HandleGone(handle, MidiDevice::Direction::Output);
}
