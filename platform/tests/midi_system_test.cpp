// Which MIDI system the device layer chooses, and what it says when none answers. Each case
// needs a process of its own (the choice is made once per process): CTest runs them one by one,
// each with the environment it needs.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "platform/midi_devices.h"

namespace {

bool AlsaSequencerPresent() {
    struct stat info;
    return stat("/dev/snd/seq", &info) == 0;
}

// MUTARA_MIDI_API unset, a JACK server running.
TEST(MidiSystem, WithoutASettingTheSequencerOrElseJack) {
    MidiSystem expected = AlsaSequencerPresent() ? MidiSystem::AlsaSequencer : MidiSystem::Jack;
    EXPECT_EQ(CurrentMidiSystem(), expected) << MidiSystemName(CurrentMidiSystem());
    if (expected == MidiSystem::Jack) {
        EXPECT_EQ(midiInGetNumDevs(), 0u) << "the test server has no MIDI ports of its own";
        EXPECT_TRUE(MidiLastErrorText().empty()) << MidiLastErrorText();
    }
}

// MUTARA_MIDI_API=jack, JACK_DEFAULT_SERVER naming no server.
TEST(MidiSystem, NoServerMeansNoDevicesAndSaysWhy) {
    EXPECT_EQ(CurrentMidiSystem(), MidiSystem::Jack);
    EXPECT_EQ(midiInGetNumDevs(), 0u);
    EXPECT_EQ(midiOutGetNumDevs(), 0u);
    HMIDIIN in = 0;
    auto ignore = [](std::uint16_t, std::uint16_t, std::uintptr_t, std::uintptr_t, std::uintptr_t) {
    };
    EXPECT_NE(midiInOpen(&in, 0, ignore, 0, CALLBACK_FUNCTION), MMSYSERR_NOERROR);
    std::string why = MidiLastErrorText();
    EXPECT_NE(why.find("does not exist"), std::string::npos) << why;
    EXPECT_NE(why.find("JACK server not running"), std::string::npos) << why;
}

}  // namespace
