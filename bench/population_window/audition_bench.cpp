// Measures auditions from a population window over a JACK server (the dummy driver will do),
// with mutara-instrument on the other side, offscreen:
//
//   - holding Tab: 39 steps 12 ms apart. How late the window's event loop answers (a probe timer
//     every 2 ms and each step, against when they were due; goal: within 50 ms throughout), and
//     when the last cell's voice is complete at the instrument after the voice that was on its
//     way at the last step (goal: at most 66.56 + 2 ms), as medians over the rounds. Once with
//     the population window alone, once in the main window with the voice panel shown, which
//     follows each step (its audition pictures rendered on worker threads meanwhile).
//   - CPU time of the program per audition (all its threads but the harness's reader of the
//     instrument's log), over single auditions each awaited before the next, less what the
//     program uses idle over as long a time. Goal: at most 1 ms. Measured on the first visit of
//     each cell of a newly evolved population, once the window's analyses made ahead (the
//     silence check's) are done, and on a visit of the same cells again.
//   - opening 50 population files at once, with the ports open on the instrument and with no
//     devices, until the window is idle and nothing is left to send. Goal: with ports at most
//     1.5 x without, plus one audition (66.56 ms).
//
// Run it with JACK_DEFAULT_SERVER naming a running server (the build's run_audition_bench
// target starts one) and MUTARA_INSTRUMENT or the compiled-in path naming mutara-instrument.
// Options: --rounds N (default 5). Exit status 1 when the transport fails, not for a goal.

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/client.h"
#include "app/main_window.h"
#include "app/profile.h"
#include "app/status_bar.h"
#include "population_window/child.h"
#include "population_window/new_open.h"
#include "population_window/silence_check.h"
#include "testing/instrument_process.h"
#include "voice_panel/voice_panel.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr double VoiceOnCableMs = 208 * 0.320;

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n == 0 ? 0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double NowSeconds() {
    return std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
}

double CpuSeconds(clockid_t clock = CLOCK_PROCESS_CPUTIME_ID) {
    timespec t{};
    clock_gettime(clock, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// The threads of this process now.
std::vector<std::string> Threads() {
    std::vector<std::string> ids;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
        ids.push_back(entry.path().filename().string());
    return ids;
}

// The threads of the measuring harness (the reader of the instrument's log), not of Mutara.
std::vector<std::string> harnessThreads;

// CPU seconds the harness's threads have used.
double HarnessCpuSeconds() {
    double total = 0;
    for (const std::string& id : harnessThreads) {
        std::ifstream stat("/proc/self/task/" + id + "/schedstat");
        double ns = 0;
        if (stat >> ns)
            total += ns / 1e9;
    }
    return total;
}

// Runs the event loop until `done` holds; false after `seconds`.
bool RunUntil(const std::function<bool()>& done, double seconds = 10) {
    const double end = NowSeconds() + seconds;
    while (!done()) {
        if (NowSeconds() > end)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    return true;
}

// The same, sleeping between events, so that the waiting itself costs no CPU time.
bool SleepUntil(const std::function<bool()>& done, double seconds = 10) {
    QTimer guard;  // wakes the loop now and then, so that a time limit can end it
    guard.start(50);
    const double end = NowSeconds() + seconds;
    while (!done()) {
        if (NowSeconds() > end)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// The arrival times (monotonic seconds) of the voices the instrument took in whole, from its
// log line `from` on.
std::vector<double> VoiceArrivals(const InstrumentProcess& instrument, std::size_t from) {
    std::vector<double> stamps;
    const std::vector<std::string> lines = instrument.Lines();
    for (std::size_t i = from; i < lines.size(); ++i)
        if (lines[i].find("voice message 4 of 4") != std::string::npos)
            stamps.push_back(std::atof(lines[i].c_str()));
    return stamps;
}

struct Stage {
    OStatusBar bar{nullptr};
    OClient client;

    Stage() {
        client.SetStatusBar(&bar);
        client.resize(900, 600);
        client.show();
    }
    bool Open(const InstrumentProcess& instrument) {
        return client.midiIn.ChangeDevice(instrument.MidiInDevice()) &&
               client.midiOut.ChangeDevice(instrument.MidiOutDevice()) && client.midiIn.Open() &&
               client.midiOut.Open();
    }
    bool Idle() const { return !client.midiOut.Busy(); }
};

// The same in the main window, the voice panel shown beside the population windows.
struct PanelStage {
    QTemporaryDir folder;
    std::unique_ptr<OMainWindow> window;

    PanelStage() {
        SetSettingsFile(folder.filePath("bench.ini").toStdString());
        window = std::make_unique<OMainWindow>();
        window->resize(1200, 800);
        window->show();
        window->CmVoicePanel();
    }
    ~PanelStage() {
        for (QMdiSubWindow* sub : window->client->subWindowList())
            if (auto* child = dynamic_cast<OChild*>(sub))
                child->Document().SetModified(false);
        window.reset();
        SetSettingsFile("");
    }
    bool Open(const InstrumentProcess& instrument) {
        OClient& client = *window->client;
        return client.midiIn.ChangeDevice(instrument.MidiInDevice()) &&
               client.midiOut.ChangeDevice(instrument.MidiOutDevice()) && client.midiIn.Open() &&
               client.midiOut.Open();
    }
    bool Idle() const { return !window->client->midiOut.Busy(); }
};

struct HeldTab {
    double worstLatencyMs = 0;  // how late the event loop ran a step or a probe, at worst
    double lastAfterFirstMs = 0;
    std::size_t voicesHeard = 0;
};

template <typename AnyStage>
HeldTab HoldTab(AnyStage& stage, OChild* child, InstrumentProcess& instrument) {
    HeldTab result;
    RunUntil([&] { return stage.Idle(); });
    const std::size_t from = instrument.LineCount();
    QElapsedTimer clock;
    clock.start();
    int steps = 0;
    double worst = 0;
    QTimer probe;
    qint64 lastProbe = 0;
    probe.setTimerType(Qt::PreciseTimer);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        worst = std::max(worst, (now - lastProbe) / 1e6 - 2);
        lastProbe = now;
    });
    QTimer tab;
    tab.setTimerType(Qt::PreciseTimer);
    QObject::connect(&tab, &QTimer::timeout, [&] {
        const double due = 12.0 * steps;
        worst = std::max(worst, clock.nsecsElapsed() / 1e6 - due);
        child->DispatchCommand(Cmd::Next);
        if (++steps == 39)
            tab.stop();
    });
    lastProbe = clock.nsecsElapsed();
    probe.start(2);
    child->DispatchCommand(Cmd::Next);  // the key goes down: this voice is on its way
    ++steps;
    tab.start(12);
    RunUntil([&] { return steps == 39 && stage.Idle(); });
    probe.stop();
    RunUntil([&] { return VoiceArrivals(instrument, from).size() >= 2; }, 2);
    const std::vector<double> arrivals = VoiceArrivals(instrument, from);
    result.worstLatencyMs = worst;
    result.voicesHeard = arrivals.size();
    if (arrivals.size() >= 2)
        result.lastAfterFirstMs = (arrivals.back() - arrivals[arrivals.size() - 2]) * 1000;
    return result;
}

// CPU seconds of the process per audition, over `count` auditions awaited one by one;
// `idle` gets what the process uses meanwhile doing nothing (its JACK client's periods, the
// timers), over as long a time.
double CpuPerAudition(Stage& stage, OChild* child, InstrumentProcess& instrument, int count,
                      double* idle, double* window) {
    RunUntil([&] { return stage.Idle(); });
    const std::size_t from = instrument.LineCount();
    const double start = NowSeconds();
    const double before = CpuSeconds() - HarnessCpuSeconds();
    const double windowBefore = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    for (int i = 0; i < count; ++i) {
        child->DispatchCommand(Cmd::Next);
        SleepUntil([&] { return stage.Idle(); });
    }
    const double used = CpuSeconds() - HarnessCpuSeconds() - before;
    *window = (CpuSeconds(CLOCK_THREAD_CPUTIME_ID) - windowBefore) / count;
    const double wall = NowSeconds() - start;
    RunUntil([&] { return VoiceArrivals(instrument, from).size() >= std::size_t(count); }, 5);
    const double idleBefore = CpuSeconds() - HarnessCpuSeconds();
    const double idleEnd = NowSeconds() + wall;
    SleepUntil([&] { return NowSeconds() >= idleEnd; }, wall + 1);
    *idle = (CpuSeconds() - HarnessCpuSeconds() - idleBefore) / count;
    return used / count;
}

// Makes every voice of the window new (all killed, then Evolve) and waits until the analyses
// the window has made ahead of them are all in the cache.
bool NewVoicesAnalysed(Stage& stage, OChild* child) {
    RunUntil([&] { return stage.Idle(); });
    OPopulation& population = child->Document().population;
    for (OChromosome& individual : population.individuals)
        individual.Kill();
    child->CmEvolve();
    RunUntil([&] { return !child->Evolving(); }, 60);
    const auto analysed = [&] { return AnalysesReady(population, WindowAuditionPlan()); };
    RunUntil(analysed, 10);
    return analysed();
}

// Milliseconds from the first of 50 files opened to an idle window with nothing left to send.
double OpenFifty(Stage& stage, const QStringList& files) {
    RunUntil([&] { return stage.Idle(); });
    QElapsedTimer clock;
    clock.start();
    for (const QString& file : files)
        InitChild(stage.client, file);
    RunUntil([&] { return stage.Idle(); });
    QCoreApplication::processEvents();
    RunUntil([&] { return stage.Idle(); });
    const double ms = clock.nsecsElapsed() / 1e6;
    for (QMdiSubWindow* window : stage.client.subWindowList())
        delete window;
    return ms;
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = 5;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc)
            rounds = std::max(1, std::atoi(argv[++i]));
    if (!std::getenv("MUTARA_MIDI_API"))
        setenv("MUTARA_MIDI_API", "jack", 1);
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);

    const std::vector<std::string> before = Threads();
    InstrumentProcess instrument({"--timestamps"});
    for (const std::string& id : Threads())
        if (std::find(before.begin(), before.end(), id) == before.end())
            harnessThreads.push_back(id);
    if (!instrument.WaitReady()) {
        std::fprintf(stderr, "mutara-instrument did not start (%s)\n",
                     InstrumentProcess::ProgramPath().c_str());
        return 1;
    }

    // 50 population files, bred.
    QTemporaryDir dir;
    QStringList files;
    {
        Stage stage;
        OChild* child = InitChild(stage.client, QString());
        SeedRandom(99);
        child->CmEvolve();
        RunUntil([&] { return !child->Evolving(); }, 60);
        for (int i = 0; i < 50; ++i) {
            files << dir.filePath(QString("population %1.mtr").arg(i));
            std::FILE* file = std::fopen(files.back().toLocal8Bit().constData(), "wb");
            child->Document().population.Write(file);
            std::fclose(file);
        }
    }

    std::vector<double> withoutDevices, withPorts, drawingCpu;
    {
        Stage closed;
        for (int round = 0; round < rounds; ++round)
            withoutDevices.push_back(OpenFifty(closed, files));
        // The selection change alone, with nothing sent: the window's own part of an audition.
        OChild* child = InitChild(closed.client, files.front());
        for (int round = 0; round < rounds; ++round) {
            const double before = CpuSeconds();
            for (int i = 0; i < 20; ++i) {
                child->DispatchCommand(Cmd::Next);
                QCoreApplication::processEvents();
            }
            drawingCpu.push_back((CpuSeconds() - before) / 20 * 1000);
        }
    }
    Stage stage;
    if (!stage.Open(instrument)) {
        std::fprintf(stderr, "cannot open the instrument's ports\n");
        return 1;
    }
    for (int round = 0; round < rounds; ++round)
        withPorts.push_back(OpenFifty(stage, files));

    OChild* child = InitChild(stage.client, files.front());
    std::vector<double> latency, lastAfterFirst, cpu, idleCpu, windowCpu, firstCpu, firstIdleCpu;
    std::size_t heardMax = 0;
    for (int round = 0; round < rounds; ++round) {
        const HeldTab held = HoldTab(stage, child, instrument);
        if (held.voicesHeard < 2) {
            std::fprintf(stderr, "round %d: the instrument heard %zu voices\n", round,
                         held.voicesHeard);
            return 1;
        }
        latency.push_back(held.worstLatencyMs);
        lastAfterFirst.push_back(held.lastAfterFirstMs);
        heardMax = std::max(heardMax, held.voicesHeard);
        if (!NewVoicesAnalysed(stage, child)) {
            std::fprintf(stderr, "round %d: the analyses made ahead did not finish\n", round);
            return 1;
        }
        double idle = 0;
        double window = 0;
        child->DispatchCommand(Cmd::Home);
        firstCpu.push_back(CpuPerAudition(stage, child, instrument, 20, &idle, &window) * 1000);
        firstIdleCpu.push_back(idle * 1000);
        child->DispatchCommand(Cmd::Home);
        cpu.push_back(CpuPerAudition(stage, child, instrument, 20, &idle, &window) * 1000);
        idleCpu.push_back(idle * 1000);
        windowCpu.push_back(window * 1000);
    }

    // Held Tab again, with the voice panel shown.
    std::vector<double> panelLatency, panelLastAfterFirst;
    std::size_t panelHeardMax = 0;
    int panelPictures = 0;
    {
        // The plain stage's ports closed: the main window's take the instrument's place.
        stage.client.midiIn.Close();
        stage.client.midiOut.Close();
        PanelStage panelStage;
        if (!panelStage.Open(instrument)) {
            std::fprintf(stderr, "cannot open the instrument's ports from the main window\n");
            return 1;
        }
        OVoicePanel* panel = panelStage.window->VoicePanel();
        QObject::connect(panel, &OVoicePanel::AuditionShown, [&] { ++panelPictures; });
        OChild* shown = InitChild(*panelStage.window->client, files.front());
        for (int round = 0; round < rounds; ++round) {
            const HeldTab held = HoldTab(panelStage, shown, instrument);
            if (held.voicesHeard < 2 || panel->Empty()) {
                std::fprintf(stderr, "round %d with the panel: the instrument heard %zu voices\n",
                             round, held.voicesHeard);
                return 1;
            }
            panelLatency.push_back(held.worstLatencyMs);
            panelLastAfterFirst.push_back(held.lastAfterFirstMs);
            panelHeardMax = std::max(panelHeardMax, held.voicesHeard);
        }
    }

    const double latencyMs = *std::max_element(latency.begin(), latency.end());
    const double lastMs = Median(lastAfterFirst);
    const double cpuMs = Median(cpu);
    const double open0 = Median(withoutDevices);
    const double open1 = Median(withPorts);
    std::printf("Auditions over JACK, %d rounds (medians)\n", rounds);
    std::printf("  held Tab, 39 steps 12 ms apart\n");
    std::printf("    window late by at most             %8.3f ms   goal <= 50 ms: %s\n", latencyMs,
                latencyMs <= 50 ? "met" : "MISSED");
    std::printf("    voices heard, at most              %8zu      of 40 steps\n", heardMax);
    std::printf("    last voice complete after the one before %.3f ms   goal <= %.2f ms: %s\n",
                lastMs, VoiceOnCableMs + 2, lastMs <= VoiceOnCableMs + 2 ? "met" : "MISSED");
    const double panelLatencyMs = *std::max_element(panelLatency.begin(), panelLatency.end());
    const double panelLastMs = Median(panelLastAfterFirst);
    std::printf("  held Tab with the voice panel shown, 39 steps 12 ms apart\n");
    std::printf("    window late by at most             %8.3f ms   goal <= 50 ms: %s\n",
                panelLatencyMs, panelLatencyMs <= 50 ? "met" : "MISSED");
    std::printf("    voices heard, at most              %8zu      of 40 steps\n", panelHeardMax);
    std::printf("    last voice complete after the one before %.3f ms   goal <= %.2f ms: %s\n",
                panelLastMs, VoiceOnCableMs + 2,
                panelLastMs <= VoiceOnCableMs + 2 ? "met" : "MISSED");
    std::printf("    audition pictures shown            %8d      over all rounds\n", panelPictures);
    const double firstMs = Median(firstCpu), firstIdleMs = Median(firstIdleCpu);
    std::printf("  CPU per audition, first visit of a cell, its analysis made ahead %.3f ms\n",
                firstMs);
    std::printf("    of which idle meanwhile            %8.3f ms   (JACK periods, timers)\n",
                firstIdleMs);
    std::printf("    the audition's own                 %8.3f ms   goal <= 1 ms: %s\n",
                firstMs - firstIdleMs, firstMs - firstIdleMs <= 1 ? "met" : "MISSED");
    const double idleMs = Median(idleCpu);
    std::printf("  CPU per audition, the same cells again (the program's threads, not the log "
                "reader's) %.3f ms\n",
                cpuMs);
    std::printf("    of which idle meanwhile            %8.3f ms   (JACK periods, timers)\n",
                idleMs);
    std::printf("    the audition's own                 %8.3f ms   goal <= 1 ms: %s\n",
                cpuMs - idleMs, cpuMs - idleMs <= 1 ? "met" : "MISSED");
    std::printf("    on the window's thread             %8.3f ms\n", Median(windowCpu));
    std::printf(
        "    of which the selection change      %8.3f ms   (drawn offscreen, nothing sent)\n",
        Median(drawingCpu));
    std::printf("  opening 50 files, no devices         %8.1f ms\n", open0);
    std::printf("  opening 50 files, JACK ports open    %8.1f ms   goal <= %.1f ms: %s\n", open1,
                1.5 * open0 + VoiceOnCableMs,
                open1 <= 1.5 * open0 + VoiceOnCableMs ? "met" : "MISSED");
    return 0;
}
