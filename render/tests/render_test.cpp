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
#include <sys/stat.h>
#include <vector>

#include "fm/voice_parameters.h"
#include "genetics/population.h"
#include "sysex/syx_file.h"
#include "testing/tool_run.h"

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
        for (const OChromosome& individual : population->individuals)
            bankVoices.push_back(individual.data);
        std::FILE* f = std::fopen((dir / "some.mtr").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        ASSERT_TRUE(population->Write(f));
        std::fclose(f);
    }
    void TearDown() override { fs::remove_all(dir); }

    // Runs the tool with arguments, after `limits` (shell commands); returns its exit code,
    // stderr in `errors`.
    int Run(const std::string& arguments, const std::string& limits = "") {
        return tool_run::Run(MUTARA_RENDER, arguments, dir, &errors, &output, limits);
    }
    std::string P(const char* name) const { return (dir / name).string(); }

    fs::path dir;
    std::string errors, output;
    std::vector<std::vector<std::uint8_t>> bankVoices;  // some.mtr's individuals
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

// A population rendered with --length 0.1 --release 0.05: each note's frames, the gap after it.
constexpr std::size_t PopulationNote = 7200, PopulationGap = 12000;

// The peak of individual `individual`'s note in such a rendering.
double NotePeak(const Wav& w, std::size_t individual) {
    double p = 0;
    for (std::size_t i = 0; i < PopulationNote; ++i)
        p = std::max(
            p, double(std::abs(w.samples[individual * (PopulationNote + PopulationGap) + i])));
    return p;
}

TEST_F(RenderTool, RendersAllIndividualsOneAfterTheOther) {
    ASSERT_EQ(Run("--length 0.1 --release 0.05 " + P("some.mtr") + " " + P("all.wav")), 0)
        << errors;
    const Wav w = ReadWav(dir / "all.wav");
    ASSERT_EQ(w.samples.size(), 32 * PopulationNote + 31 * PopulationGap);
    const auto peak = [&](std::size_t individual) { return NotePeak(w, individual); };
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
    ASSERT_EQ(w.samples.size(), 32 * PopulationNote + 31 * PopulationGap);
    const auto peak = [&](std::size_t individual) { return NotePeak(w, individual); };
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
    // Held for 0.1 s, then the init voice's fast release rendered out (tens of milliseconds).
    EXPECT_GT(w.samples.size(), 4800u);
    EXPECT_LT(w.samples.size(), 4800u + 4800u);
    EXPECT_NEAR(w.PeakDb(), -6.75, 0.1);
}

// A bank (.syx) renders as the population of the same voices does: all one after the other,
// or the one --individual picks.
TEST_F(RenderTool, RendersTheVoicesOfABank) {
    std::vector<const std::uint8_t*> blocks;
    for (const auto& voice : bankVoices)
        blocks.push_back(voice.data());
    const std::vector<std::uint8_t> bank = BankDumpOf(blocks);
    std::FILE* f = std::fopen(P("bank.syx").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bank.data(), 1, bank.size(), f);
    std::fclose(f);
    for (const std::string picked : {"", "--individual 5 ", "--individual 0 "}) {
        const std::string args = "--length 0.1 --release 0.05 --float " + picked;
        ASSERT_EQ(Run(args + P("bank.syx") + " " + P("bank.wav")), 0) << picked << errors;
        ASSERT_EQ(Run(args + P("some.mtr") + " " + P("population.wav")), 0) << picked << errors;
        const Wav fromBank = ReadWav(dir / "bank.wav");
        const Wav fromPopulation = ReadWav(dir / "population.wav");
        EXPECT_EQ(fromBank.samples.size(), picked.empty() ? 32 * 7200u + 31 * 12000 : 7200u)
            << picked;
        EXPECT_EQ(fromBank.samples, fromPopulation.samples) << picked;
        EXPECT_GT(fromBank.PeakDb(), -7) << picked;
    }
    // A file of one voice has no voice 1.
    const std::vector<std::uint8_t> one = VoiceDumpOf(bankVoices[0].data());
    f = std::fopen(P("one.syx").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(one.data(), 1, one.size(), f);
    std::fclose(f);
    EXPECT_EQ(Run("--individual 1 " + P("one.syx") + " " + P("x.wav")), 1);
    EXPECT_NE(errors.find("holds 1 voice(s)"), std::string::npos) << errors;
}

// A note is never cut off with a step: its release is rendered until it has died away (below
// -90 dBFS), and a voice still sounding at --max-release fades out there.
TEST_F(RenderTool, RendersTheReleaseOutToSilenceOrFadesAtTheMaximum) {
    struct Case {
        const char* name;
        int releaseRate;      // op1's RR of a full-level sine: 8 dies away in about 0.5 s
        const char* release;  // the release's arguments
        std::size_t frames;   // the file's length, 0 for longer than held and asked (14400)
        bool faded;           // still sounding at the maximum
    };
    const Case cases[] = {
        {"rendered out", 8, "--release 0.1 ", 0, false},
        {"kept at the maximum", 2, "--release 0.1 --max-release 0.5 ", 33600, true},
        {"a fade even with no release", 2, "--release 0 --max-release 0 ", 9600 + 240, true},
    };
    constexpr double Silence = 3.1622777e-5;  // -90 dBFS
    for (const Case& c : cases) {
        auto block = fm::InitVoiceBlock();
        block[113 + 13 * 3 + 10] = 99;  // op1's OUT
        block[113 + 13 * 3 + 3] = std::uint8_t(c.releaseRate);
        const std::vector<std::uint8_t> dump = VoiceDumpOf(block.data());
        std::FILE* f = std::fopen(P("slow.syx").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(dump.data(), 1, dump.size(), f);
        std::fclose(f);
        ASSERT_EQ(Run(std::string("--float --length 0.2 ") + c.release + P("slow.syx") + " " +
                      P("slow.wav")),
                  0)
            << c.name << errors;
        const Wav w = ReadWav(dir / "slow.wav");
        const std::vector<float>& x = w.samples;
        const std::size_t held = 9600;
        if (c.frames != 0)
            EXPECT_EQ(x.size(), c.frames) << c.name;
        else
            EXPECT_GT(x.size(), held + 4800) << c.name;
        ASSERT_GE(x.size(), held + 240) << c.name;
        EXPECT_EQ(errors.find("still sounds") != std::string::npos, c.faded) << c.name << errors;
        // The largest step the voice makes itself, while the key is held.
        double ownStep = 0;
        for (std::size_t i = 1; i < held; ++i)
            ownStep = std::max(ownStep, double(std::abs(x[i] - x[i - 1])));
        ASSERT_GT(ownStep, 0.01) << c.name;
        // The last 10 ms, and the step from the last sample to the silence after the file.
        double endStep = std::abs(x.back());
        for (std::size_t i = x.size() - 480; i < x.size(); ++i)
            endStep = std::max(endStep, double(std::abs(x[i] - x[i - 1])));
        EXPECT_LE(endStep, ownStep) << c.name;
        EXPECT_LT(std::abs(x.back()), Silence) << c.name;
        if (!c.faded) {
            for (std::size_t i = x.size() - 480; i < x.size(); ++i)
                ASSERT_LT(std::abs(x[i]), Silence) << c.name << " at " << i;
        }
    }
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

// Every voice of a population plays on an engine as fresh as a new one: a voice with
// portamento does not glide from the note of the voice before it.
TEST_F(RenderTool, EachIndividualRendersAsItDoesAlone) {
    auto population = std::make_unique<OPopulation>();
    auto high = fm::InitVoiceBlock();
    high[113 + 13 * 3 + 10] = 99;
    high[175] = 48;  // transposed two octaves up
    auto gliding = fm::InitVoiceBlock();
    gliding[113 + 13 * 3 + 10] = 99;
    gliding[179] = 99;  // the longest portamento
    population->individuals[0].SetData(high.data());
    population->individuals[1].SetData(gliding.data());
    std::FILE* f = std::fopen(P("two.mtr").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(population->Write(f));
    std::fclose(f);
    const std::string args = "--length 0.3 --release 0.05 --float ";
    ASSERT_EQ(Run(args + P("two.mtr") + " " + P("all.wav")), 0) << errors;
    std::vector<Wav> alone;
    for (const char* individual : {"0", "1"}) {
        ASSERT_EQ(
            Run(args + "--individual " + individual + " " + P("two.mtr") + " " + P("one.wav")), 0)
            << errors;
        alone.push_back(ReadWav(dir / "one.wav"));
    }
    const Wav all = ReadWav(dir / "all.wav");
    const std::size_t gap = 12000;
    ASSERT_GE(all.samples.size(), alone[0].samples.size() + gap + alone[1].samples.size());
    const std::vector<float> first(all.samples.begin(),
                                   all.samples.begin() + std::ptrdiff_t(alone[0].samples.size()));
    const auto second = all.samples.begin() + std::ptrdiff_t(alone[0].samples.size() + gap);
    EXPECT_EQ(first, alone[0].samples);
    EXPECT_EQ(std::vector<float>(second, second + std::ptrdiff_t(alone[1].samples.size())),
              alone[1].samples);
}

// Only regular files are read and written: a named pipe or a device as either file, or an
// input too large for any voice file, ends the tool at once with the reason. Memory and time
// are bounded around each run, so that a tool that would read or wait for ever fails here.
TEST_F(RenderTool, RefusesWhatIsNotARegularFileAtOnce) {
    ASSERT_EQ(::mkfifo(P("pipe").c_str(), 0600), 0);
    ASSERT_EQ(std::system(("truncate -s 20G " + P("huge.syx")).c_str()), 0);  // sparse
    struct Case {
        std::string input, output;
        int exitCode;
        std::string reason;
    };
    const Case cases[] = {
        {P("pipe"), P("x.wav"), 2, "cannot read " + P("pipe") + ": it is a named pipe, not a file"},
        {"/dev/zero", P("x.wav"), 2, "cannot read /dev/zero: it is a device or a socket"},
        {P("huge.syx"), P("x.wav"), 2,
         "cannot read " + P("huge.syx") + ": it is larger than 16 MiB"},
        {P("some.mtr"), P("pipe"), 3,
         "cannot write " + P("pipe") + ": it is a named pipe, not a file"},
        {P("some.mtr"), "/dev/null", 3, "cannot write /dev/null: it is a device or a socket"},
        {P("some.mtr"), dir.string(), 3, "cannot write " + dir.string() + ": it is a folder"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(
            Run("--individual 0 " + c.input + " " + c.output, "ulimit -v 2000000; timeout 20 "),
            c.exitCode)
            << c.input << " " << c.output << ": " << errors;
        EXPECT_NE(errors.find("mutara-render: " + c.reason), std::string::npos) << errors;
        EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
        EXPECT_FALSE(fs::exists(dir / "x.wav")) << c.input;
    }
}

}  // namespace
