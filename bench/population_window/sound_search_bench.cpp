// Measures Breed toward a sound from the window's side, offscreen: while the search runs on its
// own threads (every core but one), how long the GUI thread's event loop goes without turning
// (a 5 ms timer's largest gap beyond its interval, and its 99th percentile; beside the same
// timer for 2 s before the search starts, which shows what the machine itself adds), and how long
// Cancel takes from the click until the dialog has the search's results (the search stopped,
// its threads joined). Goals: the event loop never waits more than 50 ms (the window never
// freezes: the dialog's 200 ms poll only copies the progress); Cancel within 250 ms.
//
// Run: build/bench/population_window/sound_search_bench [seconds] (default 5).

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <thread>
#include <vector>

#include "app/client.h"
#include "app/profile.h"
#include "app/status_bar.h"
#include "fm/voice_analysis.h"
#include "fm/voice_parameters.h"
#include "population_window/sound_search_dialog.h"

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    QFile::remove(QString::fromStdString(ResolveProfilePath("mutara.ini")));
    OStatusBar bar(nullptr);
    OClient client;
    client.SetStatusBar(&bar);
    client.resize(800, 500);
    client.show();

    // The target: a note of the engine's init voice with a modulator, 1.5 s.
    auto block = fm::InitVoiceBlock();
    block[113 + 13 * 2 + 10] = 70;  // op2 OUT: a brighter note
    auto target = std::make_shared<OSoundTarget>();
    target->name = "bench";
    target->samples = fm::RenderNote(block.data(), block.size(), {69, 100, 1.2, 0.3});
    target->picture =
        std::make_shared<const OAuditionPicture>(OAuditionPicture::OfSamples(target->samples, 1.2));

    OSoundSearchDialog dialog(client, target, 69);
    dialog.secondsBox->setValue(seconds * 4);  // Cancel ends it, not the time
    dialog.show();

    std::vector<double> idle, gaps;  // ms beyond the interval: before the search, while it runs
    std::vector<double>* into = &idle;
    QElapsedTimer clock;
    QTimer tick;
    tick.setInterval(5);
    tick.setTimerType(Qt::PreciseTimer);
    qint64 last = 0;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        if (last != 0)
            into->push_back(std::max(0.0, double(now - last) / 1e6 - 5.0));
        last = now;
    });
    double cancelMs = -1;
    std::size_t found = 0;
    double best = -1;
    clock.start();
    tick.start();
    QTimer::singleShot(2000, [&] {
        into = &gaps;
        dialog.startButton->click();
        QTimer::singleShot(seconds * 1000, [&] {
            tick.stop();
            QElapsedTimer cancel;
            cancel.start();
            dialog.cancelButton->click();
            cancelMs = double(cancel.nsecsElapsed()) / 1e6;
            found = dialog.Found().size();
            if (!dialog.Found().empty())
                best = dialog.Found().front().distance;
            app.quit();
        });
    });
    app.exec();

    const auto summary = [](std::vector<double>& v) {
        std::sort(v.begin(), v.end());
        return std::pair{v.empty() ? 0 : v[std::size_t(double(v.size() - 1) * 0.99)],
                         v.empty() ? 0 : v.back()};
    };
    const auto [idleP99, idleWorst] = summary(idle);
    const auto [p99, worst] = summary(gaps);
    std::printf("search for %d s on %u threads (of %u cores)\n", seconds,
                std::max(1u, std::thread::hardware_concurrency()) > 1
                    ? std::thread::hardware_concurrency() - 1
                    : 1u,
                std::thread::hardware_concurrency());
    std::printf("event loop before the search: %zu turns of a 5 ms timer, gap beyond it: 99th "
                "percentile %.2f ms, worst %.2f ms\n",
                idle.size(), idleP99, idleWorst);
    std::printf("event loop while it runs:    %zu turns of a 5 ms timer, gap beyond it: 99th "
                "percentile %.2f ms, worst %.2f ms (goal <= 50 ms)\n",
                gaps.size(), p99, worst);
    std::printf("cancel to results: %.1f ms (goal <= 250 ms); %zu voices, best distance %.2f\n",
                cancelMs, found, best);
    return worst <= 50 && cancelMs >= 0 && cancelMs <= 250 ? 0 : 1;
}
