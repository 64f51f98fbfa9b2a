// Measures the program's start-up with its JACK ports open, side by side in one run with a bare
// Qt MDI frame (a QMainWindow around a QMdiArea), and how often the program wakes up while
// idle with the ports open. Over a JACK server (the dummy driver will do) with mutara-instrument
// on the other side; both run under Qt's offscreen platform.
//
//   - start-up: from starting the process until it has shown its window and, for the program,
//     has both ports open (the process then quits; its whole run, exit included, is shown
//     too). Median of the runs, taken in turns. Goal: the program at most 1.3 x the bare frame.
//   - idle: voluntary and involuntary context switches of the whole process (every thread)
//     over 2 s of idling with the ports open, per JACK period. Goal: at most 1.
//
// Run it with JACK_DEFAULT_SERVER naming a running server (the build's run_startup_bench
// target starts one). Options: --rounds N (default 15). Exit status 1 when a run fails.

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include <QApplication>
#include <QMainWindow>
#include <QMdiArea>
#include <QTimer>

#include "app/application.h"
#include "mtmidi/mtmidi.h"
#include "platform/midi_devices.h"
#include "population_window/new_open.h"
#include "testing/instrument_process.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int IdleMs = 2000;

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double JackFigure(const char* tool) {
    FILE* pipe = popen(tool, "r");
    if (!pipe)
        return 0;
    char line[128] = {};
    double value = 0;
    while (std::fgets(line, sizeof line, pipe))
        if (const char* digits = std::strpbrk(line, "0123456789"))
            value = std::atof(digits);
    pclose(pipe);
    return value;
}

long ContextSwitches() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_nvcsw + usage.ru_nivcsw;
}

// Quits `application` once `ready` holds, polled by a timer; with `idle`, first idles for
// IdleMs and prints the context switches of that time.
int RunUntilReady(QApplication& application, bool (*ready)(), bool idle,
                  const std::function<int()>& exec) {
    QTimer poll;
    long before = 0;
    QObject::connect(&poll, &QTimer::timeout, &application, [&] {
        if (!ready())
            return;
        poll.stop();
        std::printf("%.6f\n",
                    std::chrono::duration<double>(Clock::now().time_since_epoch()).count());
        std::fflush(stdout);
        if (!idle) {
            application.quit();
            return;
        }
        before = ContextSwitches();
        QTimer::singleShot(IdleMs, &application, [&] {
            std::printf("%ld\n", ContextSwitches() - before);
            std::fflush(stdout);
            application.quit();
        });
    });
    poll.start(1);
    return exec();
}

bool PortsOpen() {
    return miIsOpen() && moIsOpen();
}

bool Shown() {
    return true;
}

// The child processes: the program itself, or the bare frame.
int Child(const std::string& what, bool idle, int argc, char** argv) {
    if (what == "program" || what == "program-without-devices") {
        auto midiChoice = ChooseMidiSystemInBackground();  // as mutara/main.cpp does
        OApplication application(argc, argv);
        application.SetPopulationWindowHooks(PopulationWindowHooks());
        return RunUntilReady(application, what == "program" ? PortsOpen : Shown, idle,
                             [&] { return application.Run(); });
    }
    QApplication application(argc, argv);
    QMainWindow frame;
    frame.setCentralWidget(new QMdiArea);
    frame.show();
    return RunUntilReady(application, Shown, idle, [&] { return application.exec(); });
}

// Runs this program as a child; the time from its start until it was ready (the stamp it
// printed first), in ms, and the rest of what it printed in `output`; `whole`: its whole run.
double Spawn(const std::string& self, std::vector<std::string> arguments, std::string& output,
             bool& ok, double* whole = nullptr) {
    const std::string file = "/tmp/mutara-startup-bench-" + std::to_string(getpid()) + ".out";
    arguments.insert(arguments.begin(), self);
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, file.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const auto start = Clock::now();
    pid_t pid = 0;
    ok = posix_spawn(&pid, self.c_str(), &actions, nullptr, argv.data(), environ) == 0;
    int status = 0;
    if (ok)
        waitpid(pid, &status, 0);
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    posix_spawn_file_actions_destroy(&actions);
    ok = ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    std::ifstream in(file);
    std::string stamp;
    std::getline(in, stamp);
    output.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    std::remove(file.c_str());
    if (whole)
        *whole = ms;
    const double ready = std::atof(stamp.c_str());
    ok = ok && ready > 0;
    return (ready - std::chrono::duration<double>(start.time_since_epoch()).count()) * 1000;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && std::strcmp(argv[1], "--child") == 0) {
        const std::string what = argv[2];
        const bool idle = argc >= 4 && std::strcmp(argv[3], "--idle") == 0;
        int childArgc = 1;
        std::vector<char*> childArgv = {argv[0]};
        for (int i = 3; i < argc; ++i)
            if (std::strcmp(argv[i], "--idle") != 0)
                childArgv.push_back(argv[i]), ++childArgc;
        childArgv.push_back(nullptr);
        return Child(what, idle, childArgc, childArgv.data());
    }
    unsigned rounds = 15;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--rounds") == 0)
            rounds = static_cast<unsigned>(std::max(1, std::atoi(argv[++i])));
    setenv("QT_QPA_PLATFORM", "offscreen", 0);  // unless told otherwise (xcb under Xvfb, say)
    setenv("MUTARA_MIDI_API", "jack", 1);

    InstrumentProcess instrument;
    if (!instrument.WaitReady()) {
        std::fprintf(stderr, "mutara-instrument did not start\n");
        return 1;
    }
    const std::int16_t in = FindMidiInDevice(instrument.OutputPort());
    const std::int16_t out = FindMidiOutDevice(instrument.InputPort());
    if (in == NoDevice || out == NoDevice) {
        std::fprintf(stderr, "the instrument's ports are not listed\n");
        return 1;
    }
    const std::string settings = "/tmp/mutara-startup-bench-" + std::to_string(getpid()) + ".ini";
    std::ofstream(settings) << "[Midi]\nMidiIn=" << in << "\nMidiOut=" << out << "\n";
    const std::string noDevices = settings + ".none";
    std::ofstream(noDevices) << "[Midi]\nMidiIn=-1\nMidiOut=-1\n";

    const std::string self = argv[0];
    std::vector<double> program, bare, withoutDevices, programWhole, bareWhole;
    std::string output;
    bool ok = true;
    for (unsigned round = 0; round < rounds && ok; ++round) {
        bool fine = false;
        double whole = 0;
        bare.push_back(Spawn(self, {"--child", "bare"}, output, fine, &whole));
        bareWhole.push_back(whole);
        ok = fine;
        program.push_back(
            Spawn(self, {"--child", "program", "--settings", settings}, output, fine, &whole));
        programWhole.push_back(whole);
        ok = ok && fine;
        withoutDevices.push_back(Spawn(
            self, {"--child", "program-without-devices", "--settings", noDevices}, output, fine));
    }
    const double period = JackFigure("jack_bufsize"), rate = JackFigure("jack_samplerate");
    bool idleOk = false, bareIdleOk = false;
    std::string idleOutput, bareIdleOutput;
    Spawn(self, {"--child", "program", "--idle", "--settings", settings}, idleOutput, idleOk);
    Spawn(self, {"--child", "bare", "--idle"}, bareIdleOutput, bareIdleOk);
    std::remove(settings.c_str());
    std::remove(noDevices.c_str());
    if (!ok || !idleOk || !bareIdleOk) {
        std::fprintf(stderr, "a run failed\n");
        return 1;
    }
    const double programMs = Median(program), bareMs = Median(bare);
    std::printf("start-up with the JACK ports open, median of %u: %.1f ms; bare Qt MDI frame "
                "%.1f ms; ratio %.2f (goal <= 1.3)\n",
                rounds, programMs, bareMs, programMs / bareMs);
    std::printf("the program with no device chosen: %.1f ms\n", Median(withoutDevices));
    std::printf("whole runs, exit included: the program %.1f ms, the bare frame %.1f ms\n",
                Median(programWhole), Median(bareWhole));
    const double switches = std::atof(idleOutput.c_str());
    const double bareSwitches = std::atof(bareIdleOutput.c_str());
    if (period > 0 && rate > 0) {
        const double periods = IdleMs / 1000.0 * rate / period;
        std::printf("idle with the ports open: %.0f wake-ups in %.1f s, %.2f per JACK period of "
                    "%.0f frames at %.0f Hz (goal <= 1); bare frame %.0f\n",
                    switches, IdleMs / 1000.0, switches / periods, period, rate, bareSwitches);
    } else {
        std::printf("idle with the ports open: %.0f wake-ups in %.1f s (JACK period unknown); "
                    "bare frame %.0f\n",
                    switches, IdleMs / 1000.0, bareSwitches);
    }
    return 0;
}
