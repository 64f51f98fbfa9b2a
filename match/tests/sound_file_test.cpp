// Sound files read as search targets: every format, rate and channel count comes out mono at
// the engine's rate, at the pitch and level it was written with; the resampler keeps a tone
// and removes what lies above the new Nyquist frequency; and each kind of bad file has its
// fault and a message that names it.

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

#include "fm/pitch_detector.h"
#include "match/sound_file.h"

namespace {

namespace fs = std::filesystem;

// The count is truncated to whole samples, and the phase starts at zero whatever the rate. Two
// sines of one pitch made at different rates therefore describe the same wave, so the resampler's
// output can be compared with one made directly at the new rate.
std::vector<float> Sine(double hz, double amplitude, double seconds, double rate) {
    std::vector<float> x(std::size_t(seconds * rate));
    for (std::size_t i = 0; i < x.size(); ++i)
        x[i] = float(amplitude * std::sin(2 * std::numbers::pi * hz * double(i) / rate));
    return x;
}

// Level over the samples from `from` up to but not including `to`, which must be greater, or the
// mean divides by zero. A full-scale square wave reads 0 dB. A sine of amplitude 0.5 has a mean
// square of 0.125, so it reads -9.03 dB, the figure the tests below start from.
double RmsDb(const std::vector<float>& x, std::size_t from, std::size_t to) {
    double sum = 0;
    for (std::size_t i = from; i < to; ++i)
        sum += double(x[i]) * x[i];
    return 10 * std::log10(sum / double(to - from));
}

class SoundFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The running test's name is part of the path, so tests of this fixture run at the same
        // time in separate processes do not remove each other's files.
        dir = fs::temp_directory_path() /
              ("mutara-sound-file-test-" +
               std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    // Writes `channels` (each a mono signal) interleaved to a file of `format`.
    std::string Write(const std::string& name, int format, int rate,
                      const std::vector<std::vector<float>>& channels) {
        const std::string path = (dir / name).string();
        // libsndfile wants the rate, channels and format filled in before it opens a file for
        // writing; the remaining fields stay zero.
        SF_INFO info{};
        info.samplerate = rate;
        info.channels = int(channels.size());
        info.format = format;
        SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
        // An EXPECT, because gtest's ASSERT macros cannot be used in a function that returns a
        // value. The path is returned all the same, and the caller's own check of the file then
        // fails too.
        EXPECT_NE(f, nullptr) << sf_strerror(nullptr);
        if (f == nullptr)
            return path;
        // The first channel sets the length for all, so the others must be at least as long, or
        // the loop below reads past their ends.
        const std::size_t frames = channels.empty() ? 0 : channels[0].size();
        std::vector<float> interleaved(frames * channels.size());
        // Frame by frame, one sample of each channel: with two channels, frame 3 of the second
        // lands at 3 * 2 + 1 = 7.
        for (std::size_t i = 0; i < frames; ++i)
            for (std::size_t c = 0; c < channels.size(); ++c)
                interleaved[i * channels.size() + c] = channels[c][i];
        // The count is in frames, not single samples: a stereo buffer of 200 floats is written as
        // 100.
        sf_writef_float(f, interleaved.data(), sf_count_t(frames));
        // Closing completes the header and flushes the data, so it has to come before the path is
        // handed to a reader.
        sf_close(f);
        return path;
    }

    fs::path dir;
};

TEST_F(SoundFileTest, EveryFormatRateAndChannelCountComesOutMonoAt48kHz) {
    struct Format {
        const char* name;
        int format;
    };
    const Format formats[] = {
        {"wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16},
        {"float.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT},
        {"flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24},
        {"ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS},
    };
    const double hz = 440;
    for (const Format& format : formats)
        for (int rate : {8000, 22050, 44100, 48000, 96000})
            for (int channels : {1, 2, 4}) {
                const std::string name =
                    std::to_string(rate) + "-" + std::to_string(channels) + "." + format.name;
                SCOPED_TRACE(name);
                // Each channel carries the same sine, so their mean is that sine again and the
                // expected level does not depend on the channel count.
                std::vector<std::vector<float>> signal(std::size_t(channels),
                                                       Sine(hz, 0.5, 0.5, rate));
                const match::SoundFile file =
                    match::ReadSoundFile(Write(name, format.format, rate, signal));
                ASSERT_TRUE(file.Ok()) << file.error;
                EXPECT_EQ(file.sourceRate, rate);
                EXPECT_EQ(file.channels, channels);
                // Half a second is 24000 samples at 48 kHz; the tolerance of 48 allows 1 ms for
                // rounding in the rate conversion.
                EXPECT_NEAR(double(file.samples.size()), 0.5 * match::EngineRate, 48.0);
                const fm::PitchEstimate pitch = fm::DetectPitch(file.samples);
                // The difference in cents, 1200 to the octave: 5 cents at 440 Hz is about 1.3 Hz.
                // A file taken at the wrong rate would miss by far more, 44100 read as 48000 by
                // some 147 cents.
                EXPECT_NEAR(1200 * std::log2(pitch.hz / hz), 0.0, 5.0);
                // A sine of amplitude 0.5 reads -9 dB RMS, away from the ends.
                EXPECT_NEAR(RmsDb(file.samples, 2400, file.samples.size() - 2400), -9.03, 0.3);
            }
}

TEST_F(SoundFileTest, ChannelsAreMixedToTheirMean) {
    // Half a second of 440 Hz is 220 whole periods, so the RMS over the entire file is exact and
    // no edges need leaving out.
    const std::vector<float> tone = Sine(440, 0.5, 0.5, 48000);
    const std::vector<float> silence(tone.size(), 0.0f);
    std::vector<float> inverted = tone;
    for (float& s : inverted)
        s = -s;
    struct Case {
        const char* name;
        std::vector<std::vector<float>> channels;
        double rmsDb;  // of the mix
    };
    // A mean, not a sum: one channel of two halves the amplitude, 20 log10(1/2) = -6.02 dB, and
    // three of four leave 3/4 of it, -2.50 dB. Two alike stay at the level of one.
    const Case cases[] = {
        {"left only", {tone, silence}, -9.03 - 6.02},
        {"both alike", {tone, tone}, -9.03},
        {"three of four", {tone, tone, tone, silence}, -9.03 - 2.50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const match::SoundFile file = match::ReadSoundFile(Write(
            std::string(c.name) + ".wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 48000, c.channels));
        ASSERT_TRUE(file.Ok()) << file.error;
        EXPECT_NEAR(RmsDb(file.samples, 0, file.samples.size()), c.rmsDb, 0.05);
    }
    // Opposite channels cancel: a silent mix is refused as silent.
    const match::SoundFile cancelled = match::ReadSoundFile(
        Write("cancelled.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 48000, {tone, inverted}));
    EXPECT_EQ(cancelled.fault, match::SoundFile::Fault::Silent);
}

TEST_F(SoundFileTest, KeepsAtMostTheSecondsAsked) {
    const std::string path =
        Write("long.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, {Sine(440, 0.5, 3.0, 44100)});
    // The limit counts seconds of sound, not source frames: one second of the 44.1 kHz file comes
    // out as 48000 samples. Without a limit given, all three seconds must come through.
    EXPECT_NEAR(double(match::ReadSoundFile(path, 1.0).samples.size()), 48000.0, 2.0);
    EXPECT_NEAR(double(match::ReadSoundFile(path).samples.size()), 3 * 48000.0, 2.0);
}

TEST_F(SoundFileTest, EachBadFileHasItsFaultAndNamesTheFile) {
    // The temporary stream is destroyed at the end of the statement, which closes the file before
    // anything reads it.
    std::ofstream(dir / "text.wav") << "this is no sound file\n";
    std::ofstream(dir / "empty.flac");
    // The path exists and ends like a sound file, so only a check for a regular file tells it
    // apart.
    fs::create_directories(dir / "folder.wav");
    const std::string silent = Write("silent.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100,
                                     {std::vector<float>(44100, 0.0f)});
    // One channel without samples, rather than no channels, gives a valid header with zero frames:
    // the file opens, but holds nothing.
    const std::string nothing =
        Write("nothing.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, {std::vector<float>()});
    struct Case {
        std::string path;
        match::SoundFile::Fault fault;
        const char* says;
    };
    using Fault = match::SoundFile::Fault;
    const Case cases[] = {
        {(dir / "missing.wav").string(), Fault::Missing, "no such file"},
        {(dir / "folder.wav").string(), Fault::Missing, "not a regular file"},
        {(dir / "text.wav").string(), Fault::Unreadable, "not a sound file"},
        {(dir / "empty.flac").string(), Fault::Unreadable, "not a sound file"},
        {nothing, Fault::Empty, "no samples"},
        {silent, Fault::Silent, "silent"},
    };
    // A failed read must leave no samples behind, and its message must contain both the path and
    // the reason.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const match::SoundFile file = match::ReadSoundFile(c.path);
        EXPECT_EQ(file.fault, c.fault);
        EXPECT_FALSE(file.Ok());
        EXPECT_TRUE(file.samples.empty());
        EXPECT_NE(file.error.find(c.path), std::string::npos) << file.error;
        EXPECT_NE(file.error.find(c.says), std::string::npos) << file.error;
    }
}

TEST(TrimSilence, CutsTheSilenceBeforeTheOnsetAndAfterTheSoundHasDiedAway) {
    const std::vector<float> tone = Sine(440, 0.5, 0.5, 48000);
    std::vector<float> x(4800, 0.0f);             // 100 ms of silence
    x.insert(x.end(), 2400, 1e-5f);               // 50 ms of hiss at -94 dB
    x.insert(x.end(), tone.begin(), tone.end());  // the sound
    std::vector<float> tail(9600);                // a tail dying from -26 dB to -86 dB
    // The sign flips at every sample, so each sample's size is the envelope itself and no zero
    // crossing blurs the point where the tail sinks below the threshold.
    for (std::size_t i = 0; i < tail.size(); ++i)
        tail[i] = float(0.025 * std::pow(10.0, -3.0 * double(i) / double(tail.size())) *
                        (i % 2 ? 1 : -1));
    x.insert(x.end(), tail.begin(), tail.end());
    x.insert(x.end(), 4800, 0.0f);
    const std::vector<float> trimmed = match::TrimSilence(x);
    // 5 ms before the tone's first loud sample (the sine reaches -40 dB of its peak at its
    // second sample), to the tail's last sample above -60 dB of the peak: the tail starts
    // 26.02 dB below it and falls 60 dB over its length.
    EXPECT_NEAR(double(trimmed.size()), 240.0 + 24000.0 + 9600.0 * (60 - 26.02) / 60, 4.0);
    // Silence has no peak to measure against, so nothing of it is kept.
    EXPECT_TRUE(match::TrimSilence(std::vector<float>(100, 0.0f)).empty());
    // A tone loud from its start has no 5 ms before it to keep, so the cut must stop at the first
    // sample; it also ends loud, so nothing is removed there.
    EXPECT_EQ(match::TrimSilence(tone).size(), tone.size());
}

TEST(Resample, KeepsAToneAndRemovesWhatTheNewRateCannotHold) {
    struct Case {
        double from, to, hz;
        bool kept;
    };
    // The kept tones lie below half of both rates. The removed ones fit the source but not the
    // target: 30000 Hz is above 24000 and would fold down to 18000, and 14000 Hz is above 11025
    // and would fold to 8050.
    const Case cases[] = {
        {44100, 48000, 1000, true}, {22050, 48000, 9000, true},   {96000, 48000, 15000, true},
        {8000, 48000, 3000, true},  {96000, 48000, 30000, false}, {48000, 22050, 14000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + " -> " + std::to_string(c.to) + ", " +
                     std::to_string(c.hz) + " Hz");
        const std::vector<float> out = match::Resample(Sine(c.hz, 0.5, 0.5, c.from), c.from, c.to);
        // An ASSERT, because the ranges below subtract `edge` from the size and index `exact` by
        // it; a much shorter or longer output would run them out of bounds.
        ASSERT_NEAR(double(out.size()), 0.5 * c.to, 1.0);
        const std::vector<float> exact = Sine(c.hz, 0.5, 0.5, c.to);
        // 50 ms at each end are left out, where the resampler's filter reaches past the signal.
        const std::size_t edge = std::size_t(0.05 * c.to);
        if (c.kept) {
            double worst = 0;
            // Comparing sample by sample catches a delay or phase shift as well as a wrong level;
            // 5e-3 is 1% of the amplitude.
            for (std::size_t i = edge; i < out.size() - edge; ++i)
                worst = std::max(worst, double(std::abs(out[i] - exact[i])));
            EXPECT_LT(worst, 5e-3);
        } else {
            // The whole output must lie 50 dB under the input's level, below -59.03 dB, which a
            // folded tone would exceed.
            EXPECT_LT(RmsDb(out, edge, out.size() - edge), -9.03 - 50);
        }
    }
    // Equal rates must give back the very same floats, without any filtering.
    const std::vector<float> same = {0.1f, -0.2f, 0.3f};
    EXPECT_EQ(match::Resample(same, 44100, 44100), same);
}

}  // namespace
