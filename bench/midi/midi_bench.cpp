// Measures the MIDI transport over a JACK server (the dummy driver will do), with
// mutara-instrument on the other side:
//
//   - how long SendVoice takes, against the floor of the same run: the voice's 208 bytes on a
//     MIDI 1.0 cable, 208 x 320 us = 66.56 ms. Goal: median at most floor + 2 ms.
//   - when the instrument has the voice's last byte (its arrival time, taken by the
//     instrument's MIDI callback on the same monotonic clock), after SendVoice returns.
//     Goal: at most one JACK period.
//   - the receive ring's throughput from MIHANDLER to TryReadByte, in bytes per second, with
//     the callback and the reader on one thread and on two.
//
// Run it with JACK_DEFAULT_SERVER naming a running server (the build's run_midi_bench target
// starts one), and MUTARA_INSTRUMENT or the compiled-in path naming mutara-instrument.
// Options: --rounds N (default 50). Exit status 1 when the transport fails, not for a goal.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "genetics/chromosome.h"
#include "genetics/voice.h"
#include "instrument/instrument.h"
#include "midi/voice_exchange.h"
#include "testing/instrument_process.h"

namespace {

using Clock = std::chrono::steady_clock;
using Ms = std::chrono::duration<double, std::milli>;

constexpr double FloorMs = 208 * 0.320;  // the voice on a MIDI 1.0 cable

double Seconds(Clock::time_point t) {
    return std::chrono::duration<double>(t.time_since_epoch()).count();
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double Percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(p * static_cast<double>(values.size() - 1))];
}

// A number printed by one of JACK's tools (jack_bufsize, jack_samplerate), or 0.
double JackFigure(const char* tool) {
    FILE* pipe = popen(tool, "r");
    if (!pipe)
        return 0;
    char line[128] = {};
    double value = 0;
    if (std::fgets(line, sizeof line, pipe))
        value = std::atof(line);
    pclose(pipe);
    return value;
}

// The arrival time (monotonic seconds) at the head of a --timestamps log line.
double StampOf(const std::string& line) {
    return std::atof(line.c_str());
}

bool SendVoiceFigures(unsigned rounds) {
    const double periodFrames = JackFigure("jack_bufsize 2>/dev/null");
    const double rate = JackFigure("jack_samplerate 2>/dev/null");
    const double periodMs = rate > 0 ? periodFrames / rate * 1000 : 0;

    InstrumentProcess instrument({"--timestamps"});
    if (!instrument.WaitReady()) {
        std::fprintf(stderr, "mutara-instrument did not start (%s)\n",
                     InstrumentProcess::ProgramPath().c_str());
        return false;
    }
    std::int16_t device = instrument.MidiOutDevice();
    OMidiOut out(device);
    if (device == NoDevice || !out.Open()) {
        std::fprintf(stderr, "cannot open %s\n", instrument.InputPort().c_str());
        return false;
    }
    VirtualInstrument reference;
    OChromosome individual;
    individual.SetData(reference.Voice().data());

    std::vector<double> sendMs, lastByteAfterReturnMs;
    for (unsigned round = 0; round < rounds; ++round) {
        std::size_t from = instrument.LineCount();
        Clock::time_point start = Clock::now();
        SendVoice(out, individual);
        Clock::time_point end = Clock::now();
        std::string last =
            instrument.WaitForLine("voice message 4 of 4", std::chrono::milliseconds(5000), from);
        if (last.empty()) {
            std::fprintf(stderr, "round %u: the instrument did not get the voice\n", round);
            return false;
        }
        sendMs.push_back(Ms(end - start).count());
        lastByteAfterReturnMs.push_back((StampOf(last) - Seconds(end)) * 1000);
    }
    out.Close();

    double median = Median(sendMs);
    double lastByte = Percentile(lastByteAfterReturnMs, 1.0);
    std::printf("SendVoice over JACK, %u rounds (period %.0f frames at %.0f Hz = %.3f ms)\n",
                rounds, periodFrames, rate, periodMs);
    std::printf("  floor (208 bytes x 320 us)        %8.3f ms\n", FloorMs);
    std::printf("  SendVoice median                  %8.3f ms   (min %.3f, p90 %.3f, max %.3f)\n",
                median, Percentile(sendMs, 0), Percentile(sendMs, 0.9), Percentile(sendMs, 1));
    std::printf("  median - floor                    %8.3f ms   goal <= 2 ms: %s\n",
                median - FloorMs, median <= FloorMs + 2 ? "met" : "MISSED");
    std::printf("  last byte at the instrument after SendVoice returned\n"
                "                      median %8.3f ms, latest %.3f ms   goal <= one period: %s\n",
                Median(lastByteAfterReturnMs), lastByte,
                periodMs > 0 && lastByte <= periodMs ? "met" : "MISSED");
    return true;
}

// Bytes per second through the ring: deliveries of `chunk` bytes into MIHANDLER, taken out
// with TryReadByte, `total` bytes in all.
double RingThroughput(bool twoThreads, std::size_t chunk, std::size_t total) {
    OMidiIn in(NoDevice);  // installs its ring; no device is needed to drive the callback
    miRequestClose();      // the headers below belong to no device: nothing is put back
    std::vector<std::uint8_t> data(chunk, 0x42);
    MIDIHDR header{};
    header.lpData = data.data();
    header.dwBufferLength = static_cast<std::uint32_t>(chunk);
    header.dwBytesRecorded = static_cast<std::uint32_t>(chunk);
    auto deliver = [&] {
        MIHANDLER(0, MIM_LONGDATA, 0, reinterpret_cast<std::uintptr_t>(&header), 0);
    };
    std::uint8_t byte = 0;
    std::size_t read = 0;
    Clock::time_point start = Clock::now();
    if (!twoThreads) {
        while (read < total) {
            deliver();
            while (in.TryReadByte(byte))
                ++read;
        }
    } else {
        std::atomic<bool> done{false};
        std::thread producer([&] {
            std::size_t sent = 0;
            while (sent < total) {
                if (std::size_t{MidiBuffer::Size} - in.Ring()->count.load() >= chunk) {
                    deliver();
                    sent += chunk;
                } else {
                    std::this_thread::yield();
                }
            }
            done = true;
        });
        while (read < total) {
            if (in.TryReadByte(byte))
                ++read;
        }
        producer.join();
    }
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return static_cast<double>(read) / seconds;
}

}  // namespace

int main(int argc, char** argv) {
    unsigned rounds = 50;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc)
            rounds = static_cast<unsigned>(std::max(1, std::atoi(argv[++i])));
    }
    if (!std::getenv("MUTARA_MIDI_API"))
        setenv("MUTARA_MIDI_API", "jack", 1);

    std::printf("Receive ring, MIHANDLER -> TryReadByte\n");
    for (std::size_t chunk : {38u, 1024u}) {
        std::printf("  %4zu-byte deliveries, one thread   %8.1f MB/s\n", chunk,
                    RingThroughput(false, chunk, 200u << 20) / 1e6);
        std::printf("  %4zu-byte deliveries, two threads  %8.1f MB/s\n", chunk,
                    RingThroughput(true, chunk, 100u << 20) / 1e6);
    }
    std::printf("  (a MIDI 1.0 cable carries 3125 bytes per second)\n");
    return SendVoiceFigures(rounds) ? 0 : 1;
}
