#pragma once
// The in-process test device: a MIDI back end without any MIDI system, for unit tests. It lists
// the devices it is told to, records every long message sent to its outputs, delivers scripted
// input in chunks of any size, and can withhold the open, close and done notices.
//
// Only test programs link it (the library mutara_testing). Select it with UseTestMidiDevice() or
// MUTARA_MIDI_API=test, then reach it through TestMidiDevice::Instance(). Done notices come at
// once, during midiOutLongMsg, unless withheld. Everything here may be called from any thread.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "platform/midi_devices.h"

// Makes the in-process test device the back end, whatever was chosen before. Call it while no
// device is open, before the code under test touches MIDI.
void UseTestMidiDevice();

class TestMidiDevice {
public:
    // Notices the device does not deliver while the flag is set; a withheld notice is kept and
    // comes with ReleaseWithheldNotices().
    struct Faults {
        bool withholdInputOpen = false;
        bool withholdInputClose = false;
        bool withholdOutputOpen = false;
        bool withholdOutputClose = false;
        bool withholdDone = false;         // the done notice after midiOutLongMsg
        bool withholdDoneOnReset = false;  // and also the one that midiOutReset gives
    };

    struct OutputDevice {
        std::string name;
        std::uint16_t technology = MOD_MIDIPORT;
    };

    // Called for every long message sent to an output, after it has been recorded, on the
    // sending thread (before midiOutLongMsg returns). An instrument stand-in answers from here.
    using Responder = std::function<void(const std::vector<std::uint8_t>& message)>;

    static TestMidiDevice& Instance();

    // Back to the start: inputs "Test In 1", "Test In 2", outputs "Test Out 1", "Test Out 2"
    // (MIDI ports), no faults, nothing recorded, no responder, nothing withheld, every port
    // listed and the back end there. Devices that are open stay open.
    void Reset();

    void SetInputDevices(std::vector<std::string> names);
    void SetOutputDevices(std::vector<OutputDevice> devices);
    void SetFaults(const Faults& faults);
    Faults GetFaults() const;
    void SetResponder(Responder responder);

    // Feeds bytes to every started input device, `chunkSize` bytes per arrival (0: all at once),
    // on the calling thread. The bytes form a MIDI stream: system-exclusive bytes go into the
    // queued buffers, other messages arrive as MIM_DATA (running status understood).
    void DeliverInput(std::span<const std::uint8_t> bytes, std::size_t chunkSize = 0);

    // Input ports of our own (a keyboard port that other programs would connect to): the names
    // of those open now, and one message of `bytes` sent to the port of that name, as if from a
    // program connected to it, on the calling thread; false when no such port is open.
    std::vector<std::string> OwnInputs() const;
    bool DeliverToOwnInput(const std::string& name, std::span<const std::uint8_t> bytes);

    // Faults of the MIDI system around the device, as an instrument unplugged or a stopped JACK
    // server cause them. Each posts WM_MIDIPORTSCHANGED to the port watcher, and so does a
    // change of the lists above. An open device whose port is no longer listed is gone
    // (MidiInHandleGone) and stays gone until it is closed.
    // The port of that name (input, output or both) is no longer listed.
    void RemovePort(const std::string& name);
    // It is listed again, in its old place.
    void RestorePort(const std::string& name);
    // The back end goes away (no ports listed, opens fail, MidiBackendAvailable() false, every
    // open device gone) or comes back.
    void SetBackendAvailable(bool available);

    // Delivers every withheld notice now, in the order withheld.
    void ReleaseWithheldNotices();
    std::size_t WithheldNoticeCount() const;

    // The long messages sent so far, in order, each exactly as handed over.
    std::vector<std::vector<std::uint8_t>> SentMessages() const;
    void ClearSentMessages();

    // Devices open now, and the device numbers they were opened with.
    std::size_t OpenInputCount() const;
    std::size_t OpenOutputCount() const;
    std::vector<unsigned> OpenInputDevices() const;
    std::vector<unsigned> OpenOutputDevices() const;

private:
    TestMidiDevice() = default;
};
