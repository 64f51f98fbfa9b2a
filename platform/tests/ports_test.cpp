// Ports by name and ports that come and go, over the test device's fault hooks: names and
// finding them, the port watcher's message, devices whose port has gone, and a back end that
// goes away and comes back.

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "platform/midi_devices.h"
#include "testing/test_midi_device.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

std::atomic<unsigned> notices{0};  // notices of any kind the devices gave

void Count(std::uint16_t, std::uint16_t, std::uintptr_t, std::uintptr_t, std::uintptr_t) {
    notices.fetch_add(1);
}

TestMidiDevice& Device() {
    return TestMidiDevice::Instance();
}

class Ports : public ::testing::Test {
protected:
    // The test device is one shared instance, so it is reset first to drop whatever an earlier
    // test left. The lists are filled before the watcher is set, so these calls add nothing to
    // changes.
    void SetUp() override {
        UseTestMidiDevice();
        Device().Reset();
        Device().SetInputDevices({"Keyboard:out", "Synth:out"});
        Device().SetOutputDevices({{"Keyboard:in", MOD_MIDIPORT}, {"Synth:in", MOD_MIDIPORT}});
        // A message with a nonzero parameter isn't counted, so a wrong payload shows up as a
        // missing change in the tests that expect one.
        watcher = RegisterWindow([this](HWND, unsigned message, WPARAM wparam, LPARAM lparam) {
            if (message == WM_MIDIPORTSCHANGED && wparam == 0 && lparam == 0)
                changes.fetch_add(1);
            return true;
        });
        SetMidiPortWatcher(watcher);
        notices = 0;
    }
    // The watcher's function captures this fixture, so it is detached and unregistered before the
    // fixture goes. The reset comes last, when the changes it makes can no longer reach that
    // function.
    void TearDown() override {
        SetMidiPortWatcher(0);
        UnregisterWindow(watcher);
        Device().Reset();
    }

    HWND watcher = 0;
    std::atomic<unsigned> changes{0};  // WM_MIDIPORTSCHANGED posted to the watcher
};

TEST_F(Ports, NamesAndFindingByName) {
    EXPECT_EQ(MidiInDeviceName(1), "Synth:out");
    EXPECT_EQ(MidiOutDeviceName(0), "Keyboard:in");
    // Indexes start at 0, so with two inputs 2 is the first one out of range. It gives an empty
    // name, and the search below finds no device for an empty name.
    EXPECT_EQ(MidiInDeviceName(2), "");
    EXPECT_EQ(FindMidiInDevice("Synth:out"), 1);
    EXPECT_EQ(FindMidiOutDevice("Synth:in"), 1);
    EXPECT_EQ(FindMidiOutDevice("Synth:out"), NoDevice) << "each direction has its own list";
    EXPECT_EQ(FindMidiInDevice(""), NoDevice);
    EXPECT_EQ(FindMidiInDevice("Synth"), NoDevice) << "only the full name finds a port";
    // A port listed before it moves the other down: the name still finds it.
    Device().SetInputDevices({"Decoy:out", "Keyboard:out", "Synth:out"});
    // An index saved before the change would now open the wrong port: 1 was "Synth:out" and is now
    // "Keyboard:out".
    EXPECT_EQ(FindMidiInDevice("Synth:out"), 2);
    EXPECT_TRUE(MidiBackendAvailable());
}

TEST_F(Ports, APortThatGoesIsNoLongerListedAndComesBackInItsPlace) {
    unsigned before = changes;
    Device().RemovePort("Keyboard:in");
    // The count is read straight after the call, so the message has to be posted before RemovePort
    // returns, and exactly once.
    EXPECT_EQ(changes, before + 1);
    EXPECT_EQ(midiOutGetNumDevs(), 1u);
    EXPECT_EQ(FindMidiOutDevice("Keyboard:in"), NoDevice);
    // The ports behind the removed one close up, so "Synth:in" moves from 1 to 0. When
    // "Keyboard:in" returns it takes index 0 again and isn't added at the end.
    EXPECT_EQ(FindMidiOutDevice("Synth:in"), 0);
    EXPECT_EQ(midiInGetNumDevs(), 2u) << "the other direction keeps its ports";
    Device().RestorePort("Keyboard:in");
    EXPECT_EQ(changes, before + 2);
    EXPECT_EQ(FindMidiOutDevice("Keyboard:in"), 0);
}

TEST_F(Ports, AnOutputWhosePortHasGoneFailsAtOnceWithoutADoneNotice) {
    HMIDIOUT out = 0;
    // Index 1 is "Synth:in". Removing "Keyboard:in" later shifts that port to index 0 while the
    // handle is open, which shows that the handle follows its port and not the index.
    ASSERT_EQ(midiOutOpen(&out, 1, Count, 0, CALLBACK_FUNCTION), MMSYSERR_NOERROR);
    std::uint8_t message[] = {0xF0, 0x7D, 0xF7};
    MIDIHDR header{};
    header.lpData = message;
    header.dwBufferLength = sizeof message;
    // The header is prepared while the port is still there, so the failure further down comes from
    // the send itself.
    ASSERT_EQ(midiOutPrepareHeader(out, &header, MidiHeaderSize), MMSYSERR_NOERROR);
    EXPECT_FALSE(MidiOutHandleGone(out));
    Device().RemovePort("Keyboard:in");
    EXPECT_FALSE(MidiOutHandleGone(out)) << "another port went";
    Device().RemovePort("Synth:in");
    EXPECT_TRUE(MidiOutHandleGone(out));
    // Taken after the open and both removals, so that only a notice caused by the send could
    // change the count.
    unsigned before = notices;
    // The return value is the only sign of the failure. A caller that waited for a done notice to
    // get its buffer back would wait forever.
    EXPECT_EQ(midiOutLongMsg(out, &header, MidiHeaderSize), MMSYSERR_ERROR);
    EXPECT_EQ(notices, before) << "no done notice";
    EXPECT_TRUE(Device().SentMessages().empty());
    // It stays gone when the port is back: the device is opened again by name.
    Device().RestorePort("Synth:in");
    EXPECT_TRUE(MidiOutHandleGone(out));
    // Unpreparing and closing still work on a gone handle, so a caller cleans up in the same order
    // as for a live one.
    EXPECT_EQ(midiOutUnprepareHeader(out, &header, MidiHeaderSize), MMSYSERR_NOERROR);
    EXPECT_EQ(midiOutClose(out), MMSYSERR_NOERROR);
    // False therefore doesn't prove that a handle is usable, as a closed one gives it too.
    EXPECT_FALSE(MidiOutHandleGone(out)) << "not an open handle any more";
    ASSERT_EQ(midiOutOpen(&out, FindMidiOutDevice("Synth:in"), Count, 0, CALLBACK_FUNCTION),
              MMSYSERR_NOERROR);
    EXPECT_FALSE(MidiOutHandleGone(out));
    EXPECT_EQ(midiOutClose(out), MMSYSERR_NOERROR);
}

TEST_F(Ports, AnInputWhosePortHasGoneDeliversNothing) {
    HMIDIIN in = 0;
    ASSERT_EQ(midiInOpen(&in, 0, Count, 0, CALLBACK_FUNCTION), MMSYSERR_NOERROR);
    ASSERT_EQ(midiInStart(in), MMSYSERR_NOERROR);
    const Bytes key = {0x90, 96, 0};
    // Read after the open and the start, so any notices they gave are left out.
    unsigned before = notices;
    Device().DeliverInput(key);
    EXPECT_EQ(notices, before + 1);
    Device().RemovePort("Keyboard:out");
    EXPECT_TRUE(MidiInHandleGone(in));
    Device().DeliverInput(key);
    // The count covers the removal as well as the second delivery: neither may give a notice.
    EXPECT_EQ(notices, before + 1);
    EXPECT_EQ(midiInClose(in), MMSYSERR_NOERROR);
}

TEST_F(Ports, ABackEndThatGoesAwayAndComesBack) {
    HMIDIIN in = 0;
    HMIDIOUT out = 0;
    ASSERT_EQ(midiInOpen(&in, 1, Count, 0, CALLBACK_FUNCTION), MMSYSERR_NOERROR);
    ASSERT_EQ(midiOutOpen(&out, 1, Count, 0, CALLBACK_FUNCTION), MMSYSERR_NOERROR);
    unsigned before = changes;
    Device().SetBackendAvailable(false);
    // One message stands for the whole back end, although four ports vanish and two devices are
    // open.
    EXPECT_EQ(changes, before + 1);
    EXPECT_FALSE(MidiBackendAvailable());
    EXPECT_TRUE(MidiInHandleGone(in));
    EXPECT_TRUE(MidiOutHandleGone(out));
    EXPECT_EQ(midiInGetNumDevs(), 0u);
    EXPECT_EQ(midiOutGetNumDevs(), 0u);
    EXPECT_EQ(FindMidiOutDevice("Synth:in"), NoDevice);
    HMIDIOUT another = 0;
    EXPECT_NE(midiOutOpen(&another, 0, Count, 0, CALLBACK_FUNCTION), MMSYSERR_NOERROR);
    EXPECT_EQ(midiInClose(in), MMSYSERR_NOERROR) << "a gone device still closes";
    EXPECT_EQ(midiOutClose(out), MMSYSERR_NOERROR);
    // Both port lists come back without being set again, so "Synth:out" is found at its old index
    // 1. The devices opened before are closed by now, and the input has to be opened anew.
    Device().SetBackendAvailable(true);
    EXPECT_EQ(changes, before + 2);
    EXPECT_TRUE(MidiBackendAvailable());
    EXPECT_EQ(FindMidiInDevice("Synth:out"), 1);
    ASSERT_EQ(midiInOpen(&in, 1, Count, 0, CALLBACK_FUNCTION), MMSYSERR_NOERROR);
    EXPECT_FALSE(MidiInHandleGone(in));
    EXPECT_EQ(midiInClose(in), MMSYSERR_NOERROR);
}

// The window stays registered and only the watcher setting is cleared, so a message sent to it
// regardless would still be counted.
TEST_F(Ports, NoWatcherNoMessage) {
    SetMidiPortWatcher(0);
    unsigned before = changes;
    Device().RemovePort("Synth:in");
    Device().SetBackendAvailable(false);
    Device().SetBackendAvailable(true);
    EXPECT_EQ(changes, before);
}

}  // namespace
