// The built-in synthesizer's output over the test JACK server: ports out_L and out_R of our
// client, connected to the playback ports there are, sounding each voice taken in as an offline
// render of its audition does (level within 1 dB, spectral peak within one FFT bin); a server
// that stops and starts again: the output sets itself up again and sounds as before.

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "audio/audio_output.h"
#include "instrument/builtin_synth_renderer.h"
#include "instrument/synth_instrument.h"
#include "platform/jack/jack_client.h"
#include "testing/eventually.h"
#include "testing/jack_playback.h"
#include "testing/jack_server.h"

namespace {

using namespace jack_playback;

class JackAudio : public ::testing::Test {
protected:
    void SetUp() override { setenv("MUTARA_AUDIO_API", "jack", 1); }
    void TearDown() override { unsetenv("MUTARA_AUDIO_API"); }
};

TEST_F(JackAudio, VoicesTakenInSoundAsTheirOfflineRender) {
    // Room for far more than the three voices: a slow start must not fill it before they sound.
    Playback playback(30.0, true);
    ASSERT_TRUE(playback.Open()) << "the test JACK server answers";
    SynthInstrument core;
    BuiltinSynthRenderer renderer(core);  // as the program has it
    AudioOutput output;
    // The settings say ALSA; MUTARA_AUDIO_API=jack holds.
    ASSERT_TRUE(output.Start({"alsa", "", 48000, 256}, renderer)) << output.Reason();
    EXPECT_TRUE(output.Running());
    EXPECT_EQ(output.Reason(), "");
    EXPECT_EQ(output.SampleRate(), JackClient::Instance().SampleRate());
    EXPECT_EQ(core.SampleRate(), double(output.SampleRate())) << "the server's rate holds";
    EXPECT_NE(output.Description().find("Mutara:out_L"), std::string::npos) << output.Description();
    EXPECT_TRUE(playback.ConnectedTo(0, "Mutara:out_L"));
    EXPECT_TRUE(playback.ConnectedTo(1, "Mutara:out_R"));
    ASSERT_TRUE(JackClient::Instance().WaitCycles(4, 2000));

    const double rate = output.SampleRate();
    struct Heard {
        std::size_t from;
        std::vector<std::uint8_t> voice;
    };
    std::vector<Heard> heard;
    for (int coarse : {1, 3, 2}) {
        std::vector<std::uint8_t> voice = AudibleVoice(coarse);
        heard.push_back({playback.Frames(), voice});
        for (const SynthInstrument::Message& message : Split(voice))
            core.Receive(message);
        std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    }
    ASSERT_GE(playback.Frames(), heard.back().from + std::size_t(rate)) << "the cycle runs";
    output.Stop();
    EXPECT_FALSE(playback.HasPort("Mutara:out_L")) << "the ports go with the output";

    const auto held0 = std::size_t(0.1 * rate), held1 = std::size_t(0.75 * rate);
    std::vector<std::size_t> peaks;
    for (const Heard& h : heard) {
        SCOPED_TRACE(h.from);
        const std::vector<float> want = Offline(h.voice, rate);
        for (int c = 0; c < 2; ++c) {
            const std::vector<float>& got = playback.Samples(c);
            EXPECT_NEAR(RmsDb(got, h.from + held0, h.from + held1), RmsDb(want, held0, held1), 1.0);
            const std::size_t peak = PeakBin(got, h.from + held0, 8192);
            EXPECT_NEAR(double(peak), double(PeakBin(want, held0, 8192)), 1.0);
            peaks.push_back(peak);
        }
    }
    // Left peaks of the three voices: each voice taken in changes the pitch.
    EXPECT_NE(peaks[0], peaks[2]);
    EXPECT_NE(peaks[2], peaks[4]);
    EXPECT_NE(peaks[0], peaks[4]);
}

TEST_F(JackAudio, StartsAgainOnTheSameNamesWithNoPlaybackPorts) {
    SynthInstrument core;
    BuiltinSynthRenderer renderer(core);
    AudioOutput output;
    ASSERT_TRUE(output.Start({"jack", "", 48000, 256}, renderer)) << output.Reason();
    ASSERT_TRUE(output.Start({"jack", "", 48000, 256}, renderer)) << output.Reason();
    EXPECT_NE(output.Description().find("Mutara:out_L and Mutara:out_R not connected"),
              std::string::npos)
        << output.Description();
    EXPECT_TRUE(output.Running());
}

// Takes in `voice`, lets its audition sound, and checks the left channel against its offline
// render; the spectral peak's bin, or 0 when nothing was captured.
std::size_t HeardAsOffline(Playback& playback, SynthInstrument& core,
                           const std::vector<std::uint8_t>& voice, double rate) {
    const std::size_t from = playback.Frames();
    for (const SynthInstrument::Message& message : Split(voice))
        core.Receive(message);
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    if (playback.Frames() < from + std::size_t(rate)) {
        ADD_FAILURE() << "the capture's cycle did not run: " << playback.Frames() - from
                      << " frames from " << from;
        return 0;
    }
    const auto held0 = std::size_t(0.1 * rate), held1 = std::size_t(0.75 * rate);
    const std::vector<float> want = Offline(voice, rate);
    const std::vector<float>& got = playback.Samples(0);
    EXPECT_NEAR(RmsDb(got, from + held0, from + held1), RmsDb(want, held0, held1), 1.0);
    const std::size_t peak = PeakBin(got, from + held0, 8192);
    EXPECT_NEAR(double(peak), double(PeakBin(want, held0, 8192)), 1.0);
    return peak;
}

// Runs on a server of its own, which it stops and starts again.
TEST_F(JackAudio, ServerStoppedAndStartedAgainTheOutputSoundsAgain) {
    const OwnServer own("audio-restart");
    const std::string& server = own.name;
    ASSERT_TRUE(Server("start", server));
    SynthInstrument core;
    BuiltinSynthRenderer renderer(core);
    AudioOutput output;
    std::size_t before = 0;
    {
        Playback playback(5.0, true);
        ASSERT_TRUE(playback.Open());
        ASSERT_TRUE(output.Start({"jack", "", 48000, 256}, renderer)) << output.Reason();
        ASSERT_TRUE(playback.ConnectedTo(0, "Mutara:out_L"));
        before = HeardAsOffline(playback, core, AudibleVoice(1), output.SampleRate());
    }
    const std::uint64_t generation = JackClient::Instance().Generation();
    ASSERT_TRUE(Server("stop", server));
    ASSERT_TRUE(Eventually([&] { return !output.Running(); }));
    EXPECT_EQ(output.Reason(), "the JACK server stopped");

    ASSERT_TRUE(Server("start", server));
    ASSERT_TRUE(Eventually([&] { return output.Running(); }))
        << output.Reason() << "; client: " << [] {
               std::string error;
               return JackClient::Instance().Reach(error) ? std::string("open") : error;
           }();
    EXPECT_GT(JackClient::Instance().Generation(), generation) << "a client of its own again";
    EXPECT_EQ(output.Reason(), "");
    // A capture client opened just after the server came back and connected at once has now and
    // then never run, while our client's cycle did: it is awaited before it is connected, and
    // opened again if it does not run.
    std::unique_ptr<Playback> opened;
    for (int attempt = 0; attempt < 3 && !opened; ++attempt) {
        opened = std::make_unique<Playback>(5.0, false);
        ASSERT_TRUE(opened->Open());
        if (!Eventually([&] { return opened->Frames() > 0; }, std::chrono::seconds(1)))
            opened.reset();
    }
    ASSERT_TRUE(opened) << "no capture client runs";
    Playback& playback = *opened;
    // Its ports again under their names.
    ASSERT_TRUE(playback.Connect("Mutara:out_L", 0));
    ASSERT_TRUE(playback.Connect("Mutara:out_R", 1));
    ASSERT_TRUE(JackClient::Instance().WaitCycles(4, 2000));
    const std::size_t after = HeardAsOffline(playback, core, AudibleVoice(3), output.SampleRate());
    EXPECT_GT(after, before) << "the voice taken in after the restart plays";
}

}  // namespace
