#pragma once
// The steps that the input and the output functions share: counting and describing the ports,
// opening and closing a device with its notices, and preparing headers.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/midi_backend.h"
#include "platform/midi_handles.h"

// Delivers a notice through the back end's Withhold hook.
void Notify(MidiBackend& backend, MidiNotice notice, std::function<void()> deliver);

// Ports of the chosen back end in that direction (0 when there is none).
unsigned PortCount(MidiDevice::Direction direction);

// Name and technology of port `deviceId` (inputs are all MOD_MIDIPORT); MMSYSERR_NODRIVER or
// MMSYSERR_BADDEVICEID when there is no such port.
MMRESULT DescribePort(MidiDevice::Direction direction, unsigned deviceId, MidiOutputPortInfo& port);

// Copies a port name into a capabilities record, cut to MAXPNAMELEN - 1 characters.
void CopyPortName(char (&target)[MAXPNAMELEN], const std::string& name);

// Checks the arguments, opens `device` on port `deviceId` of the chosen back end, registers it,
// stores its handle in `*handle` and gives the open notice.
MMRESULT OpenDevice(const std::shared_ptr<MidiDevice>& device, std::uint16_t* handle,
                    unsigned deviceId, MidiCallback callback, std::uintptr_t instance,
                    std::uint32_t flags);

// The end of a close, once the device holds nothing: closes its port, forgets its handle and
// gives the close notice.
void FinishClose(const std::shared_ptr<MidiDevice>& device);

// The header calls. Input buffers must have a length; output messages are checked when sent.
MMRESULT PrepareHeader(MidiDevice::Direction direction, std::uint16_t handle, MIDIHDR* header,
                       unsigned headerSize);
MMRESULT UnprepareHeader(MidiDevice::Direction direction, std::uint16_t handle, MIDIHDR* header,
                         unsigned headerSize);
