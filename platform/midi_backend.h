#pragma once
// What a MIDI back end provides to the device layer (midi_in_devices.cpp, midi_out_devices.cpp
// and what they share): its port lists, opening a port for input or output, and sending.
// Buffers, queues, notices and timing are the device layer's; a back end only moves bytes.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/midi_devices.h"

// Receives the bytes of an open input port: a MIDI stream, in pieces of any size, on the back
// end's thread.
class MidiInputSink {
public:
    virtual void Arrive(const std::uint8_t* bytes, std::size_t count) = 0;

protected:
    ~MidiInputSink() = default;
};

// An open input port; destroying it closes the port, and no Arrive runs after that.
class MidiBackendInput {
public:
    virtual ~MidiBackendInput() = default;
    // True once the port it is connected to has gone, or the back end has; nothing arrives
    // after that. Safe to call from any thread.
    virtual bool Gone() const { return false; }
};

// An open output port.
class MidiBackendOutput {
public:
    virtual ~MidiBackendOutput() = default;
    // Hands one complete message to the MIDI system; false when it refused it.
    virtual bool Send(const std::uint8_t* bytes, std::size_t count) = 0;
    // True once the port it is connected to has gone, or the back end has.
    virtual bool Gone() const { return false; }
};

struct MidiOutputPortInfo {
    std::string name;
    std::uint16_t technology = MOD_MIDIPORT;
};

// The notices a back end may hold back (the test device does, on request).
enum class MidiNotice { InputOpen, InputClose, OutputOpen, OutputClose, Done, DoneOnReset };

class MidiBackend {
public:
    virtual ~MidiBackend() = default;

    virtual MidiSystem Api() const = 0;
    // Whether it can be reached now (a JACK server that has stopped cannot, until it is back).
    virtual bool Available() { return true; }
    virtual std::vector<std::string> InputPorts() = 0;
    virtual std::vector<MidiOutputPortInfo> OutputPorts() = 0;

    // Open port `device` of the current list; null with `error` set on failure.
    virtual std::unique_ptr<MidiBackendInput> OpenInput(unsigned device, MidiInputSink* sink,
                                                        std::string& error) = 0;
    virtual std::unique_ptr<MidiBackendOutput> OpenOutput(unsigned device, std::string& error) = 0;

    // A MIDI input port of our own named `name`, for other programs to connect to (a controller
    // keyboard that plays the built-in synthesizer): what reaches it goes to `sink`, whole
    // messages, on the back end's thread. It is not listed among the ports. Null, with `error`,
    // when the back end offers none. A port over JACK is there while the server is and comes back
    // with it: closing is only the object's destruction.
    virtual std::unique_ptr<MidiBackendInput>
    OpenOwnInput(const std::string& /*name*/, MidiInputSink* /*sink*/, std::string& error) {
        error = "no input port of our own on this MIDI system";
        return nullptr;
    }

    // True: a done notice comes when the message would have left a MIDI cable; false: at once.
    virtual bool CableTiming() const = 0;

    // Called before each notice; returning true means the back end keeps `deliver` and calls
    // it later (or never). The device layer then does not deliver the notice itself.
    virtual bool Withhold(MidiNotice /*notice*/, std::function<void()>& /*deliver*/) {
        return false;
    }

    // Told about each open and close, for the test device's bookkeeping.
    virtual void Opened(bool /*input*/, unsigned /*device*/) {}
    virtual void Closed(bool /*input*/, unsigned /*device*/) {}
};

// The RtMidi back end over the ALSA sequencer (`api` must be AlsaSequencer: JACK has a back end
// of our own); null with `error` set when the sequencer cannot be reached. Not available in
// builds without RtMidi.
std::unique_ptr<MidiBackend> MakeRtMidiBackend(MidiSystem api, std::string& error);

// The back end over our own JACK client (jack_backend.cpp). When no JACK server answers: null
// with `error` set, or with `evenWithoutServer` a back end that lists nothing until a server
// is there (the client keeps looking for one). Not available in builds without JACK.
std::unique_ptr<MidiBackend> MakeJackBackend(std::string& error, bool evenWithoutServer = false);

// The back end that MUTARA_MIDI_API=test selects: the in-process test device, which only test
// programs link (testing/test_midi_device.h provides it as they start); null in the program.
void ProvideTestMidiBackend(MidiBackend* backend);

// Makes `backend`, which lives as long as the process, the back end, whatever was chosen
// before (UseTestMidiDevice). Call it while no device is open.
void UseMidiBackend(MidiBackend& backend);

// The back end of this process (midi_backend_choice.cpp), chosen at the first call as
// midi_devices.h says; null when no MIDI system could be reached.
MidiBackend* ChosenMidiBackend();

// Why no back end could be reached, while there is none (empty otherwise).
std::string MidiUnreachableReason();

// The back end chosen so far, without choosing one (null: none could be reached, or none is
// chosen yet), and in `choice` a number that changes with every choice (0: none made yet).
MidiBackend* PeekChosenMidiBackend(std::uint64_t& choice);

// Moves the built-in synthesizer's own input port to the back end chosen now
// (builtin_midi_device.cpp). The choice calls it, without its lock, each time it changes.
void FollowMidiBackendChoice();

// Posts WM_MIDIPORTSCHANGED to the port watcher, if there is one. A back end calls it, from a
// thread that is not a MIDI thread, when its ports or its availability change.
void NotifyMidiPortsChanged();

// Records the text of a back-end failure for MidiLastErrorText().
void SetMidiLastErrorText(const std::string& text);

// Records it and writes it to standard error, as one line.
void ReportMidiError(const std::string& text);
