// The built-in synthesizer's output through a real desktop sound server: a PulseAudio server of
// the test's own (a runtime folder of its own, one null sink), the output playing into it over
// RtAudio's PulseAudio API, and the sink's monitor recorded with parec: each voice taken in
// sounds as an offline render of its audition does (level within 1 dB, spectral peak within one
// FFT bin); the same through RtAudio's ALSA API and ALSA's PulseAudio plugin. Skipped, with the
// reason, where no PulseAudio server can start.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "audio/audio_output.h"
#include "instrument/builtin_synth_renderer.h"
#include "instrument/synth_instrument.h"
#include "testing/eventually.h"
#include "testing/jack_playback.h"

namespace {

using namespace jack_playback;
namespace fs = std::filesystem;

constexpr double Rate = 48000;
constexpr const char* Sink = "mutara_null";
constexpr const char* SinkTitle = "Mutara-test-sink";  // its description, as device lists show it

// Starts `argv` as a child process with its output into `log`; its pid, or -1.
pid_t Spawn(const std::vector<std::string>& argv, const fs::path& log) {
    const pid_t pid = fork();
    if (pid != 0)
        return pid;
    std::FILE* out = std::fopen(log.c_str(), "w");
    if (out) {
        dup2(fileno(out), 1);
        dup2(fileno(out), 2);
    }
    std::vector<char*> args;
    for (const std::string& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
}

void Stop(pid_t& pid) {
    if (pid <= 0)
        return;
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    pid = -1;
}

// A PulseAudio server of the test's own, with one null sink at 48 kHz; this process's clients
// reach it (PULSE_SERVER), no other server is touched.
class PulseServer {
public:
    PulseServer() {
        dir_ = fs::temp_directory_path() / ("mutara-pulse-" + std::to_string(getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "runtime");
        fs::create_directories(dir_ / "home");
        setenv("XDG_RUNTIME_DIR", (dir_ / "runtime").c_str(), 1);
        setenv("HOME", (dir_ / "home").c_str(), 1);
        setenv("PULSE_SERVER", ("unix:" + (dir_ / "runtime" / "pulse" / "native").string()).c_str(),
               1);
        unsetenv("PULSE_SINK");
        pid_ =
            Spawn({"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--disable-shm=yes",
                   "--log-target=stderr", "-L", "module-native-protocol-unix", "-L",
                   std::string("module-null-sink sink_name=") + Sink +
                       " rate=48000 sink_properties=device.description=" + SinkTitle},
                  dir_ / "server.log");
        if (!Eventually([&] { return Run("pactl info >/dev/null 2>&1") == 0 || !Alive(); },
                        std::chrono::seconds(10)) ||
            !Alive()) {
            std::ifstream log(dir_ / "server.log");
            std::string line;
            while (std::getline(log, line))
                why_ += line + " ";
            if (why_.empty())
                why_ = "pulseaudio did not answer";
            Stop(pid_);
        }
    }
    ~PulseServer() {
        Stop(pid_);
        fs::remove_all(dir_);
    }

    bool Running() const { return pid_ > 0; }
    const std::string& Why() const { return why_; }
    const fs::path& Dir() const { return dir_; }

    static int Run(const std::string& command) { return std::system(command.c_str()); }

private:
    bool Alive() const { return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0; }

    fs::path dir_;
    pid_t pid_ = -1;
    std::string why_;
};

// The sink's monitor, recorded by parec as raw 32-bit float stereo into a file.
class MonitorRecording {
public:
    explicit MonitorRecording(const fs::path& file) : file_(file) {
        pid_ = Spawn({"parec", "-d", std::string(Sink) + ".monitor", "--raw", "--format=float32le",
                      "--rate=48000", "--channels=2", "--latency-msec=20", "--file-format=raw",
                      file.string()},
                     file.string() + ".log");
    }
    ~MonitorRecording() { Stop(pid_); }

    std::size_t Frames() const {
        std::error_code error;
        const auto bytes = fs::file_size(file_, error);
        return error ? 0 : static_cast<std::size_t>(bytes / 8);
    }
    // Stops recording; the left channel.
    std::vector<float> Left() {
        Stop(pid_);
        std::ifstream in(file_, std::ios::binary);
        std::vector<float> left;
        float frame[2];
        while (in.read(reinterpret_cast<char*>(frame), sizeof frame))
            left.push_back(frame[0]);
        return left;
    }

private:
    fs::path file_;
    pid_t pid_ = -1;
};

// The first sample louder than -60 dBFS from `from` on (x.size() when there is none).
std::size_t Onset(const std::vector<float>& x, std::size_t from) {
    for (std::size_t i = from; i < x.size(); ++i)
        if (std::fabs(x[i]) > 0.001f)
            return i;
    return x.size();
}

class DesktopAudio : public ::testing::Test {
protected:
    void SetUp() override {
        unsetenv("MUTARA_AUDIO_API");
        if (PulseServer::Run("command -v pulseaudio >/dev/null && command -v parec >/dev/null") !=
            0)
            GTEST_SKIP() << "pulseaudio or parec is not installed";
        server_ = std::make_unique<PulseServer>();
        if (!server_->Running())
            GTEST_SKIP() << "no PulseAudio server could start: " << server_->Why();
    }
    void TearDown() override { server_.reset(); }

    std::unique_ptr<PulseServer> server_;
};

// Plays two voices through `settings`' output into the server's sink and holds each, as the
// sink's monitor recorded it, against its offline render; `system` is what the output's
// description must name.
void PlaysAsTheOfflineRender(const PulseServer& server, const AudioSettings& settings,
                             const std::string& system) {
    SynthInstrument core;
    BuiltinSynthRenderer renderer(core);
    AudioOutput output;
    ASSERT_TRUE(output.Start(settings, renderer)) << output.Reason();
    EXPECT_TRUE(output.Running());
    EXPECT_NE(output.Description().find(system), std::string::npos) << output.Description();

    MonitorRecording recording(server.Dir() / "monitor.raw");
    ASSERT_TRUE(Eventually([&] { return recording.Frames() > 4800; }, std::chrono::seconds(10)))
        << "the monitor records";

    std::vector<std::vector<std::uint8_t>> voices;
    for (int coarse : {1, 3}) {
        const std::size_t before = recording.Frames();
        voices.push_back(AudibleVoice(coarse));
        for (const SynthInstrument::Message& message : Split(voices.back()))
            core.Receive(message);
        // The audition (0.8 s) and its release (below -60 dBFS 0.8 s after the note-off)
        // recorded, with room for the server's latency.
        ASSERT_TRUE(Eventually([&] { return recording.Frames() > before + 120000; },
                               std::chrono::seconds(20)));
    }
    output.Stop();
    const std::vector<float> got = recording.Left();

    const auto held0 = std::size_t(0.1 * Rate), held1 = std::size_t(0.75 * Rate);
    std::size_t from = 0;
    std::vector<std::size_t> peaks;
    for (const std::vector<std::uint8_t>& voice : voices) {
        const std::vector<float> want = Offline(voice, Rate);
        const std::size_t onset = Onset(got, from);
        ASSERT_LT(onset + held1, got.size()) << "the voice was heard";
        const std::size_t wantOnset = Onset(want, 0);
        EXPECT_NEAR(RmsDb(got, onset + held0, onset + held1),
                    RmsDb(want, wantOnset + held0, wantOnset + held1), 1.0);
        const std::size_t peak = PeakBin(got, onset + held0, 8192);
        EXPECT_NEAR(double(peak), double(PeakBin(want, wantOnset + held0, 8192)), 1.0);
        peaks.push_back(peak);
        // Past this voice's release, wherever a busy machine's latency has put the next one.
        from = onset + std::size_t(2.0 * Rate);
    }
    EXPECT_NE(peaks[0], peaks[1]) << "the second voice sounds at its own pitch";
}

// The platform's default output: the PulseAudio server, which answers.
TEST_F(DesktopAudio, VoicesPlayedThroughPulseAudioSoundAsTheirOfflineRender) {
    PlaysAsTheOfflineRender(*server_, {"", "", 48000, 256}, "PulseAudio");
}

// RtAudio's ALSA output, through an ALSA configuration of the test's own whose default device
// is ALSA's PulseAudio plugin, into the same sink: the ALSA path needs no sound card so.
TEST_F(DesktopAudio, VoicesPlayedThroughAlsaSoundAsTheirOfflineRender) {
    const fs::path config = server_->Dir() / "asound.conf";
    std::ofstream(config) << "</usr/share/alsa/alsa.conf>\n"
                             "pcm.!default { type pulse }\n"
                             "ctl.!default { type pulse }\n";
    setenv("ALSA_CONFIG_PATH", config.c_str(), 1);
    const std::vector<std::string> devices = AudioOutputDevices("alsa");
    EXPECT_NE(std::find(devices.begin(), devices.end(), "default"), devices.end())
        << "listed: " << testing::PrintToString(devices);
    PlaysAsTheOfflineRender(*server_, {"alsa", "", 48000, 256}, "ALSA");
    unsetenv("ALSA_CONFIG_PATH");
}

// Synthesizer setup's device list: the server's sink, by the name the server gives it; a stream
// to it by that name plays.
TEST_F(DesktopAudio, TheServersSinkIsListedAndPlaysByItsName) {
    const std::vector<std::string> devices = AudioOutputDevices("pulse");
    EXPECT_NE(std::find(devices.begin(), devices.end(), SinkTitle), devices.end())
        << "listed: " << testing::PrintToString(devices);
    SynthInstrument core;
    BuiltinSynthRenderer renderer(core);
    AudioOutput output;
    ASSERT_TRUE(output.Start({"pulse", SinkTitle, 48000, 256}, renderer)) << output.Reason();
    EXPECT_NE(output.Description().find(SinkTitle), std::string::npos) << output.Description();
    output.Stop();
}

}  // namespace
