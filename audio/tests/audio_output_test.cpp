// Audio output without a sound card (and without a JACK server): every way of having no output says
// why, at once, and the settings override. (Where a device exists, a stream to a device name that
// does not exist still fails with its name.)

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

#include "audio/audio_output.h"

namespace {

class CountingRenderer final : public AudioRenderer {
public:
    void PrepareRender(double rate) override { prepared = rate; }
    void Render(float* left, float* right, std::size_t frames) override {
        for (std::size_t i = 0; i < frames; ++i)
            left[i] = right[i] = 0;
        rendered += frames;
    }
    double prepared = 0;
    std::size_t rendered = 0;
};

class Audio : public ::testing::Test {
protected:
    void SetUp() override { unsetenv("MUTARA_AUDIO_API"); }
    void TearDown() override { unsetenv("MUTARA_AUDIO_API"); }
};

TEST_F(Audio, NoOutputSaysWhy) {
    struct Case {
        const char* what;
        AudioSettings settings;
        const char* reasonHas;
    };
    const Case cases[] = {
        {"none", {"none", "", 48000, 256}, "None"},
        {"jack, no server", {"jack", "", 48000, 256}, "JACK: "},
        {"unknown api", {"oss", "", 48000, 256}, "unknown audio API \"oss\""},
        {"alsa, a device that is not there", {"alsa", "No such device 42", 48000, 256}, "ALSA: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AudioOutput output;
        CountingRenderer renderer;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(output.Start(c.settings, renderer));
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5))
            << "nothing waits long";
        EXPECT_FALSE(output.Running());
        EXPECT_NE(output.Reason().find(c.reasonHas), std::string::npos) << output.Reason();
        EXPECT_EQ(output.Description(), "");
        EXPECT_EQ(renderer.rendered, 0u);
    }
}

TEST_F(Audio, TheEnvironmentOverridesTheSettings) {
    EXPECT_EQ(EffectiveAudioApi("alsa"), "alsa");
    EXPECT_EQ(EffectiveAudioApi(""), "");
    setenv("MUTARA_AUDIO_API", "jack", 1);
    EXPECT_EQ(EffectiveAudioApi("alsa"), "jack");
    AudioOutput output;
    CountingRenderer renderer;
    EXPECT_FALSE(output.Start({"alsa", "", 48000, 256}, renderer));
    EXPECT_NE(output.Reason().find("JACK"), std::string::npos);
    setenv("MUTARA_AUDIO_API", "something else", 1);
    EXPECT_EQ(EffectiveAudioApi("pulse"), "pulse") << "an unknown value is not taken";
}

// A null output on a virtual clock renders the whole periods it is let through, as fast as it
// can, then nothing more until the clock moves on; a stop while it waits ends it at once.
TEST_F(Audio, ANullOutputOnAVirtualClockRendersWhatItIsLetThrough) {
    AudioOutput output;
    CountingRenderer renderer;
    VirtualAudioClock clock;
    AudioCapture capture(1.0);
    output.SetVirtualClock(&clock);
    output.SetCapture(&capture);
    ASSERT_TRUE(output.Start({"null", "", 48000, 256}, renderer));
    EXPECT_EQ(capture.Frames(), 0u) << "nothing before the clock moves";
    struct Step {
        std::size_t advance;
        std::size_t framesAfter;  // whole periods of 256
    };
    const Step steps[] = {{256, 256}, {1000, 1280}, {1, 1536}, {0, 1536}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.advance);
        clock.Advance(step.advance);
        ASSERT_TRUE(clock.WaitRendered());
        EXPECT_EQ(capture.Frames(), step.framesAfter);
    }
    const auto start = std::chrono::steady_clock::now();
    output.Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    EXPECT_EQ(renderer.rendered, 1536u);
}

TEST_F(Audio, ApiNamesAndTitles) {
    EXPECT_EQ(AudioApiNames(), (std::vector<std::string>{"alsa", "pulse", "jack", "none"}));
    EXPECT_STREQ(AudioApiTitle("pulse"), "PulseAudio");
    EXPECT_STREQ(AudioApiTitle(""), "Default");
    EXPECT_TRUE(AudioOutputDevices("none").empty());
    EXPECT_TRUE(AudioOutputDevices("jack").empty());
}

}  // namespace
