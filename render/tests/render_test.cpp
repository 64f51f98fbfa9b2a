// mutara-render as a user runs it: a population file made by the genetics code, rendered to
// WAV files whose length and level are checked with libsndfile; errors and exit codes.

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "fm/voice_parameters.h"
#include "genetics/population.h"

namespace {

namespace fs = std::filesystem;

struct Wav {
    int rate = 0, channels = 0, format = 0;
    std::vector<float> samples;  // interleaved
    double PeakDb() const {
        double peak = 0;
        for (float s : samples)
            peak = std::max(peak, double(std::abs(s)));
        return peak > 0 ? 20 * std::log10(peak) : -400;
    }
};

Wav ReadWav(const fs::path& path) {
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    Wav w;
    if (f == nullptr)
        return w;
    w.rate = info.samplerate;
    w.channels = info.channels;
    w.format = info.format;
    w.samples.resize(std::size_t(info.frames * info.channels));
    sf_readf_float(f, w.samples.data(), info.frames);
    sf_close(f);
    return w;
}

class RenderTool : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() /
              ("mutara-render-test-" +
               std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir);
        // A population whose individual 0 is a sine (init voice with op1 at OUT 99), 5 the
        // init voice (OUT 90), and the rest fresh, silent individuals.
        auto population = std::make_unique<OPopulation>();
        auto sine = fm::InitVoiceBlock();
        sine[113 + 13 * 3 + 10] = 99;
        population->individuals[0].SetData(sine.data());
        population->individuals[5].SetData(fm::InitVoiceBlock().data());
        std::FILE* f = std::fopen((dir / "some.mtr").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        ASSERT_TRUE(population->Write(f));
        std::fclose(f);
    }
    void TearDown() override { fs::remove_all(dir); }

    // Runs the tool with arguments; returns its exit code, stderr in `errors`.
    int Run(const std::string& arguments) {
        const std::string command = std::string(MUTARA_RENDER) + " " + arguments + " 2>" +
                                    (dir / "stderr.txt").string() + " >" +
                                    (dir / "stdout.txt").string();
        const int status = std::system(command.c_str());
        errors = Slurp(dir / "stderr.txt");
        output = Slurp(dir / "stdout.txt");
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    static std::string Slurp(const fs::path& path) {
        std::string text;
        if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
            char buffer[512];
            std::size_t n;
            while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
                text.append(buffer, n);
            std::fclose(f);
        }
        return text;
    }
    std::string P(const char* name) const { return (dir / name).string(); }

    fs::path dir;
    std::string errors, output;
};

TEST_F(RenderTool, RendersOneIndividualWithTheLengthAndLevelAsked) {
    ASSERT_EQ(Run("--individual 0 --length 0.5 --release 0.25 " + P("some.mtr") + " " + P("a.wav")),
              0)
        << errors;
    const Wav w = ReadWav(dir / "a.wav");
    EXPECT_EQ(w.rate, 48000);
    EXPECT_EQ(w.channels, 1);
    EXPECT_EQ(w.format & SF_FORMAT_SUBMASK, SF_FORMAT_PCM_16);
    EXPECT_EQ(w.samples.size(), 36000u);
    EXPECT_NEAR(w.PeakDb(), 0, 0.1);  // a full-level sine, clipped to 16 bits at most
    // The init voice is 6.75 dB quieter; float, stereo, another rate.
    ASSERT_EQ(Run("--individual 5 --length 0.2 --release 0.1 --float --stereo --rate 32000 " +
                  P("some.mtr") + " " + P("b.wav")),
              0)
        << errors;
    const Wav b = ReadWav(dir / "b.wav");
    EXPECT_EQ(b.rate, 32000);
    EXPECT_EQ(b.channels, 2);
    EXPECT_EQ(b.format & SF_FORMAT_SUBMASK, SF_FORMAT_FLOAT);
    EXPECT_EQ(b.samples.size(), 2u * 9600);
    EXPECT_NEAR(b.PeakDb(), -6.75, 0.1);
}

TEST_F(RenderTool, RendersAllIndividualsOneAfterTheOther) {
    ASSERT_EQ(Run("--length 0.1 --release 0.05 " + P("some.mtr") + " " + P("all.wav")), 0)
        << errors;
    const Wav w = ReadWav(dir / "all.wav");
    const std::size_t note = 7200, gap = 12000;
    ASSERT_EQ(w.samples.size(), 32 * note + 31 * gap);
    const auto peak = [&](std::size_t individual) {
        double p = 0;
        for (std::size_t i = 0; i < note; ++i)
            p = std::max(p, double(std::abs(w.samples[individual * (note + gap) + i])));
        return p;
    };
    EXPECT_GT(peak(0), 0.99);
    EXPECT_NEAR(peak(5), std::pow(10.0, -6.75 / 20), 0.01);
    EXPECT_EQ(peak(1), 0.0);  // a fresh individual's voice is silent
}

TEST_F(RenderTool, ADamagedVoiceIsSilenceInItsPlace) {
    // Individual 0, the loud sine, damaged: a status byte in its name field.
    auto population = std::make_unique<OPopulation>();
    auto sine = fm::InitVoiceBlock();
    sine[113 + 13 * 3 + 10] = 99;
    population->individuals[0].SetData(sine.data());
    population->individuals[0].data[192] = 0xE4;
    population->individuals[5].SetData(fm::InitVoiceBlock().data());
    std::FILE* f = std::fopen(P("damaged.mtr").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(population->Write(f));
    std::fclose(f);

    ASSERT_EQ(Run("--length 0.1 --release 0.05 " + P("damaged.mtr") + " " + P("all.wav")), 0)
        << errors;
    EXPECT_NE(errors.find("individual 0 of " + P("damaged.mtr") +
                          " has a damaged voice: message 4, byte 85: 0xE4 is not a data byte "
                          "(below 0x80); silence in its place"),
              std::string::npos)
        << errors;
    const Wav w = ReadWav(dir / "all.wav");
    const std::size_t note = 7200, gap = 12000;
    ASSERT_EQ(w.samples.size(), 32 * note + 31 * gap);
    const auto peak = [&](std::size_t individual) {
        double p = 0;
        for (std::size_t i = 0; i < note; ++i)
            p = std::max(p, double(std::abs(w.samples[individual * (note + gap) + i])));
        return p;
    };
    EXPECT_EQ(peak(0), 0.0);
    EXPECT_NEAR(peak(5), std::pow(10.0, -6.75 / 20), 0.01);

    EXPECT_EQ(Run("--individual 0 " + P("damaged.mtr") + " " + P("one.wav")), 2);
    EXPECT_NE(errors.find("individual 0 of " + P("damaged.mtr") + " has a damaged voice"),
              std::string::npos)
        << errors;
    EXPECT_FALSE(fs::exists(dir / "one.wav"));
}

TEST_F(RenderTool, RendersARawVoiceBlock) {
    auto block = fm::InitVoiceBlock();
    std::FILE* f = std::fopen(P("voice.syx").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(block.data() + 107, 1, 101, f);  // message 4 alone
    std::fclose(f);
    ASSERT_EQ(Run("--length 0.1 --release 0 " + P("voice.syx") + " " + P("v.wav")), 0) << errors;
    const Wav w = ReadWav(dir / "v.wav");
    EXPECT_EQ(w.samples.size(), 4800u);
    EXPECT_NEAR(w.PeakDb(), -6.75, 0.1);
}

TEST_F(RenderTool, MonoIsTheMixOfBothChannelsOfAChorusVoice) {
    // A full-level sine with the chorus switch on: left and right differ.
    auto block = fm::InitVoiceBlock();
    block[113 + 13 * 3 + 10] = 99;
    block[183] = 1;
    std::FILE* f = std::fopen(P("chorus.syx").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(block.data(), 1, block.size(), f);
    std::fclose(f);
    const std::string args = "--length 0.5 --release 0 --float " + P("chorus.syx") + " ";
    ASSERT_EQ(Run(args + "--stereo " + P("stereo.wav")), 0) << errors;
    ASSERT_EQ(Run(args + P("mono.wav")), 0) << errors;
    const Wav stereo = ReadWav(dir / "stereo.wav");
    const Wav mono = ReadWav(dir / "mono.wav");
    ASSERT_EQ(stereo.channels, 2);
    ASSERT_EQ(mono.channels, 1);
    ASSERT_EQ(stereo.samples.size(), 2 * mono.samples.size());
    double channelsDiffer = 0, worst = 0;
    for (std::size_t i = 0; i < mono.samples.size(); ++i) {
        const double l = stereo.samples[2 * i], r = stereo.samples[2 * i + 1];
        channelsDiffer = std::max(channelsDiffer, std::abs(l - r));
        worst = std::max(worst, std::abs(mono.samples[i] - (l + r) / 2));
    }
    EXPECT_GT(channelsDiffer, 0.1);
    EXPECT_LT(worst, 1e-6);
}

TEST_F(RenderTool, ErrorsHaveTheirExitCodesAndMessages) {
    EXPECT_EQ(Run("--help"), 0);
    EXPECT_NE(output.find("Usage: mutara-render"), std::string::npos);

    EXPECT_EQ(Run(P("missing.mtr") + " " + P("x.wav")), 2);
    EXPECT_NE(errors.find("cannot read"), std::string::npos) << errors;

    std::FILE* f = std::fopen(P("junk.bin").c_str(), "wb");
    std::fputs("not a voice at all", f);
    std::fclose(f);
    EXPECT_EQ(Run(P("junk.bin") + " " + P("x.wav")), 2);
    EXPECT_NE(errors.find("neither a population nor a voice"), std::string::npos) << errors;

    f = std::fopen(P("bad.mtr").c_str(), "wb");
    std::fputs("MTRA\x01", f);  // the magic, then a truncated header
    std::fclose(f);
    EXPECT_EQ(Run(P("bad.mtr") + " " + P("x.wav")), 2);
    EXPECT_NE(errors.find("not a population file"), std::string::npos) << errors;

    EXPECT_EQ(Run(P("some.mtr") + " " + P("no/such/dir/x.wav")), 3);
    EXPECT_NE(errors.find("cannot write"), std::string::npos) << errors;

    for (const char* bad : {"--individual 32", "--note x", "--rate 8000", "--velocity 0",
                            "--frobnicate", "--length"}) {
        EXPECT_EQ(Run(std::string(bad) + " " + P("some.mtr") + " " + P("x.wav")), 1) << bad;
        EXPECT_FALSE(errors.empty()) << bad;
    }
    EXPECT_EQ(Run(P("some.mtr")), 1);
    EXPECT_FALSE(fs::exists(dir / "x.wav"));
}

}  // namespace
