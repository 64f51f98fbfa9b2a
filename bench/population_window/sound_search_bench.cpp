// Measures Breed toward a sound from the window's side, offscreen: while the search runs on its
// own threads (every core but one), how long the GUI thread's event loop goes without turning
// (a 5 ms timer's largest gap beyond its interval, and its 99th percentile; beside the same
// timer for 2 s before the search starts, which shows what the machine itself adds), and how long
// Cancel takes from the click until the dialog has the search's results (the search stopped,
// its threads joined). Goals: the event loop never waits more than 50 ms (the window never
// freezes: the dialog's 200 ms poll only copies the progress); Cancel within 250 ms. Also what
// the command does on the GUI thread before the dialog opens, for a 10 s stereo recording at
// 44.1 kHz: reading it (mono, resampled to 48 kHz), detecting its note and drawing its
// pictures; goal: 250 ms together.
//
// Run: build/bench/population_window/sound_search_bench [seconds] (default 5).

#include <sndfile.h>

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
#include "fm/pitch_detector.h"
#include "fm/voice_analysis.h"
#include "fm/voice_parameters.h"
#include "match/sound_file.h"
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

    // Before the dialog: a long recording read, its note found, its pictures drawn.
    double readMs = 0, pitchMs = 0, pictureMs = 0;
    {
        const std::string path = "/tmp/sound_search_bench.wav";
        SF_INFO info{};
        info.samplerate = 44100;
        info.channels = 2;
        info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
        std::vector<float> stereo;
        const std::vector<float> note =
            fm::RenderNote(block.data(), block.size(), {69, 100, 9.0, 1.0});
        for (std::size_t i = 0; i < 441000; ++i) {
            const float sample = note[std::min(note.size() - 1, i * 48000 / 44100)];
            stereo.push_back(sample);
            stereo.push_back(sample * 0.5f);
        }
        SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
        sf_writef_float(file, stereo.data(), sf_count_t(stereo.size() / 2));
        sf_close(file);
        QElapsedTimer step;
        step.start();
        const match::SoundFile read = match::ReadSoundFile(path);
        readMs = double(step.nsecsElapsed()) / 1e6;
        step.restart();
        const fm::PitchEstimate pitch = fm::DetectPitch(read.samples);
        pitchMs = double(step.nsecsElapsed()) / 1e6;
        step.restart();
        const OAuditionPicture picture =
            OAuditionPicture::OfSamples(read.samples, double(read.samples.size()) / 48000);
        pictureMs = double(step.nsecsElapsed()) / 1e6;
        std::printf("before the dialog, a 10 s stereo file at 44.1 kHz: read %.1f ms, note "
                    "(key %.1f) %.1f ms, pictures %.1f ms, together %.1f ms (goal <= 250 ms)\n",
                    readMs, pitch.key, pitchMs, pictureMs, readMs + pitchMs + pictureMs);
        std::remove(path.c_str());
    }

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
