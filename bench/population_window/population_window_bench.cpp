// Measures the population window offscreen, with the output port closed, so that only the
// window's own work counts: a selection change (two cells drawn and shown at once) over a long
// walk through the grid, and an evolve command with the full repaint of the grid it causes.
// Goals, as medians on the development machine: 0.5 ms per selection change, 5 ms per evolve.
// With the voice panel shown beside the window, a selection change (the panel's texts and
// pictures set, then painted) stays within 2 ms of the GUI thread; the audition pictures are
// rendered on worker threads and arrive later.
// With the voice archive open, each selection change of a bred population records its voice as
// well (the archive's writer thread does the file): the goal stays 0.5 ms, and beside the same
// walk with recording off the record costs a few microseconds.
// Undo and redo of an evolve step (the population put back, the grid repainted, the cell
// selected) and the memory a step keeps on the window's stack are measured as well.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QUndoStack>
#include <cstdio>
#include <malloc.h>

#include "app/client.h"
#include "app/main_window.h"
#include "app/profile.h"
#include "app/status_bar.h"
#include "archive/archive.h"
#include "population_window/child.h"
#include "population_window/new_open.h"
#include "voice_panel/voice_panel.h"

namespace {

// A client with both ports closed, shown (so that every drawing reaches the screen), and one
// population window bred once.
struct Stage {
    OStatusBar bar{nullptr};
    OClient client;
    OChild* child = nullptr;

    Stage() {
        client.SetStatusBar(&bar);
        client.resize(800, 400);
        client.show();
        child = InitChild(client, QString());
        SeedRandom(4711);
        child->CmEvolve();
        child->GridView()->repaint();
    }
};

void SelectionChange(benchmark::State& state) {
    Stage stage;
    for (auto _ : state) {
        stage.child->CmNext();  // every 4th step moves to the next row, the 32nd wraps
    }
    state.SetLabel("goal: median <= 0.5 ms");
}

void SelectionChangeRecording(benchmark::State& state) {
    QTemporaryDir folder;
    Stage stage;
    // Argument 0: the archive open but not recording, the same walk without the record.
    stage.client.OpenArchive(folder.filePath(QStringLiteral("archive.sqlite")).toStdString(),
                             state.range(0) != 0);
    while (stage.child->Busy())  // the bred voices in: each selection has a voice to record
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    for (auto _ : state) {
        stage.child->CmNext();
    }
    stage.client.VoiceArchive()->Flush();
    state.counters["rows"] = static_cast<double>(stage.client.VoiceArchive()->Count());
    state.SetLabel("goal: median <= 0.5 ms");
}

void EvolveCommand(benchmark::State& state) {
    Stage stage;
    OChild& child = *stage.child;
    for (auto _ : state) {
        state.PauseTiming();
        for (std::size_t i = 0; i < OPopulation::Size; i += 2) {
            child.Document().population.individuals[i].Kill();  // half the grid dies: 16 children
                                                                // to breed
        }
        state.ResumeTiming();
        child.CmEvolve();
        child.GridView()->repaint();  // the paint the invalidation asks for, done now
    }
    state.SetLabel("goal: median <= 5 ms");
}

void UndoRedo(benchmark::State& state) {
    Stage stage;
    OChild& child = *stage.child;
    for (std::size_t i = 0; i < OPopulation::Size; i += 2) {
        child.Document().population.individuals[i].Kill();
    }
    child.CmEvolve();
    for (auto _ : state) {
        child.CmUndo();
        child.GridView()->repaint();
        child.CmRedo();
        child.GridView()->repaint();
    }
    state.SetLabel("one undo and one redo; goal: median <= 10 ms");
}

// The main window with the voice panel shown (its ports closed), and one population window bred
// once, its evolve settled.
struct PanelStage {
    QTemporaryDir folder;
    std::unique_ptr<OMainWindow> window;
    OChild* child = nullptr;

    PanelStage() {
        SetSettingsFile(folder.filePath("bench.ini").toStdString());
        window = std::make_unique<OMainWindow>();
        window->resize(1200, 800);
        window->show();
        window->CmVoicePanel();
        child = InitChild(*window->client, QString());
        SeedRandom(4711);
        child->CmEvolve();
        while (child->Busy())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        Drain();
    }
    ~PanelStage() {
        Drain();
        child->Document().SetModified(false);
        window.reset();
        SetSettingsFile("");
    }
    // Every audition picture made and delivered.
    void Drain() {
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
    }
};

// The layout and the paint that a selection change asks for (only what changed is drawn again,
// as the event loop would do it next), done now.
void LayOutAndPaint() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
}

// A selection change with the panel shown, on voices whose audition pictures are kept: the
// panel's update, its layout and its paint, all on the GUI thread.
void SelectionChangeWithVoicePanel(benchmark::State& state) {
    PanelStage stage;
    for (int i = 0; i < 32; ++i) {  // every picture made once
        stage.child->CmNext();
        stage.Drain();
    }
    LayOutAndPaint();
    for (auto _ : state) {
        stage.child->CmNext();
        LayOutAndPaint();
    }
    state.SetLabel("pictures kept; goal: median <= 2 ms");
}

// The same on voices not seen before: the panel's update starts a rendering on a worker and
// paints without the audition picture. The voice's name is changed first, out of the timing,
// so that no picture is kept.
void SelectionChangeWithVoicePanelNewVoices(benchmark::State& state) {
    PanelStage stage;
    std::uint8_t mark = 0;
    for (auto _ : state) {
        state.PauseTiming();
        stage.Drain();
        const std::size_t next = (stage.child->CurrentIndex() + 1) % OPopulation::Size;
        stage.child->Document().population.individuals[next].data[190] =
            std::uint8_t(33 + mark++ % 90);
        state.ResumeTiming();
        stage.child->CmNext();
        LayOutAndPaint();
    }
    state.SetLabel("pictures rendered on workers; goal: median <= 2 ms");
}

// Heap bytes per step while the stack fills up to its bound with kills and evolves.
void MemoryPerStep(benchmark::State& state) {
    for (auto _ : state) {
        Stage stage;
        OChild& child = *stage.child;
        child.UndoStack().clear();
        const std::size_t before = mallinfo2().uordblks;
        for (int step = 0; step < OPopulationDocument::UndoLimit; ++step) {
            if (step % 4 == 3) {
                child.CmEvolve();
            } else {
                child.CmNext();
                child.CmKill();
            }
        }
        const std::size_t after = mallinfo2().uordblks;
        state.counters["bytes_per_step"] = static_cast<double>(after - before) /
                                           static_cast<double>(OPopulationDocument::UndoLimit);
        child.Document().SetModified(false);
    }
    state.SetLabel("goal: about 7 kB (100 steps: 0.7 MB)");
}

}  // namespace

BENCHMARK(UndoRedo)->Unit(benchmark::kMicrosecond)->Repetitions(7)->ReportAggregatesOnly();
BENCHMARK(MemoryPerStep)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(SelectionChange)->Unit(benchmark::kMicrosecond)->Repetitions(7)->ReportAggregatesOnly();
BENCHMARK(SelectionChangeRecording)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(7)
    ->ReportAggregatesOnly();
BENCHMARK(EvolveCommand)->Unit(benchmark::kMicrosecond)->Repetitions(7)->ReportAggregatesOnly();
BENCHMARK(SelectionChangeWithVoicePanel)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(7)
    ->ReportAggregatesOnly();
BENCHMARK(SelectionChangeWithVoicePanelNewVoices)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(7)
    ->ReportAggregatesOnly();

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
