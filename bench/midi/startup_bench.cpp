// Measures the program's start-up side by side in one run with two bases, and how often the
// program wakes up while idle with its JACK ports open. Over a JACK server (the dummy driver
// will do) with mutara-instrument on the other side; the Qt programs run under Qt's offscreen
// platform. Each round runs every child once, in turns; the figures are medians of the rounds,
// each from starting the child process until the moment named.
//
//   - window painted: until the main window's first paint has ended (its widgets painted and
//     flushed), the program against a bare Qt MDI frame (a QMainWindow around a QMdiArea). Once
//     with the server there, once with JACK_DEFAULT_SERVER naming a server that does not run (the
//     program must not wait for JACK before it paints). Goal: the program at most 1.2 x the bare
//     frame, in both.
//   - ports open: until the program has both MIDI ports open and connected to the
//     instrument's (the same run as the painted window with the server), against
//     jack_ports_baseline, a plain libjack program that opens a client, activates it, registers
//     the same two ports and makes the same two connections. Goal: at most 1.1 x.
//   - idle: voluntary and involuntary context switches of the whole process (every thread)
//     over 2 s of idling with the ports open, per JACK period. Goal: at most 1.
//
// Where the program's time goes, beyond the bare frame's (15 cores, the build's dummy server): some
// 11 ms before its first paint ends without a server, mostly text: the status bar's panes, sized by
// font metrics (some 5 ms, the process's first use of a font; the bare frame draws no text),
// painting the menu bar, tool bar and status bar (2-4 ms), the window icon (1 ms). With the server,
// another 5-15 ms: libjack's jack_client_open, on the thread that chooses the MIDI back end, maps
// the server's shared segment (107 MB with the server's default port count) and mlocks it, and
// while it does, the main thread's own mappings (libraries, heap) wait for the process's memory
// map; nothing of the program waits for JACK before it paints. The ports open only once the window
// has been painted, some 2-20 ms of registering and connecting after it, so they cannot come sooner
// than the paint, which already takes longer than jack_ports_baseline's whole open (a small program
// loads in a fraction of Qt's time).
//
// Each figure is printed with its goal and "PASS" or "over". Run it with JACK_DEFAULT_SERVER
// naming a running server (the build's run_startup_bench target starts one). Options:
// --rounds N (default 15). Exit status 1 when a run fails, else 0 whatever the figures.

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
#include <string_view>
#include <utility>
#include <vector>

#include <QApplication>
#include <QEvent>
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
constexpr int ReadyTimeoutMs = 10000;  // a child not ready by then fails its run
constexpr double PaintGoal = 1.2;      // the program's painted window / the bare frame's
constexpr double PortsGoal = 1.1;      // the program's ports / jack_ports_baseline's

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

// The steady clock's time in seconds, as the children print it.
double Now() {
    return std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
}

void PrintStamp(double stamp) {
    std::printf("%.6f\n", stamp);
    std::fflush(stdout);
}

// Notes the time at which the first paint of a main window (a QMainWindow at the top) has
// ended. A paint event reaches only the widgets that show in the region painted (the frame
// itself gets none where its children cover it), so the first paint event of any widget of
// the window starts the paint; the window's widgets are painted and flushed in that one turn
// of the event loop, and an event posted then at high priority comes right after it, ahead
// of what the program posted before (its work after the window is exposed).
class FirstPaint : public QObject {
public:
    double stamp = 0;  // 0 until then

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!started && event->type() == QEvent::Paint && watched->isWidgetType() &&
            qobject_cast<QMainWindow*>(static_cast<QWidget*>(watched)->window())) {
            started = true;
            QCoreApplication::postEvent(this, new QEvent(PaintEnded), Qt::HighEventPriority);
        }
        return false;
    }

    void customEvent(QEvent* event) override {
        if (event->type() == PaintEnded)
            stamp = Now();
    }

private:
    static constexpr QEvent::Type PaintEnded = QEvent::User;
    bool started = false;  // the first paint event has come
};

// Runs the application until its main window has been painted and, with `ports`, both MIDI
// ports are open, polled by a timer; prints the time of the paint and, with `ports`, of the
// ports, and quits. With `idle`, first idles for IdleMs and prints the context switches of
// that time. Exits with 1 when not ready within ReadyTimeoutMs.
int RunUntilReady(QApplication& application, bool ports, bool idle,
                  const std::function<int()>& exec) {
    FirstPaint paint;
    application.installEventFilter(&paint);
    QTimer poll;
    poll.setTimerType(Qt::PreciseTimer);
    long before = 0;
    double portsStamp = 0;
    QObject::connect(&poll, &QTimer::timeout, &application, [&] {
        if (ports && portsStamp == 0 && miIsOpen() && moIsOpen())
            portsStamp = Now();
        if (paint.stamp == 0 || (ports && portsStamp == 0))
            return;
        poll.stop();
        PrintStamp(paint.stamp);
        if (ports)
            PrintStamp(portsStamp);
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
    QTimer::singleShot(ReadyTimeoutMs, &poll, [&] {
        std::fprintf(stderr, "startup_bench: not ready within %d ms\n", ReadyTimeoutMs);
        application.exit(1);
    });
    poll.start(1);
    return exec();
}

// The child processes: the program itself (until painted and its ports open, or with
// "program-painted" until painted only), or the bare frame.
int Child(const std::string& what, bool idle, int argc, char** argv) {
    if (what == "program" || what == "program-painted") {
        auto midiChoice = ChooseMidiSystemInBackground();  // as mutara/main.cpp does
        OApplication application(argc, argv);
        application.SetPopulationWindowHooks(PopulationWindowHooks());
        return RunUntilReady(application, what == "program", idle,
                             [&] { return application.Run(); });
    }
    QApplication application(argc, argv);
    QMainWindow frame;
    frame.setCentralWidget(new QMdiArea);
    frame.show();
    return RunUntilReady(application, false, idle, [&] { return application.exec(); });
}

// What a child printed: the times it stamped, from its start, in ms, and the rest.
struct Run {
    bool ok = false;
    std::vector<double> ms;  // each stamp less the moment the process was started
    std::string rest;        // the lines after the stamps
    double whole = 0;        // its whole run, exit included, in ms
};

// Runs `program` with `arguments` and the environment with `environment` (NAME=VALUE) put in,
// to its end; it is to print `stamps` stamps first.
Run Spawn(const std::string& program, std::vector<std::string> arguments, std::size_t stamps,
          const std::vector<std::string>& environment = {}) {
    const std::string file = "/tmp/mutara-startup-bench-" + std::to_string(getpid()) + ".out";
    std::vector<std::string> variables;
    for (char** variable = environ; *variable; ++variable) {
        const std::string_view entry(*variable);
        const bool replaced = std::any_of(environment.begin(), environment.end(), [&](auto& e) {
            return entry.substr(0, entry.find('=')) == std::string_view(e).substr(0, e.find('='));
        });
        if (!replaced)
            variables.emplace_back(entry);
    }
    variables.insert(variables.end(), environment.begin(), environment.end());
    arguments.insert(arguments.begin(), program);
    std::vector<char*> argv, envp;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    for (std::string& variable : variables)
        envp.push_back(variable.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, file.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    Run run;
    const double start = Now();
    pid_t pid = 0;
    run.ok = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) == 0;
    int status = 0;
    if (run.ok)
        waitpid(pid, &status, 0);
    run.whole = (Now() - start) * 1000;
    posix_spawn_file_actions_destroy(&actions);
    run.ok = run.ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    std::ifstream in(file);
    for (std::size_t i = 0; i < stamps; ++i) {
        std::string stamp;
        std::getline(in, stamp);
        const double at = std::atof(stamp.c_str());
        run.ok = run.ok && at > 0;
        run.ms.push_back((at - start) * 1000);
    }
    run.rest.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    std::remove(file.c_str());
    return run;
}

const char* Verdict(double ratio, double goal) {
    return ratio <= goal ? "PASS" : "over";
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
    const char* server = std::getenv("JACK_DEFAULT_SERVER");
    const std::string absentServer =
        std::string(server ? server : "default") + "-absent-" + std::to_string(getpid());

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

    const std::string self = argv[0];
    std::vector<double> bare, painted, paintedAbsent, ports, baseline, programWhole, bareWhole;
    bool ok = true;
    for (unsigned round = 0; round < rounds && ok; ++round) {
        const Run frame = Spawn(self, {"--child", "bare"}, 1);
        const Run program = Spawn(self, {"--child", "program", "--settings", settings}, 2);
        // The same settings: the program looks for the chosen ports only once it has painted.
        const Run absent = Spawn(self, {"--child", "program-painted", "--settings", settings}, 1,
                                 {"JACK_DEFAULT_SERVER=" + absentServer});
        const Run plain =
            Spawn(MUTARA_JACK_PORTS_BASELINE, {instrument.OutputPort(), instrument.InputPort()}, 1);
        ok = frame.ok && program.ok && absent.ok && plain.ok;
        if (!ok)
            break;
        bare.push_back(frame.ms[0]);
        bareWhole.push_back(frame.whole);
        painted.push_back(program.ms[0]);
        ports.push_back(program.ms[1]);
        programWhole.push_back(program.whole);
        paintedAbsent.push_back(absent.ms[0]);
        baseline.push_back(plain.ms[0]);
    }
    const double period = JackFigure("jack_bufsize"), rate = JackFigure("jack_samplerate");
    const Run idle =
        ok ? Spawn(self, {"--child", "program", "--idle", "--settings", settings}, 2) : Run{};
    const Run bareIdle = ok ? Spawn(self, {"--child", "bare", "--idle"}, 1) : Run{};
    std::remove(settings.c_str());
    if (!ok || !idle.ok || !bareIdle.ok) {
        std::fprintf(stderr, "a run failed\n");
        return 1;
    }
    const double bareMs = Median(bare);
    std::printf("window painted, from the process's start, median of %u; bare Qt MDI frame "
                "%.1f ms:\n",
                rounds, bareMs);
    for (const auto& [name, times] :
         {std::pair<const char*, const std::vector<double>&>{"with the JACK server", painted},
          {"with no JACK server", paintedAbsent}}) {
        const double ms = Median(times), ratio = ms / bareMs;
        std::printf("  the program %s: %.1f ms; ratio %.2f (goal <= %.1f) %s\n", name, ms, ratio,
                    PaintGoal, Verdict(ratio, PaintGoal));
    }
    const double portsMs = Median(ports), baselineMs = Median(baseline);
    std::printf("JACK ports open and connected, from the process's start, median of %u: the "
                "program %.1f ms; jack_ports_baseline %.1f ms; ratio %.2f (goal <= %.1f) %s\n",
                rounds, portsMs, baselineMs, portsMs / baselineMs, PortsGoal,
                Verdict(portsMs / baselineMs, PortsGoal));
    std::printf("whole runs, exit included: the program %.1f ms, the bare frame %.1f ms\n",
                Median(programWhole), Median(bareWhole));
    const double switches = std::atof(idle.rest.c_str());
    const double bareSwitches = std::atof(bareIdle.rest.c_str());
    if (period > 0 && rate > 0) {
        const double periods = IdleMs / 1000.0 * rate / period;
        std::printf("idle with the ports open: %.0f wake-ups in %.1f s, %.2f per JACK period of "
                    "%.0f frames at %.0f Hz (goal <= 1) %s; bare frame %.0f\n",
                    switches, IdleMs / 1000.0, switches / periods, period, rate,
                    Verdict(switches / periods, 1), bareSwitches);
    } else {
        std::printf("idle with the ports open: %.0f wake-ups in %.1f s (JACK period unknown); "
                    "bare frame %.0f\n",
                    switches, IdleMs / 1000.0, bareSwitches);
    }
    return 0;
}
