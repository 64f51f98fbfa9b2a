#pragma once
// Device numbers to ports: the one place that maps a device number of either list to the back
// end that serves it and that back end's own port number. The chosen back end's ports come
// first, in its order; the built-in synthesizer (builtin_midi_device.h) follows them.

#include <string>

#include "platform/midi_backend.h"

struct MidiDeviceRoute {
    MidiBackend* backend = nullptr;  // null: no such device
    unsigned port = 0;               // the port's number in that back end's list
};

// Devices in that direction now.
unsigned MidiDeviceCount(bool input);

// The route of device `deviceId`; backend is null when there is no such device.
MidiDeviceRoute RouteMidiDevice(bool input, unsigned deviceId);
