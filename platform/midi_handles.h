#pragma once
// An open device of either direction, and the handle table through which the API functions
// find it. Handles are unique over both directions; 0 is never one.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "platform/midi_backend.h"
#include "platform/midi_devices.h"

class MidiDevice {
public:
    enum class Direction { Input, Output };

    explicit MidiDevice(Direction direction) : direction(direction) {}
    virtual ~MidiDevice() = default;
    MidiDevice(const MidiDevice&) = delete;
    MidiDevice& operator=(const MidiDevice&) = delete;

    // Opens the back end's port `deviceNumber`; false with `error` set when it cannot.
    virtual bool OpenPort(std::string& error) = 0;
    // Closes it again: no delivery runs on the back end's thread after this returns.
    virtual void ClosePort() = 0;
    // Whether the device still holds `header` (queued for input, or not yet done).
    virtual bool Holds(const MIDIHDR* header) = 0;
    // Whether the port it is connected to has gone (midi_devices.h, MidiInHandleGone).
    virtual bool PortGone() const = 0;

    // Hands a notice to the program's callback.
    void Call(std::uint16_t message, std::uintptr_t param1, std::uintptr_t param2) {
        if (callback)
            callback(handle, message, instance, param1, param2);
    }

    const Direction direction;
    std::uint16_t handle = 0;         // given by RegisterDevice
    unsigned deviceNumber = 0;        // the port's number in the back end's list when opened
    MidiCallback callback = nullptr;  // the program's, with the instance value it gave
    std::uintptr_t instance = 0;
    MidiBackend* backend = nullptr;  // the back end the port belongs to
};

// Gives an opened device its handle and makes it findable.
void RegisterDevice(const std::shared_ptr<MidiDevice>& device);
// Makes the device with that handle unfindable; the handle may be given again later.
void UnregisterDevice(std::uint16_t handle);
// The open device with that handle in that direction, or null.
std::shared_ptr<MidiDevice> FindDevice(std::uint16_t handle, MidiDevice::Direction direction);

// The same, as the direction's own device type (Device::Kind names the direction).
template <class Device> std::shared_ptr<Device> Find(std::uint16_t handle) {
    return std::static_pointer_cast<Device>(FindDevice(handle, Device::Kind));
}

// For tests: holds the handle table's lock, which the program's calls take, until the object
// goes. The deliveries must not need it.
std::unique_lock<std::mutex> HoldHandleTableForTests();
