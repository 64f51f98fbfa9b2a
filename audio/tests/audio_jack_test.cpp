// The built-in synthesizer's output over the test JACK server: ports out_L and out_R of our
// client, connected to the playback ports there are, sounding each voice taken in as an offline
// render of its audition does (level within 1 dB, spectral peak within one FFT bin).

#include <gtest/gtest.h>

#include <jack/jack.h>

#include <fftw3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>
#include <vector>

#include "audio/audio_output.h"
#include "fm/synth.h"
#include "genetics/voice.h"
#include "instrument/instrument.h"
#include "instrument/synth_instrument.h"
#include "platform/jack_client.h"

namespace {

// A client standing in for the sound card: two input ports flagged physical, so that the output
// takes them for the system's playback ports, keeping everything that reaches them.
class Playback {
public:
    explicit Playback(double seconds) {
        client_ = jack_client_open("mutara-test-playback", JackNoStartServer, nullptr);
        if (!client_)
            return;
        const std::size_t capacity = static_cast<std::size_t>(seconds * 48000);
        for (int c = 0; c < 2; ++c) {
            const std::string name = "playback_" + std::to_string(c + 1);
            ports_[c] = jack_port_register(client_, name.c_str(), JACK_DEFAULT_AUDIO_TYPE,
                                           JackPortIsInput | JackPortIsPhysical, 0);
            samples_[c].assign(capacity, 0.0f);
        }
        jack_set_process_callback(client_, &Playback::OnProcess, this);
        if (jack_activate(client_) != 0) {
            jack_client_close(client_);
            client_ = nullptr;
        }
    }
    ~Playback() {
        if (client_)
            jack_client_close(client_);
    }
    bool Open() const { return client_ != nullptr; }
    std::string PortName(int c) const { return jack_port_name(ports_[c]); }
    bool ConnectedTo(int c, const std::string& source) const {
        return jack_port_connected_to(ports_[c], source.c_str()) != 0;
    }
    bool HasPort(const std::string& name) const {
        return jack_port_by_name(client_, name.c_str()) != nullptr;
    }
    std::size_t Frames() const { return frames_.load(std::memory_order_acquire); }
    const std::vector<float>& Samples(int c) const { return samples_[c]; }

private:
    static int OnProcess(jack_nframes_t frames, void* self) {
        auto* p = static_cast<Playback*>(self);
        const std::size_t at = p->frames_.load(std::memory_order_relaxed);
        const std::size_t n = std::min<std::size_t>(frames, p->samples_[0].size() - at);
        for (int c = 0; c < 2; ++c) {
            const auto* in = static_cast<const float*>(jack_port_get_buffer(p->ports_[c], frames));
            std::copy(in, in + n, p->samples_[c].begin() + static_cast<std::ptrdiff_t>(at));
        }
        p->frames_.store(at + n, std::memory_order_release);
        return 0;
    }

    jack_client_t* client_ = nullptr;
    jack_port_t* ports_[2] = {};
    std::vector<float> samples_[2];
    std::atomic<std::size_t> frames_{0};
};

// A sine-like voice (operator 1 alone, no decay) at `coarse` times the key's frequency.
std::vector<std::uint8_t> AudibleVoice(int coarse) {
    VirtualInstrument source;
    std::vector<std::uint8_t> block = source.Voice();
    const std::size_t op1 = 113 + 13 * 3;
    block[op1 + 0] = 31;   // AR
    block[op1 + 3] = 8;    // RR
    block[op1 + 4] = 15;   // D1L: no decay
    block[op1 + 10] = 99;  // OUT
    block[op1 + 11] = static_cast<std::uint8_t>(coarse);
    block[175] = 24;  // no transposition
    for (std::size_t i = 200; i < 206; ++i)
        block[i] = i < 203 ? 99 : 50;  // pitch EG: fast rates, levels at the centre
    FixVoiceChecksums(block.data());
    return block;
}

// The four messages of a voice dump.
std::vector<SynthInstrument::Message> Split(const std::vector<std::uint8_t>& block) {
    std::vector<SynthInstrument::Message> messages;
    std::size_t begin = 0;
    for (std::size_t i = 0; i < block.size(); ++i)
        if (block[i] == 0xF7) {
            messages.emplace_back(block.begin() + begin, block.begin() + i + 1);
            begin = i + 1;
        }
    return messages;
}

// The audition offline: key 60 at velocity 100, held 0.8 s.
std::vector<float> Offline(const std::vector<std::uint8_t>& block, double rate) {
    fm::Synth synth(rate);
    synth.LoadVoice(block.data(), block.size());
    synth.NoteOn(60, 100);
    std::vector<float> left(static_cast<std::size_t>(rate)), right(left.size());
    synth.Render(left.data(), right.data(), static_cast<std::size_t>(0.8 * rate));
    return left;
}

double RmsDb(const std::vector<float>& x, std::size_t from, std::size_t to) {
    double sum = 0;
    for (std::size_t i = from; i < to; ++i)
        sum += double{x[i]} * x[i];
    return 10 * std::log10(sum / static_cast<double>(to - from) + 1e-30);
}

// The bin of the highest magnitude (Hann window) of n samples from `from`.
std::size_t PeakBin(const std::vector<float>& x, std::size_t from, std::size_t n) {
    std::vector<double> in(n);
    for (std::size_t i = 0; i < n; ++i)
        in[i] = x[from + i] * (0.5 - 0.5 * std::cos(2 * M_PI * static_cast<double>(i) / n));
    std::vector<fftw_complex> out(n / 2 + 1);
    fftw_plan plan = fftw_plan_dft_r2c_1d(int(n), in.data(), out.data(), FFTW_ESTIMATE);
    fftw_execute(plan);
    fftw_destroy_plan(plan);
    std::size_t best = 0;
    double bestMagnitude = -1;
    for (std::size_t k = 0; k < out.size(); ++k) {
        const double m = std::hypot(out[k][0], out[k][1]);
        if (m > bestMagnitude) {
            bestMagnitude = m;
            best = k;
        }
    }
    return best;
}

// The core as an output's renderer, as the program has it.
class CoreRenderer final : public AudioRenderer {
public:
    void PrepareRender(double rate) override { core.PrepareRender(rate); }
    void Render(float* left, float* right, std::size_t frames) override {
        core.Render(left, right, frames);
    }
    SynthInstrument core;
};

class JackAudio : public ::testing::Test {
protected:
    void SetUp() override { setenv("MUTARA_AUDIO_API", "jack", 1); }
    void TearDown() override { unsetenv("MUTARA_AUDIO_API"); }
};

TEST_F(JackAudio, VoicesTakenInSoundAsTheirOfflineRender) {
    Playback playback(8.0);
    ASSERT_TRUE(playback.Open()) << "the test JACK server answers";
    CoreRenderer renderer;
    SynthInstrument& core = renderer.core;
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
    CoreRenderer renderer;
    AudioOutput output;
    ASSERT_TRUE(output.Start({"jack", "", 48000, 256}, renderer)) << output.Reason();
    ASSERT_TRUE(output.Start({"jack", "", 48000, 256}, renderer)) << output.Reason();
    EXPECT_NE(output.Description().find("Mutara:out_L and Mutara:out_R not connected"),
              std::string::npos)
        << output.Description();
    EXPECT_TRUE(output.Running());
}

}  // namespace
