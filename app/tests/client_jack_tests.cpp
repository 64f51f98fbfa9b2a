// The client with the built-in synthesizer as its MIDI output, its audio on a JACK server of
// the test's own that stops and starts again: the status bar says that the audio output is lost
// and, once the server is back, that it plays again.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <QApplication>

#include "app/client.h"
#include "app/status_bar.h"
#include "instrument/builtin_synth.h"
#include "platform/builtin/builtin_midi_device.h"
#include "testing/eventually.h"
#include "testing/jack_server.h"

namespace {

// Waits, handling the window's events, until the status bar shows `wanted`.
bool Shows(const OStatusBar& bar, const std::string& wanted) {
    return Eventually(
        [&] {
            QCoreApplication::processEvents();
            return bar.MessageText().toStdString() == wanted;
        },
        std::chrono::seconds(20));
}

TEST(ClientOverJack, TheStatusBarSaysWhenTheAudioOutputIsLostAndWhenItIsBack) {
    const OwnServer own("client-audio");
    ASSERT_TRUE(Server("start", own.name));
    setenv("MUTARA_AUDIO_API", "jack", 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    int argc = 1;
    char program[] = "app_jack_tests";
    char* argv[] = {program, nullptr};
    QApplication application(argc, argv);
    OBuiltinSynth synth;
    OStatusBar bar(nullptr);
    OClient client;
    client.SetStatusBar(&bar);
    client.midiOut.ChangeDevice(BuiltinMidiOutDevice());
    ASSERT_TRUE(client.midiOut.Open());
    client.UpdateBuiltinAudio();
    ASSERT_TRUE(synth.AudioRunning()) << synth.AudioReason();
    EXPECT_EQ(bar.MessageText().toStdString(), "");

    ASSERT_TRUE(Server("stop", own.name));
    EXPECT_TRUE(Shows(bar, "No audio output: the JACK server stopped"))
        << bar.MessageText().toStdString();

    ASSERT_TRUE(Server("start", own.name));
    ASSERT_TRUE(Eventually([&] { return synth.AudioRunning(); }, std::chrono::seconds(20)))
        << synth.AudioReason();
    const std::string description = synth.AudioDescription();
    EXPECT_EQ(description.rfind("JACK, Mutara:out_L and Mutara:out_R", 0), 0u) << description;
    EXPECT_TRUE(Shows(bar, "Audio output back: " + description)) << bar.MessageText().toStdString();
    synth.StopAudio();
}

}  // namespace
