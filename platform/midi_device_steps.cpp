/*
 * Carries out the parts of the MIDI calls that input and output devices have in common. A device
 * number is first turned into a route, meaning a back end and that back end's own port number, and
 * the later steps work on the route. An open checks its arguments and the number, fills in the
 * device, opens its port, registers it and only then gives the open notice; a close runs the other
 * way and ends with the close notice. Failures come back as MMRESULT codes, and an open also
 * reports a bad number or a failed port as text.
 */
#include "platform/midi_device_steps.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/midi_device_route.h"

namespace {

using Direction = MidiDevice::Direction;

// The open and close notices of each direction.
struct Notices {
    // Each notice is kept in two forms: the value the Withhold hook is asked about, and the
    // message number the callback receives.
    MidiNotice open, close;
    std::uint16_t openMessage, closeMessage;
};

const Notices& NoticesOf(Direction direction) {
    static const Notices input{MidiNotice::InputOpen, MidiNotice::InputClose, MIM_OPEN, MIM_CLOSE};
    static const Notices output{MidiNotice::OutputOpen, MidiNotice::OutputClose, MOM_OPEN,
                                MOM_CLOSE};
    return direction == Direction::Input ? input : output;
}

std::size_t CountPorts(MidiBackend& backend, Direction direction) {
    return direction == Direction::Input ? backend.InputPorts().size()
                                         : backend.OutputPorts().size();
}

// Whether `deviceId` is one of the devices in that direction; reports why not. Without a back
// end only the built-in synthesizer can be one.
bool CheckDeviceNumber(MidiBackend* backend, Direction direction, unsigned deviceId,
                       MMRESULT& result) {
    const bool input = direction == Direction::Input;
    if (RouteMidiDevice(input, deviceId).backend)
        return true;
    const std::string name = input ? "input" : "output";
    const std::string device = "MIDI " + name + " device " + std::to_string(deviceId);
    // MMSYSERR_NODRIVER needs both no back end and no device in this direction. While the built-in
    // synthesizer is listed, a wrong number is a bad device id even without a back end.
    if (!backend && MidiDeviceCount(input) == 0) {
        ReportMidiError(device + ": no MIDI system reachable (" + MidiUnreachableReason() + ")");
        result = MMSYSERR_NODRIVER;
        return false;
    }
    const std::size_t count = MidiDeviceCount(input);
    // Only the chosen back end's ports decide whether the last failure is added, so the
    // synthesizer does not hide it: with no ports and one synthesizer output, device 3 "does not
    // exist (1 output devices; ...)".
    const std::size_t ports = backend ? CountPorts(*backend, direction) : 0;
    std::string why = ports == 0 ? MidiLastErrorText() : "";
    ReportMidiError(device + " does not exist (" + std::to_string(count) + " " + name + " devices" +
                    (why.empty() ? "" : "; " + why) + ")");
    result = MMSYSERR_BADDEVICEID;
    return false;
}

bool CheckOpenArguments(const void* handle, MidiCallback callback, std::uint32_t flags,
                        MMRESULT& result) {
    if (!handle || !callback) {
        result = MMSYSERR_INVALPARAM;
        return false;
    }
    if (flags != CALLBACK_FUNCTION) {
        result = MMSYSERR_INVALFLAG;
        return false;
    }
    return true;
}

}  // namespace

void Notify(MidiBackend& backend, MidiNotice notice, std::function<void()> deliver) {
    // When Withhold returns true the notice is not given here; otherwise it runs on the calling
    // thread before this returns.
    if (!backend.Withhold(notice, deliver))
        deliver();
}

unsigned PortCount(Direction direction) {
    return MidiDeviceCount(direction == Direction::Input);
}

MMRESULT DescribePort(Direction direction, unsigned deviceId, MidiOutputPortInfo& port) {
    const MidiDeviceRoute route = RouteMidiDevice(direction == Direction::Input, deviceId);
    if (!route.backend)
        return MidiDeviceCount(direction == Direction::Input) == 0 && !ChosenMidiBackend()
                   ? MMSYSERR_NODRIVER
                   : MMSYSERR_BADDEVICEID;
    if (direction == Direction::Input) {
        std::vector<std::string> ports = route.backend->InputPorts();
        // The list is fetched again after the route was found and may have become shorter, so the
        // number is checked before it is used as an index.
        if (route.port >= ports.size())
            return MMSYSERR_BADDEVICEID;
        port = {ports[route.port], MOD_MIDIPORT};
    } else {
        std::vector<MidiOutputPortInfo> ports = route.backend->OutputPorts();
        if (route.port >= ports.size())
            return MMSYSERR_BADDEVICEID;
        port = ports[route.port];
    }
    return MMSYSERR_NOERROR;
}

void CopyPortName(char (&target)[MAXPNAMELEN], const std::string& name) {
    std::size_t length = std::min(name.size(), MAXPNAMELEN - 1);
    std::memcpy(target, name.data(), length);
    target[length] = '\0';
}

MMRESULT OpenDevice(const std::shared_ptr<MidiDevice>& device, std::uint16_t* handle,
                    unsigned deviceId, MidiCallback callback, std::uintptr_t instance,
                    std::uint32_t flags) {
    MMRESULT result = MMSYSERR_NOERROR;
    if (!CheckOpenArguments(handle, callback, flags, result))
        return result;
    if (!CheckDeviceNumber(ChosenMidiBackend(), device->direction, deviceId, result))
        return result;
    // The port's number can differ from the caller's: with two back-end ports, device 2 is port 0
    // of the synthesizer. The device keeps the port's number, which Closed is given later.
    const MidiDeviceRoute route = RouteMidiDevice(device->direction == Direction::Input, deviceId);
    MidiBackend* backend = route.backend;
    device->deviceNumber = route.port;
    device->callback = callback;
    device->instance = instance;
    device->backend = backend;
    std::string error;
    if (!device->OpenPort(error)) {
        const char* name = device->direction == Direction::Input ? "input" : "output";
        ReportMidiError("MIDI " + std::string(name) + " device " + std::to_string(deviceId) + ": " +
                        error);
        return MMSYSERR_ERROR;
    }
    // Registered, and its handle stored, before the open notice goes out, so a callback run by
    // that notice can already use the handle.
    RegisterDevice(device);
    *handle = device->handle;
    const bool input = device->direction == Direction::Input;
    backend->Opened(input, route.port);
    const Notices& notices = NoticesOf(device->direction);
    Notify(*backend, notices.open,
           [device, message = notices.openMessage] { device->Call(message, 0, 0); });
    return MMSYSERR_NOERROR;
}

void FinishClose(const std::shared_ptr<MidiDevice>& device) {
    device->ClosePort();
    UnregisterDevice(device->handle);
    device->backend->Closed(device->direction == Direction::Input, device->deviceNumber);
    const Notices& notices = NoticesOf(device->direction);
    // The lambda shares ownership of the device, which is no longer registered, so it still exists
    // if the notice is given later.
    Notify(*device->backend, notices.close,
           [device, message = notices.closeMessage] { device->Call(message, 0, 0); });
}

MMRESULT PrepareHeader(Direction direction, std::uint16_t handle, MIDIHDR* header,
                       unsigned headerSize) {
    if (!FindDevice(handle, direction))
        return MMSYSERR_INVALHANDLE;
    // The size must match exactly. An output header of length 0 passes here, while an input buffer
    // of length 0 is refused.
    if (!header || headerSize != MidiHeaderSize || !header->lpData ||
        (direction == Direction::Input && header->dwBufferLength == 0))
        return MMSYSERR_INVALPARAM;
    header->dwFlags |= MHDR_PREPARED;
    return MMSYSERR_NOERROR;
}

MMRESULT UnprepareHeader(Direction direction, std::uint16_t handle, MIDIHDR* header,
                         unsigned headerSize) {
    std::shared_ptr<MidiDevice> device = FindDevice(handle, direction);
    if (!device)
        return MMSYSERR_INVALHANDLE;
    if (!header || headerSize != MidiHeaderSize)
        return MMSYSERR_INVALPARAM;
    // The flag may not be cleared while the device still has the header in use.
    if (device->Holds(header))
        return MIDIERR_STILLPLAYING;
    header->dwFlags &= ~MHDR_PREPARED;
    return MMSYSERR_NOERROR;
}
