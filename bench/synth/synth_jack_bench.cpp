// Measures the built-in synthesizer at its JACK output (MUTARA_AUDIO_API=jack), over a running
// JACK server (the dummy driver will do; the build's run_synth_jack_bench target starts one at
// 256 frames / 48 kHz), offscreen:
//
//   - audition latency: a population window with the built-in synthesizer as its output; the
//     command that makes the next cell current (Tab, Cmd::Next) to the first audible sample at
//     Mutara:out_L, as a capture client of the bench's own sees it, and on the way the moment
//     the synthesizer has taken the voice's four messages in. All are counted in
//     JACK's frame times: jack_frame_time() as the command is dispatched, and the cycle's
//     jack_last_frame_time() plus the sample's place in the cycle. On top of that comes what
//     the server reports as the port's playback latency (the driver's output buffer). Goal: at
//     most 2 periods + 1 ms. The window has the analyses of its voices made ahead (the
//     silence check's and the even loudness's, population_window/silence_check.h) before the
//     first command, as it does whenever its population changes; with --made-ahead 0 each cell's
//     first visit renders its note analysis on the way instead.
//   - render time in the audio callback: the instrument core behind its own JACK output, 8 notes
//     held on voices in their costliest form, a new voice every 400 callbacks, each callback's
//     render timed in JACK's process thread. Goal: worst case at most 10 % of the period.
//
// Options: --auditions N (default 40), --callbacks N (default 4000), --made-ahead 0|1 (default 1).
// Exit status 1 when there is no JACK output, not for a goal.

#include <QApplication>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <jack/jack.h>
#include <time.h>

#include "app/client.h"
#include "app/profile.h"
#include "app/status_bar.h"
#include "bench/synth/bench_voices.h"
#include "instrument/builtin_synth.h"
#include "platform/builtin/builtin_midi_device.h"
#include "platform/jack/jack_client.h"
#include "population_window/child.h"
#include "population_window/new_open.h"
#include "population_window/silence_check.h"

namespace {

using bench_voices::EvolvedVoices;
using bench_voices::FullVoice;
using bench_voices::TakeIn;

constexpr float Audible = 1e-4f;  // -80 dBFS

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n == 0 ? 0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double Worst(const std::vector<double>& values) {
    return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

// A client with one input port that notes the frame time of the first audible sample that
// reaches it once armed.
class FirstSound {
public:
    FirstSound() {
        client_ = jack_client_open("mutara-bench-capture", JackNoStartServer, nullptr);
        if (!client_)
            return;
        port_ = jack_port_register(client_, "in", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        jack_set_process_callback(client_, &FirstSound::OnProcess, this);
        if (!port_ || jack_activate(client_) != 0) {
            jack_client_close(client_);
            client_ = nullptr;
        }
    }
    ~FirstSound() {
        if (client_)
            jack_client_close(client_);
    }
    bool Open() const { return client_ != nullptr; }
    bool Connect(const std::string& source) {
        return jack_connect(client_, source.c_str(), jack_port_name(port_)) == 0;
    }
    // The server's estimate of the frame time now (of the cycle under way).
    jack_nframes_t Now() const { return jack_frame_time(client_); }
    void Arm() {
        heard_.store(false);
        armed_.store(true);
    }
    bool Heard() const { return heard_.load(); }
    jack_nframes_t HeardAt() const { return at_.load(); }
    // The playback latency (most frames) the server reports for `port`.
    jack_nframes_t PlaybackLatency(const std::string& port) const {
        jack_latency_range_t range{0, 0};
        if (jack_port_t* p = jack_port_by_name(client_, port.c_str()))
            jack_port_get_latency_range(p, JackPlaybackLatency, &range);
        return range.max;
    }

private:
    static int OnProcess(jack_nframes_t frames, void* self) {
        auto* s = static_cast<FirstSound*>(self);
        if (!s->armed_.load(std::memory_order_acquire))
            return 0;
        const auto* in = static_cast<const float*>(jack_port_get_buffer(s->port_, frames));
        for (jack_nframes_t i = 0; i < frames; ++i)
            if (std::fabs(in[i]) > Audible) {
                s->at_.store(jack_last_frame_time(s->client_) + i);
                s->armed_.store(false);
                s->heard_.store(true, std::memory_order_release);
                break;
            }
        return 0;
    }

    jack_client_t* client_ = nullptr;
    jack_port_t* port_ = nullptr;
    std::atomic<bool> armed_{false};
    std::atomic<bool> heard_{false};
    std::atomic<jack_nframes_t> at_{0};
};

// The built-in synthesizer's device as the program has it, noting the frame time at which each
// long message (the voice's last one, once an audition's four are in) was taken in.
class TimedDevice final : public BuiltinMidiDevice {
public:
    TimedDevice(BuiltinMidiDevice& device, const FirstSound& clock)
        : device_(device), clock_(clock) {}
    void Take(const std::uint8_t* bytes, std::size_t count,
              std::vector<Message>& answers) override {
        device_.Take(bytes, count, answers);
        if (count > 0 && bytes[0] == 0xF0)
            taken_.store(clock_.Now());
    }
    jack_nframes_t TakenAt() const { return taken_.load(); }

private:
    BuiltinMidiDevice& device_;  // the synthesizer's own
    const FirstSound& clock_;
    std::atomic<jack_nframes_t> taken_{0};
};

// Runs the event loop, as the program's own does, until `done` holds or `ms` have passed.
bool RunUntil(const std::function<bool()>& done, int ms) {
    QEventLoop loop;
    QTimer poll;
    poll.setTimerType(Qt::PreciseTimer);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (done())
            loop.quit();
    });
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    poll.start(1);
    loop.exec();
    return done();
}

// The voice in its full form with the quickest release, so that it is silent soon after the
// audition ends.
std::vector<std::uint8_t> ShortVoice(const std::vector<std::uint8_t>& block) {
    std::vector<std::uint8_t> voice = FullVoice(block);
    for (int k = 0; k < 4; ++k)
        voice[113 + 13 * k + 3] = 15;  // RR
    FixVoiceChecksums(voice.data());
    return voice;
}

int AuditionLatency(int auditions, bool madeAhead) {
    FirstSound capture;
    if (!capture.Open()) {
        std::fprintf(stderr, "no JACK server answers\n");
        return 1;
    }
    OBuiltinSynth synth;
    TimedDevice device(synth.Device(), capture);
    RegisterBuiltinMidiDevice(&device);  // in place of the synthesizer's own, to the same core
    OStatusBar bar(nullptr);
    OClient client;
    client.SetStatusBar(&bar);
    client.SetPopulationWindowHooks(PopulationWindowHooks());
    client.midiIn.ChangeDevice(BuiltinMidiInDevice());
    client.midiOut.ChangeDevice(BuiltinMidiOutDevice());
    if (!client.midiIn.Open() || !client.midiOut.Open()) {
        std::fprintf(stderr, "the built-in synthesizer's ports did not open\n");
        return 1;
    }
    client.UpdateBuiltinAudio();
    client.resize(900, 600);
    client.show();
    if (!synth.AudioRunning() || !capture.Connect("Mutara:out_L")) {
        std::fprintf(stderr, "no JACK output: %s\n", synth.AudioReason().c_str());
        return 1;
    }
    const double rate = JackClient::Instance().SampleRate();
    const unsigned period = JackClient::Instance().BufferFrames();
    std::printf("%s\n", synth.AudioDescription().c_str());

    client.DispatchCommand(Cmd::FileNew);
    auto* child = static_cast<OChild*>(client.subWindowList().constFirst());
    child->DispatchCommand(Cmd::Evolve);
    RunUntil([&] { return !child->Evolving(); }, 60000);
    const auto voices = EvolvedVoices();
    for (std::size_t i = 0; i < child->Document().population.individuals.size(); ++i)
        child->Document().population.individuals[i].SetData(
            ShortVoice(voices[i % voices.size()]).data());
    RunUntil([] { return false; }, 1500);  // the first audition dies away
    if (madeAhead) {
        child->PrefetchAnalyses();
        const auto ready = [&] {
            return AnalysesReady(child->Document().population, WindowAuditionPlan());
        };
        if (!RunUntil(ready, 10000)) {
            std::fprintf(stderr, "the analyses made ahead did not finish\n");
            return 1;
        }
    }

    std::vector<double> graph, output, handOver;
    std::srand(5);
    int missed = 0;
    for (int a = 0; a < auditions; ++a) {
        // A random moment within the period.
        RunUntil([] { return false; }, 1200 + std::rand() % 6);
        capture.Arm();
        const jack_nframes_t command = capture.Now();
        child->DispatchCommand(Cmd::Next);
        if (!RunUntil([&] { return capture.Heard(); }, 1000)) {
            ++missed;
            continue;
        }
        // Negative when the cycle under way at the command carried it (the counter wraps).
        const auto frames = static_cast<std::int32_t>(capture.HeardAt() - command);
        graph.push_back(1000.0 * frames / rate);
        handOver.push_back(1000.0 * static_cast<std::int32_t>(device.TakenAt() - command) / rate);
    }
    const jack_nframes_t latency = capture.PlaybackLatency("Mutara:out_L");
    for (double ms : graph)
        output.push_back(ms + 1000.0 * latency / rate);
    const double periodMs = 1000.0 * period / rate;
    std::printf("audition latency, Tab (Cmd::Next) to the first audible sample at Mutara:out_L, "
                "%zu auditions (%d not heard):\n",
                graph.size(), missed);
    std::printf("  the voice taken in by the synthesizer      median %6.2f ms, worst %6.2f ms\n",
                Median(handOver), Worst(handOver));
    std::printf("  in the graph (its cycle's frame time)      median %6.2f ms, worst %6.2f ms\n",
                Median(graph), Worst(graph));
    std::printf("  at the output (+ %u frames of playback latency reported for the port)\n"
                "                                              median %6.2f ms, worst %6.2f ms"
                "   (goal <= 2 periods + 1 ms = %.2f ms)\n",
                latency, Median(output), Worst(output), 2 * periodMs + 1);
    synth.StopAudio();
    return 0;
}

// The instrument core behind an output, each render timed in the audio thread into room made
// before it starts.
class TimedCore final : public AudioRenderer {
public:
    explicit TimedCore(std::size_t callbacks) : times_(callbacks) {}
    void PrepareRender(double rate) override { core.PrepareRender(rate); }
    void Render(float* left, float* right, std::size_t frames) override {
        timespec a, b;
        clock_gettime(CLOCK_MONOTONIC, &a);
        core.Render(left, right, frames);
        clock_gettime(CLOCK_MONOTONIC, &b);
        const std::size_t n = count_.load(std::memory_order_relaxed);
        if (n < times_.size()) {
            times_[n] = 1e3 * double(b.tv_sec - a.tv_sec) + 1e-6 * double(b.tv_nsec - a.tv_nsec);
            count_.store(n + 1, std::memory_order_release);
        }
    }
    std::size_t Count() const { return count_.load(std::memory_order_acquire); }
    const std::vector<double>& Times() const { return times_; }

    SynthInstrument core;

private:
    std::vector<double> times_;
    std::atomic<std::size_t> count_{0};
};

int RenderTime(std::size_t callbacks) {
    TimedCore timed(callbacks);
    AuditionPlan off;
    off.kind = AuditionPlan::Kind::Off;
    timed.core.SetAudition(off);
    AudioOutput output;
    if (!output.Start({"jack", "", 48000, 256}, timed)) {
        std::fprintf(stderr, "no JACK output: %s\n", output.Reason().c_str());
        return 1;
    }
    const auto voices = EvolvedVoices();
    std::size_t next = 0;
    for (std::size_t voice = 0; timed.Count() < callbacks; ++voice) {
        TakeIn(timed.core, FullVoice(voices[voice % voices.size()]));
        for (int key = 48; key < 48 + 8 * 3; key += 3) {
            const std::uint8_t on[] = {0x90, static_cast<std::uint8_t>(key), 100};
            timed.core.ReceiveShort(on, sizeof on);
        }
        next += 400;
        while (timed.Count() < std::min(next, callbacks))
            JackClient::Instance().WaitCycles(1, 1000);
    }
    const unsigned period = output.BufferFrames();
    const double rate = output.SampleRate();
    output.Stop();
    std::vector<double> times(timed.Times().begin(), timed.Times().begin() + callbacks);
    std::sort(times.begin(), times.end());
    const double periodMs = 1000.0 * period / rate;
    std::printf("render in JACK's process callback, 8 notes, %u frames (%zu callbacks): median "
                "%.3f ms, 99.9 %% %.3f ms, worst %.3f ms = %.1f %% of the %.2f ms period "
                "(goal <= 10 %%)\n",
                period, callbacks, Median(times), times[times.size() * 999 / 1000], times.back(),
                100.0 * times.back() / periodMs, periodMs);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("MUTARA_AUDIO_API", "jack", 1);
    int auditions = 40;
    std::size_t callbacks = 4000;
    bool madeAhead = true;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--auditions") == 0)
            auditions = std::atoi(argv[i + 1]);
        else if (std::strcmp(argv[i], "--callbacks") == 0)
            callbacks = std::strtoul(argv[i + 1], nullptr, 10);
        else if (std::strcmp(argv[i], "--made-ahead") == 0)
            madeAhead = std::atoi(argv[i + 1]) != 0;
    }
    QApplication application(argc, argv);
    // Settings of the bench's own: the default audition (C3, 0.8 s), whatever the user chose.
    QTemporaryDir settings;
    SetSettingsFile(settings.filePath("mutara.ini").toStdString());
    if (AuditionLatency(auditions, madeAhead) != 0)
        return 1;
    return RenderTime(callbacks);
}
