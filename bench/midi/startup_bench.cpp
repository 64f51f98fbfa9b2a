// Measures the program's start-up side by side in one run with two bases, and how often the
// program wakes up while idle with its JACK ports open. Over a JACK server (the dummy driver
// will do) with mutara-instrument on the other side; the Qt programs run under Qt's offscreen
// platform. Each round runs every child once, in turns; the figures are medians of the rounds.
//
//   - window painted: from the call of exec() (the event dispatcher's first turn, stamped from
//     its awake or aboutToBlock signal, whichever comes first) until the main window's first
//     paint has ended (its widgets painted and flushed), the program against a bare Qt MDI frame
//     (a QMainWindow around a QMdiArea). Once with the server there, once with
//     JACK_DEFAULT_SERVER naming a server that does not run. Goal: the program at most 1.2 x the
//     bare frame, in both.
//   - ports open: the program's JACK work, from the moment its first jack_client_open begins
//     until its second connection (MIDI in from the instrument, MIDI out to it) is made, against
//     the same span of jack_ports_baseline, a plain libjack program that opens a client,
//     activates it, registers the same two ports and makes the same two connections. The
//     program's code is linked into this executable, which takes over libjack's
//     jack_client_open and jack_connect to stamp them (then calls libjack's own): no trace in
//     the program. Goal: at most 1.1 x.
//   - idle: voluntary and involuntary context switches of the whole process (every thread)
//     over 2 s of idling with the ports open, per JACK period. Goal: at most 1.
// The same moments from each process's start are printed too, for reference.
//
// Where the program's time goes (15 cores, the build's dummy server). Painted: the bare frame
// paints in some 0.6 ms from exec(); the program in 2.5-7 ms, with or without a server. Most of
// it is the tool bar's first paint: the Fusion style fills a main window's tool bar with a
// gradient, and the first such fill takes several ms (a bare frame given an empty tool bar paints
// in 2-10 ms too; one whose style fills the tool bar flat, in 0.6 ms); the menu bar's and the
// status bar's text add some 0.5 ms. The program reaches the MIDI system only once its window has
// been painted: opening the JACK client maps the server's shared segment and mlocks it, and while
// it did so beside the first paint it made the paint some 5 ms slower. Ports: of the program's
// 26-28 ms, jack_client_open takes some 17.5 ms and jack_activate 6-9 ms, as in the plain
// program; the program adds its check for a departed client's semaphore (reading
// /proc/self/maps, 0.7-3 ms in a process of Qt's size), listing the ports and the hand-over from
// the thread that opens the client to the window's thread (under 1 ms together).
//
// Each figure is printed with its goal and "PASS" or "over". Run it with JACK_DEFAULT_SERVER
// naming a running server (the build's run_startup_bench target starts one). Options:
// --rounds N (default 15). Exit status 1 when a run fails, else 0 whatever the figures.

#include <dlfcn.h>
#include <fcntl.h>
#include <jack/jack.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdarg>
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

#include <QAbstractEventDispatcher>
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

// The program's JACK work, as libjack sees it: when its first jack_client_open began and when
// its second connection was made. Only the child that runs the program sets tracing.
struct JackTrace {
    std::atomic<bool> tracing{false};
    std::atomic<double> opening{0};
    std::atomic<double> connected{0};
    std::atomic<int> connections{0};
};

JackTrace& Trace() {
    static JackTrace trace;
    return trace;
}

template <class Function> Function Real(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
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
// ports are open and the program's JACK work traced, polled by a timer; prints the times at which
// exec() began (its event dispatcher's first turn) and the paint ended and, with `ports`, those of
// the JACK work, and quits. With `idle`, first idles for IdleMs and prints the context switches
// of that time. Exits with 1 when not ready within ReadyTimeoutMs.
int RunUntilReady(QApplication& application, bool ports, bool idle,
                  const std::function<int()>& exec) {
    FirstPaint paint;
    application.installEventFilter(&paint);
    // exec() begins with the event dispatcher's first turn, which first says that it is awake
    // (the plain Unix dispatcher) or about to block (GLib's, which says awake only after it).
    double execStamp = 0;
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    QMetaObject::Connection awake, aboutToBlock;
    const auto stampExec = [&] {
        if (execStamp == 0)
            execStamp = Now();
        QObject::disconnect(awake);
        QObject::disconnect(aboutToBlock);
    };
    awake = QObject::connect(dispatcher, &QAbstractEventDispatcher::awake, stampExec);
    aboutToBlock = QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, stampExec);
    QTimer poll;
    poll.setTimerType(Qt::PreciseTimer);
    long before = 0;
    JackTrace& trace = Trace();
    QObject::connect(&poll, &QTimer::timeout, &application, [&] {
        if (paint.stamp == 0 ||
            (ports && (!miIsOpen() || !moIsOpen() || trace.connected.load() == 0)))
            return;
        poll.stop();
        PrintStamp(execStamp);
        PrintStamp(paint.stamp);
        if (ports) {
            PrintStamp(trace.opening.load());
            PrintStamp(trace.connected.load());
        }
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
        Trace().tracing.store(what == "program");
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

// libjack's calls that begin and end the program's JACK work, taken over in this executable
// (the program's code is linked into it) to stamp them, then passed on to libjack.
extern "C" jack_client_t* jack_client_open(const char* name, jack_options_t options,
                                           jack_status_t* status, ...) {
    using Open = jack_client_t* (*)(const char*, jack_options_t, jack_status_t*, ...);
    static const Open real = Real<Open>("jack_client_open");
    if (options & (JackLoadName | JackLoadInit)) {  // the program never asks for these
        if (status)
            *status = static_cast<jack_status_t>(JackFailure | JackInvalidOption);
        return nullptr;
    }
    JackTrace& trace = Trace();
    double unset = 0;
    if (trace.tracing.load())
        trace.opening.compare_exchange_strong(unset, Now());
    if (!(options & JackServerName))
        return real(name, options, status);
    va_list rest;
    va_start(rest, status);
    const char* server = va_arg(rest, const char*);
    va_end(rest);
    return real(name, options, status, server);
}

extern "C" int jack_connect(jack_client_t* client, const char* source, const char* destination) {
    using Connect = int (*)(jack_client_t*, const char*, const char*);
    static const Connect real = Real<Connect>("jack_connect");
    const int failed = real(client, source, destination);
    JackTrace& trace = Trace();
    if (trace.tracing.load() && (failed == 0 || failed == EEXIST) && trace.connections++ == 1)
        trace.connected.store(Now());
    return failed;
}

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
    // Each child's stamps, in ms from its start: exec() and the paint (the Qt programs), the
    // JACK open begun and the ports connected (the program with the server, the baseline).
    std::vector<double> bare, painted, paintedAbsent, ports, baseline;  // the measures
    std::vector<double> bareFromStart, paintedFromStart, absentFromStart, portsFromStart,
        baselineFromStart, programWhole, bareWhole;
    bool ok = true;
    for (unsigned round = 0; round < rounds && ok; ++round) {
        const Run frame = Spawn(self, {"--child", "bare"}, 2);
        const Run program = Spawn(self, {"--child", "program", "--settings", settings}, 4);
        // The same settings: the program looks for the chosen ports only once it has painted.
        const Run absent = Spawn(self, {"--child", "program-painted", "--settings", settings}, 2,
                                 {"JACK_DEFAULT_SERVER=" + absentServer});
        const Run plain =
            Spawn(MUTARA_JACK_PORTS_BASELINE, {instrument.OutputPort(), instrument.InputPort()}, 2);
        ok = frame.ok && program.ok && absent.ok && plain.ok;
        if (!ok)
            break;
        bare.push_back(frame.ms[1] - frame.ms[0]);
        painted.push_back(program.ms[1] - program.ms[0]);
        paintedAbsent.push_back(absent.ms[1] - absent.ms[0]);
        ports.push_back(program.ms[3] - program.ms[2]);
        baseline.push_back(plain.ms[1] - plain.ms[0]);
        bareFromStart.push_back(frame.ms[1]);
        paintedFromStart.push_back(program.ms[1]);
        absentFromStart.push_back(absent.ms[1]);
        portsFromStart.push_back(program.ms[3]);
        baselineFromStart.push_back(plain.ms[1]);
        bareWhole.push_back(frame.whole);
        programWhole.push_back(program.whole);
    }
    const double period = JackFigure("jack_bufsize"), rate = JackFigure("jack_samplerate");
    const Run idle =
        ok ? Spawn(self, {"--child", "program", "--idle", "--settings", settings}, 4) : Run{};
    const Run bareIdle = ok ? Spawn(self, {"--child", "bare", "--idle"}, 2) : Run{};
    std::remove(settings.c_str());
    if (!ok || !idle.ok || !bareIdle.ok) {
        std::fprintf(stderr, "a run failed\n");
        return 1;
    }
    const double bareMs = Median(bare);
    std::printf("window painted, from exec() to the end of the first paint, median of %u; bare "
                "Qt MDI frame %.1f ms:\n",
                rounds, bareMs);
    for (const auto& [name, times] :
         {std::pair<const char*, const std::vector<double>&>{"with the JACK server", painted},
          {"with no JACK server", paintedAbsent}}) {
        const double ms = Median(times), ratio = ms / bareMs;
        std::printf("  the program %s: %.1f ms; ratio %.2f (goal <= %.1f) %s\n", name, ms, ratio,
                    PaintGoal, Verdict(ratio, PaintGoal));
    }
    const double portsMs = Median(ports), baselineMs = Median(baseline);
    std::printf("JACK ports open and connected, from jack_client_open to the second connection, "
                "median of %u: the program %.1f ms; jack_ports_baseline %.1f ms; ratio %.2f "
                "(goal <= %.1f) %s\n",
                rounds, portsMs, baselineMs, portsMs / baselineMs, PortsGoal,
                Verdict(portsMs / baselineMs, PortsGoal));
    std::printf("from the process's start: painted, the bare frame %.1f ms, the program %.1f ms "
                "with the server and %.1f ms without; ports connected, the program %.1f ms, "
                "jack_ports_baseline %.1f ms\n",
                Median(bareFromStart), Median(paintedFromStart), Median(absentFromStart),
                Median(portsFromStart), Median(baselineFromStart));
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
