// Measures the built-in synthesizer at 256 frames / 48 kHz and prints the figures:
// - the audio callback's render time with 8 notes sounding (worst case and 99.9th percentile,
//   against the period of 5.33 ms; the goal is at most 10 %);
// - an audition's way from SendVoice (the command that makes a cell current sends the voice)
//   through the built-in device to the first audible sample rendered, with a render thread
//   that wakes once a period as an audio device's callback does (the device's own output
//   buffer comes on top of it);
// - the silence check (fm::Audibility) that runs for each voice made current.
//
// Usage: synth_bench [callbacks] (default 20000).

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include <time.h>

#include "bench/synth/bench_voices.h"
#include "fm/audibility.h"
#include "genetics/population.h"
#include "genetics/voice.h"
#include "instrument/builtin_synth_device.h"
#include "midi/voice_exchange.h"
#include "platform/builtin/builtin_midi_device.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::size_t Period = 256;
constexpr double Rate = 48000;
constexpr double PeriodMs = 1000.0 * Period / Rate;

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

using bench_voices::EvolvedVoices;
using bench_voices::FullVoice;
using bench_voices::TakeIn;

// 8 notes held on each of the 32 voices in turn, each voice in its full form.
void RenderTime(std::size_t callbacks) {
    SynthInstrument core(Rate);
    AuditionPlan off;
    off.kind = AuditionPlan::Kind::Off;
    core.SetAudition(off);
    std::vector<float> left(Period), right(Period);
    std::vector<double> times;
    times.reserve(callbacks);
    const auto voices = EvolvedVoices();
    for (std::size_t n = 0; n < callbacks; ++n) {
        if (n % 400 == 0) {
            TakeIn(core, FullVoice(voices[(n / 400) % voices.size()]));
            for (int key = 48; key < 48 + 8 * 3; key += 3) {
                const std::uint8_t on[] = {0x90, static_cast<std::uint8_t>(key), 100};
                core.ReceiveShort(on, sizeof on);
            }
        }
        const auto start = Clock::now();
        core.Render(left.data(), right.data(), Period);
        times.push_back(Ms(Clock::now() - start));
    }
    std::sort(times.begin(), times.end());
    const double worst = times.back();
    const double p999 = times[times.size() * 999 / 1000];
    double sum = 0;
    for (double t : times)
        sum += t;
    std::printf("render, 8 notes, %zu frames at 48 kHz (%zu callbacks): mean %.3f ms, "
                "99.9%% %.3f ms, worst %.3f ms = %.1f %% of the %.2f ms period (goal <= 10 %%)\n",
                Period, callbacks, sum / static_cast<double>(times.size()), p999, worst,
                100.0 * worst / PeriodMs, PeriodMs);
}

// A render thread woken once a period; SendVoice at random moments; the time from the call to
// the first audible sample, counted to where that sample stands in its period.
void AuditionLatency(int auditions) {
    SynthInstrument core(Rate);
    BuiltinSynthDevice device(core);
    UseNoMidiSystem("not needed: the built-in synthesizer only");
    RegisterBuiltinMidiDevice(&device);
    OMidiOut out(BuiltinMidiOutDevice());
    if (!out.Open()) {
        std::printf("audition latency: the built-in device did not open\n");
        return;
    }
    std::atomic<bool> stop{false};
    std::atomic<std::int64_t> firstSound{0};  // ns since the clock's epoch, 0: none yet
    std::thread render([&] {
        std::vector<float> left(Period), right(Period);
        timespec next;
        clock_gettime(CLOCK_MONOTONIC, &next);
        while (!stop.load()) {
            next.tv_nsec += static_cast<long>(1e9 * Period / Rate);
            while (next.tv_nsec >= 1000000000L) {
                next.tv_nsec -= 1000000000L;
                ++next.tv_sec;
            }
            clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
            const auto start = Clock::now();
            core.Render(left.data(), right.data(), Period);
            if (firstSound.load() != 0)
                continue;
            for (std::size_t i = 0; i < Period; ++i)
                if (std::fabs(left[i]) > 1e-4f) {
                    const auto at =
                        start + std::chrono::nanoseconds(static_cast<std::int64_t>(1e9 * i / Rate));
                    firstSound.store(at.time_since_epoch().count());
                    break;
                }
        }
    });
    auto voices = EvolvedVoices();
    std::vector<double> latencies, handOver;
    std::srand(5);
    for (int a = 0; a < auditions; ++a) {
        // Full voices: their first sample is audible at once, whatever the envelope would add.
        const std::vector<std::uint8_t> block =
            FullVoice(voices[static_cast<std::size_t>(a) % voices.size()]);
        // Let the last audition die away, then wait a random part of a period.
        std::this_thread::sleep_for(std::chrono::milliseconds(1200 + std::rand() % 6));
        const std::uint8_t allOff[] = {0xB0, 123, 0};
        core.ReceiveShort(allOff, sizeof allOff);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        firstSound.store(0);
        OChromosome individual;
        individual.SetData(block.data());
        const auto start = Clock::now();
        SendVoice(out, individual);
        handOver.push_back(Ms(Clock::now() - start));
        while (firstSound.load() == 0)
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        const auto heard = Clock::time_point(Clock::duration(firstSound.load()));
        latencies.push_back(Ms(heard - start));
    }
    stop = true;
    render.join();
    out.Close();
    RegisterBuiltinMidiDevice(nullptr);
    if (latencies.empty())
        return;
    std::sort(latencies.begin(), latencies.end());
    std::sort(handOver.begin(), handOver.end());
    std::printf("audition, SendVoice to the first audible sample rendered (%zu auditions, "
                "render thread at 256 frames / 48 kHz): median %.2f ms, worst %.2f ms; "
                "hand-over of the four messages: median %.3f ms, worst %.3f ms\n",
                latencies.size(), latencies[latencies.size() / 2], latencies.back(),
                handOver[handOver.size() / 2], handOver.back());
}

void SilenceCheck() {
    const auto voices = EvolvedVoices();
    const auto start = Clock::now();
    int silent = 0;
    for (const auto& block : voices)
        silent += fm::Audibility(block.data(), block.size(), 60, 100).peakDbfs < -60;
    std::printf("silence check (fm::Audibility at C3): %.2f ms a voice (%d of %zu silent)\n",
                Ms(Clock::now() - start) / static_cast<double>(voices.size()), silent,
                voices.size());
}

}  // namespace

int main(int argc, char** argv) {
    const std::size_t callbacks = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 20000;
    RenderTime(callbacks);
    AuditionLatency(24);
    SilenceCheck();
    return 0;
}
