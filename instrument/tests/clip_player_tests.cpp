// The recording played beside the voices: mixed into both channels from its start to its end,
// replaced, stopped and forgotten; handed over while the audio thread mixes without it reading
// a clip that was freed; and resampled to the output's rate.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <numbers>
#include <thread>
#include <vector>

#include "instrument/builtin_synth.h"
#include "instrument/clip_player.h"

namespace {

// What one period of `frames` mixes onto a period that holds `base` in both channels.
struct Period {
    std::vector<float> left, right;
};
Period MixPeriod(ClipPlayer& player, std::size_t frames, float base = 0) {
    Period p{std::vector<float>(frames, base), std::vector<float>(frames, base)};
    player.Mix(p.left.data(), p.right.data(), frames);
    return p;
}

std::vector<float> Ramp(std::size_t length, float first = 1) {
    std::vector<float> r(length);
    for (std::size_t i = 0; i < length; ++i)
        r[i] = first + float(i);
    return r;
}

TEST(ClipPlayer, AClipIsAddedToBothChannelsFromItsStartToItsEnd) {
    ClipPlayer player;
    EXPECT_FALSE(player.Playing());
    ASSERT_TRUE(player.Play(Ramp(10), 0.5f));
    EXPECT_TRUE(player.Playing());  // handed over, not yet taken
    const Period first = MixPeriod(player, 4, 100);
    EXPECT_EQ(first.left, (std::vector<float>{100.5f, 101, 101.5f, 102}));
    EXPECT_EQ(first.right, first.left);
    EXPECT_TRUE(player.Playing());
    const Period second = MixPeriod(player, 8);  // the last 6 samples, then nothing
    EXPECT_EQ(second.left, (std::vector<float>{2.5f, 3, 3.5f, 4, 4.5f, 5, 0, 0}));
    EXPECT_FALSE(player.Playing());
    EXPECT_EQ(MixPeriod(player, 4, 7).left, (std::vector<float>(4, 7)));
}

TEST(ClipPlayer, ReplacedStoppedAndForgotten) {
    struct Case {
        const char* name;
        void (*act)(ClipPlayer&);  // after the first clip has played 3 samples
        std::vector<float> next;   // the next period of 4
        bool playing;              // afterwards
    };
    const Case cases[] = {
        {"a second clip starts from its own start",
         [](ClipPlayer& p) {
             ASSERT_TRUE(p.Play({-1, -2}));
         },
         {-1, -2, 0, 0},
         false},
        {"a stop ends it", [](ClipPlayer& p) { p.Stop(); }, {0, 0, 0, 0}, false},
        {"an empty clip stops too",
         [](ClipPlayer& p) { ASSERT_TRUE(p.Play({})); },
         {0, 0, 0, 0},
         false},
        {"the same clip again starts over",
         [](ClipPlayer& p) { ASSERT_TRUE(p.Play(Ramp(10))); },
         {1, 2, 3, 4},
         true},
        {"reset while no audio runs forgets it",
         [](ClipPlayer& p) { p.Reset(); },
         {0, 0, 0, 0},
         false},
        {"nothing done goes on", [](ClipPlayer&) {}, {4, 5, 6, 7}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClipPlayer player;
        ASSERT_TRUE(player.Play(Ramp(10)));
        MixPeriod(player, 3);
        c.act(player);
        EXPECT_EQ(MixPeriod(player, 4).left, c.next);
        EXPECT_EQ(player.Playing(), c.playing);
    }
}

TEST(ClipPlayer, AQueueTheAudioThreadDoesNotEmptyRefusesMoreAndResetEmptiesIt) {
    ClipPlayer player;
    int taken = 0;
    while (player.Play({float(taken + 1)}) && taken < 100)
        ++taken;
    EXPECT_EQ(taken, 16);
    EXPECT_TRUE(player.Playing());
    player.Reset();
    EXPECT_FALSE(player.Playing());
    EXPECT_EQ(MixPeriod(player, 2).left, (std::vector<float>{0, 0}));
    ASSERT_TRUE(player.Play({5}));
    EXPECT_EQ(MixPeriod(player, 2).left, (std::vector<float>{5, 0}));
}

// Clips handed over as fast as the message side can while another thread mixes: every sample
// mixed is one of a clip's (each clip holds one value throughout), so none was read after it
// was freed (which ThreadSanitizer and the allocator would also catch).
TEST(ClipPlayer, ClipsHandedOverWhileTheAudioThreadMixes) {
    ClipPlayer player;
    std::atomic<bool> stop{false};
    std::atomic<long> wrong{0}, periods{0};
    std::thread audio([&] {
        std::vector<float> left(64), right(64);
        while (!stop.load()) {
            std::fill(left.begin(), left.end(), 0.0f);
            std::fill(right.begin(), right.end(), 0.0f);
            player.Mix(left.data(), right.data(), left.size());
            for (float sample : left)
                if (sample != 0 && (sample < 1 || sample > 500 || sample != std::floor(sample)))
                    ++wrong;
            ++periods;
        }
    });
    int played = 0;
    for (int clip = 1; clip <= 500; ++clip) {
        if (player.Play(std::vector<float>(std::size_t(clip % 7) * 50 + 1, float(clip))))
            ++played;
        if (clip % 3 == 0)
            player.Stop();
        std::this_thread::yield();
    }
    while (periods.load() < 10)
        std::this_thread::yield();
    player.Stop();
    const long after = periods.load();
    while (periods.load() < after + 3)
        std::this_thread::yield();
    EXPECT_FALSE(player.Playing());
    stop = true;
    audio.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_GT(played, 0);
}

TEST(ResampleLinear, LengthsAndInterpolatedValues) {
    struct Case {
        const char* name;
        std::vector<float> in;
        double from, to;
        std::vector<float> out;
    };
    const Case cases[] = {
        {"equal rates keep the samples", {1, 2, 3}, 48000, 48000, {1, 2, 3}},
        {"twice the rate puts midpoints between", {0, 2, 4}, 24000, 48000, {0, 1, 2, 3, 4}},
        {"half the rate keeps every other", {0, 1, 2, 3, 4}, 48000, 24000, {0, 2, 4}},
        {"one sample stays one", {0.5f}, 44100, 48000, {0.5f}},
        {"none stays none", {}, 44100, 48000, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ResampleLinear(c.in, c.from, c.to), c.out);
    }
}

// A 1 kHz sine recorded at 44.1 kHz sounds at 1 kHz at 48 kHz: as many rising zero crossings in
// one second, and one second long.
TEST(ResampleLinear, ASineKeepsItsPitchAndLength) {
    std::vector<float> sine(44100);
    for (std::size_t i = 0; i < sine.size(); ++i)
        sine[i] = float(std::sin(2 * std::numbers::pi * 1000 * double(i) / 44100 - 0.5));
    const std::vector<float> out = ResampleLinear(sine, 44100, 48000);
    EXPECT_NEAR(double(out.size()), 48000, 2);
    int rising = 0;
    for (std::size_t i = 1; i < out.size(); ++i)
        rising += out[i - 1] < 0 && out[i] >= 0;
    EXPECT_EQ(rising, 1000);
}

}  // namespace
