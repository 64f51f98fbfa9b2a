// Ports by name, the port watcher, and devices whose port has gone.

#include <atomic>
#include <string>
#include <type_traits>

#include "midi_device_steps.h"

namespace {

std::atomic<HWND> portWatcher{0};

template <class Port> const std::string& NameOf(const Port& port) {
    if constexpr (std::is_same_v<Port, std::string>)
        return port;
    else
        return port.name;
}

template <class Ports> std::int16_t IndexOf(const Ports& ports, const std::string& name) {
    if (name.empty())
        return NoDevice;
    for (std::size_t i = 0; i < ports.size() && i < 0x7FFF; ++i)
        if (NameOf(ports[i]) == name)
            return static_cast<std::int16_t>(i);
    return NoDevice;
}

std::string DeviceName(MidiDevice::Direction direction, unsigned deviceId) {
    MidiOutputPortInfo port;
    if (DescribePort(direction, deviceId, port) != MMSYSERR_NOERROR)
        return "";
    return port.name;
}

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
    MidiBackend* backend = ChosenMidiBackend();
    return backend ? IndexOf(backend->InputPorts(), name) : NoDevice;
}

std::int16_t FindMidiOutDevice(const std::string& name) {
    MidiBackend* backend = ChosenMidiBackend();
    return backend ? IndexOf(backend->OutputPorts(), name) : NoDevice;
}

bool MidiBackendAvailable() {
    MidiBackend* backend = ChosenMidiBackend();
    return backend && backend->Available();
}

void SetMidiPortWatcher(HWND window) {
    portWatcher.store(window);
}

void NotifyMidiPortsChanged() {
    if (HWND window = portWatcher.load())
        PostMessage(window, WM_MIDIPORTSCHANGED, 0, 0);
}

bool MidiInHandleGone(HMIDIIN handle) {
    return HandleGone(handle, MidiDevice::Direction::Input);
}

bool MidiOutHandleGone(HMIDIOUT handle) {
    return HandleGone(handle, MidiDevice::Direction::Output);
}
