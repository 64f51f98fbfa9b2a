#pragma once
// For tests over the test JACK server: a client that keeps what reaches its two input ports, a
// sine-like voice, and the offline audition with its level and spectral peak to compare with.

#include <jack/jack.h>

#include <fftw3.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <string>
#include <vector>

#include "fm/synth.h"
#include "genetics/voice.h"
#include "instrument/instrument.h"

namespace jack_playback {

// A client keeping everything that reaches its two input ports playback_1 and playback_2. With
// `physical` they are flagged so, and outputs take them for the system's playback ports.
class Playback {
public:
    Playback(double seconds, bool physical, const char* name = "mutara-test-playback") {
        client_ = jack_client_open(name, JackNoStartServer, nullptr);
        if (!client_)
            return;
        const std::size_t capacity = static_cast<std::size_t>(seconds * 48000);
        for (int c = 0; c < 2; ++c) {
            const std::string name = "playback_" + std::to_string(c + 1);
            ports_[c] =
                jack_port_register(client_, name.c_str(), JACK_DEFAULT_AUDIO_TYPE,
                                   JackPortIsInput | (physical ? JackPortIsPhysical : 0), 0);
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
    // Connects `source` (a full port name) to input c.
    bool Connect(const std::string& source, int c) {
        return jack_connect(client_, source.c_str(), PortName(c).c_str()) == 0;
    }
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
inline std::vector<std::uint8_t> AudibleVoice(int coarse) {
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
inline std::vector<std::vector<std::uint8_t>> Split(const std::vector<std::uint8_t>& block) {
    std::vector<std::vector<std::uint8_t>> messages;
    std::size_t begin = 0;
    for (std::size_t i = 0; i < block.size(); ++i)
        if (block[i] == 0xF7) {
            messages.emplace_back(block.begin() + begin, block.begin() + i + 1);
            begin = i + 1;
        }
    return messages;
}

// The audition offline: key 60 at velocity 100, held 0.8 s.
inline std::vector<float> Offline(const std::vector<std::uint8_t>& block, double rate) {
    fm::Synth synth(rate);
    synth.LoadVoice(block.data(), block.size());
    synth.NoteOn(60, 100);
    std::vector<float> left(static_cast<std::size_t>(rate)), right(left.size());
    synth.Render(left.data(), right.data(), static_cast<std::size_t>(0.8 * rate));
    return left;
}

inline double RmsDb(const std::vector<float>& x, std::size_t from, std::size_t to) {
    double sum = 0;
    for (std::size_t i = from; i < to; ++i)
        sum += double{x[i]} * x[i];
    return 10 * std::log10(sum / static_cast<double>(to - from) + 1e-30);
}

// Magnitudes of the spectrum (Hann window) of n samples from `from`, bins 0 to n / 2.
inline std::vector<double> Magnitudes(const std::vector<float>& x, std::size_t from,
                                      std::size_t n) {
    std::vector<double> in(n);
    for (std::size_t i = 0; i < n; ++i)
        in[i] = x[from + i] * (0.5 - 0.5 * std::cos(2 * M_PI * static_cast<double>(i) / n));
    std::vector<fftw_complex> out(n / 2 + 1);
    fftw_plan plan = fftw_plan_dft_r2c_1d(int(n), in.data(), out.data(), FFTW_ESTIMATE);
    fftw_execute(plan);
    fftw_destroy_plan(plan);
    std::vector<double> magnitudes(out.size());
    for (std::size_t k = 0; k < out.size(); ++k)
        magnitudes[k] = std::hypot(out[k][0], out[k][1]);
    return magnitudes;
}

// The bin of the highest magnitude (Hann window) of n samples from `from`.
inline std::size_t PeakBin(const std::vector<float>& x, std::size_t from, std::size_t n) {
    const std::vector<double> magnitudes = Magnitudes(x, from, n);
    return static_cast<std::size_t>(std::max_element(magnitudes.begin(), magnitudes.end()) -
                                    magnitudes.begin());
}

}  // namespace jack_playback
