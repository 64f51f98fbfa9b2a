// Measures the voice search: candidates rendered and scored per second on one core and on all;
// and, for targets made by the engine and recorded instruments of the GM sound font (played by
// fluidsynth), the best distance found against time beside random audible voices scored for
// the same time on the same threads: their median ("the random median") and their best.
//
//   match_bench [--seconds S] [--threads N] [--plot FILE.png] [--only engine|recorded]
//               [--throughput-seconds T]
//
// S (default 60) is each target's search time, and as long again for its random voices; the
// throughput runs T seconds (default 10) on each thread count. Prints Markdown tables; the
// plot shows each target's best distance as a share of its random median against time.

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "breeding/checked_evolve.h"
#include "breeding/parallel.h"
#include "breeding/sound_search.h"
#include "fm/pitch_detector.h"
#include "fm/sound_distance.h"
#include "fm/voice_analysis.h"
#include "genetics/population.h"
#include "match/sound_file.h"
#include "match/tests/gm_sound.h"

namespace {

using Clock = std::chrono::steady_clock;

// A sound to search for. The samples are taken as 48000 per second, and `key` is handed to the
// search as the note to render, not worked out from the sound.
struct Target {
    std::string name;
    std::vector<float> samples;
    int key = 60;
};

// One row of the results table and one line of the plot. Lower distances are better, so
// `randomBest` is the smallest of the random scores.
struct Outcome {
    std::string name;
    std::uint64_t candidates = 0, randomScored = 0;
    double found = 0, randomMedian = 0, randomBest = 0;
    std::vector<std::pair<double, double>> curve;  // seconds, best distance
};

// Audible random voices as breeding makes them: a fresh population with audible voices,
// evolved once from nothing.
std::vector<std::vector<std::uint8_t>>
RandomAudibleVoices(std::uint16_t seed, const fm::NoteSpec& note, unsigned threads = 1) {
    OPopulation population;
    population.options = BreedingOptions{};
    // Seeding has to come before the evolve step, so that the population follows from `seed` and
    // not from whatever was drawn earlier.
    SeedRandom(seed);
    breeding::Evolve(population, note, threads);
    std::vector<std::vector<std::uint8_t>> voices;
    for (const OChromosome& individual : population.individuals)
        voices.push_back(individual.data);
    return voices;
}

std::vector<Target> EngineTargets() {
    std::vector<Target> targets;
    // The same note serves to pick audible voices and to render the target, so a chosen voice is
    // known to sound on it.
    const fm::NoteSpec note = {57, 100, 0.8, 0.2};
    const std::uint16_t seeds[] = {11, 12, 13, 14};
    for (std::uint16_t seed : seeds) {
        // Each seed picks a different place in its own population: 11 takes voice 11, and a seed
        // of 43 would take 11 again, since the remainder keeps the index below 32. The voice is
        // copied because the list it comes from is gone after this line.
        const std::vector<std::uint8_t> voice = RandomAudibleVoices(seed, note)[seed % 32];
        targets.push_back({"engine voice " + std::to_string(seed),
                           fm::RenderNote(voice.data(), voice.size(), note), note.key});
    }
    return targets;
}

// Renders each instrument to its own WAV file in `dir`, which must exist, and reads it back. An
// instrument that fails is reported and left out, so the list can be shorter than the table below,
// or empty.
std::vector<Target> RecordedTargets(const std::filesystem::path& dir) {
    struct Instrument {
        const char* name;
        int program, key;
    };
    // Programs count from 0, so 73 is the flute that General MIDI lists as number 74.
    const Instrument instruments[] = {
        {"piano", 0, 60}, {"flute", 73, 72}, {"marimba", 12, 64}, {"bass", 33, 40}};
    std::vector<Target> targets;
    for (const Instrument& i : instruments) {
        const std::string wav = (dir / (std::string(i.name) + ".wav")).string();
        if (!gm_sound::Render(i.program, i.key, 100, 1.2, 0.6, wav)) {
            std::fprintf(stderr, "match_bench: fluidsynth could not render %s\n", i.name);
            continue;
        }
        match::SoundFile file = match::ReadSoundFile(wav);
        if (!file.Ok()) {
            std::fprintf(stderr, "match_bench: %s\n", file.error.c_str());
            continue;
        }
        // The trimmed length matters beyond the sound itself: the search's note is derived from
        // the target's number of samples.
        targets.push_back({std::string(i.name) + " (GM)", match::TrimSilence(file.samples), i.key});
    }
    return targets;
}

// The seed is the same for every search, so two searches differ in their settings only by key,
// time and thread count.
breeding::SearchSettings SettingsFor(const Target& target, double seconds, unsigned threads) {
    breeding::SearchSettings settings;
    settings.key = target.key;
    settings.seconds = seconds;
    settings.threads = threads;
    settings.seed = 1;
    return settings;
}

// Runs the search to its end first and only then the random voices, so that the two never compete
// for the processor and each has `threads` threads for `seconds`.
Outcome Measure(const Target& target, double seconds, unsigned threads) {
    Outcome outcome;
    outcome.name = target.name;
    breeding::SoundSearch search(target.samples, SettingsFor(target, seconds, threads));
    std::mutex mutex;
    // Set before Start() so that no report is missed. A negative best distance is not a score and
    // is dropped. Points closer than 0.25 s to the last one kept are thinned out: after a point at
    // 1.00 s, a report at 1.20 s is skipped and one at 1.30 s kept. The finishing report goes in
    // regardless, so the curve reaches the final result.
    search.SetProgressCallback([&](const breeding::SearchProgress& p) {
        if (p.bestDistance < 0)
            return;
        std::lock_guard lock(mutex);
        if (outcome.curve.empty() || p.elapsedSeconds - outcome.curve.back().first > 0.25 ||
            p.finished)
            outcome.curve.push_back({p.elapsedSeconds, p.bestDistance});
    });
    search.Start();
    // The callback writes to `outcome` and `mutex` on this stack frame, and the curve is later
    // read without the lock, so the search must be over before going on.
    search.Wait();
    const breeding::SearchProgress progress = search.Progress();
    outcome.candidates = progress.candidates;
    outcome.found = progress.bestDistance;

    // Random audible voices for the same time on the same threads.
    const fm::SoundPrint print = fm::MakeSoundPrint(target.samples);
    // The random voices are bred and scored on the very note the search used; with another note
    // the two distances could not be compared.
    const fm::NoteSpec note = search.Note();
    // Their populations from seeds other than the engine targets' (which start at 11).
    std::vector<double> distances;
    const auto begin = Clock::now();
    std::uint16_t seed = 1000;
    // The clock is read only between batches, so a batch once begun is completed and counted even
    // if it runs past the time. Making the voices counts against the time as well as scoring them.
    while (std::chrono::duration<double>(Clock::now() - begin).count() < seconds) {
        std::vector<std::vector<std::uint8_t>> voices;
        // One population per thread makes a batch of 32 voices for each, 256 with 8 threads. The
        // seed moves on with every population, so batches don't repeat each other.
        for (unsigned t = 0; t < threads; ++t)
            for (auto& voice : RandomAudibleVoices(seed++, note, threads))
                voices.push_back(std::move(voice));
        std::vector<double> scored(voices.size());
        // Each index writes only its own element of `scored`, which has its full size beforehand,
        // so the threads need no lock.
        breeding::ParallelFor(voices.size(), threads, [&](std::size_t i) {
            scored[i] = breeding::VoiceDistance(voices[i].data(), note, print);
        });
        distances.insert(distances.end(), scored.begin(), scored.end());
    }
    // After sorting, the best is in front and the median in the middle; with an even count it is
    // the upper of the two middle values, such as the third of four. With no scores both are 0,
    // which Plot takes as a sign to leave the target out.
    std::sort(distances.begin(), distances.end());
    outcome.randomScored = distances.size();
    outcome.randomMedian = distances.empty() ? 0 : distances[distances.size() / 2];
    outcome.randomBest = distances.empty() ? 0 : distances.front();
    return outcome;
}

// One candidate's cost on this thread: the engine's rendering of the note, its print, and the
// comparison of two prints; means over `rounds` passes through 32 random audible voices.
void CandidateCost(const Target& target, int rounds) {
    // Needed only to derive the note as a search would; no search is started here.
    breeding::SearchSettings settings = SettingsFor(target, 1, 1);
    const fm::NoteSpec note = breeding::SearchNote(target.samples.size(), settings);
    const std::vector<std::vector<std::uint8_t>> voices = RandomAudibleVoices(5, note);
    const fm::SoundPrint print = fm::MakeSoundPrint(target.samples);
    double render = 0, measure = 0, compare = 0;
    volatile double sink = 0;  // keeps the comparison from being optimised away
    int count = 0;
    for (int r = 0; r < rounds; ++r)
        for (const auto& voice : voices) {
            // Four clock readings bound three adjoining steps. The buffers of a pass are freed
            // after the last reading, so that cost is in none of the figures. `rounds` must be at
            // least 1, as the sums are divided by the count: 8 rounds of 32 voices give 256.
            const auto a = Clock::now();
            const std::vector<float> samples = fm::RenderNote(voice.data(), voice.size(), note);
            const auto b = Clock::now();
            const fm::SoundPrint candidate = fm::MakeSoundPrint(samples);
            const auto c = Clock::now();
            sink = sink + fm::SoundDistance(candidate, print);
            const auto d = Clock::now();
            render += std::chrono::duration<double, std::milli>(b - a).count();
            measure += std::chrono::duration<double, std::milli>(c - b).count();
            compare += std::chrono::duration<double, std::milli>(d - c).count();
            ++count;
        }
    std::printf("| one candidate (%.2f s note), one thread | ms |\n|---|---|\n",
                note.heldSeconds + note.releasedSeconds);
    std::printf("| the engine renders the note | %.3f |\n| its print (three STFTs, mel bands, "
                "envelope) | %.3f |\n| the distance of two prints | %.3f |\n\n",
                render / count, measure / count, compare / count);
}

// Searches the same target with one thread and then with `cores`; the per-thread column shows how
// much of the single thread's speed is kept when all run.
void Throughput(const Target& target, double seconds, unsigned cores) {
    std::printf("| threads | candidates per second | per thread |\n|---|---|---|\n");
    for (unsigned threads : {1u, cores}) {
        breeding::SoundSearch search(target.samples, SettingsFor(target, seconds, threads));
        search.Start();
        search.Wait();
        const breeding::SearchProgress p = search.Progress();
        std::printf("| %u | %.0f | %.0f |\n", threads, p.candidatesPerSecond,
                    p.candidatesPerSecond / threads);
        std::fflush(stdout);
    }
    std::printf("\n(the note: %.2f s, %zu samples)\n\n", double(target.samples.size()) / 48000.0,
                target.samples.size());
}

// Draws the curves in a 520 by 360 pixel area, with the legend in the wide right margin. A
// QGuiApplication must exist by then, because the painter draws text.
void Plot(const std::vector<Outcome>& outcomes, double seconds, const char* path) {
    const int width = 760, height = 420, left = 60, right = 180, top = 20, bottom = 40;
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const double maxShare = 100;  // % of the random median
    // Both map a value to pixels. With 60 s, second 30 falls at 60 + 520 / 2 = 320; a share of 50
    // % falls at 20 + 360 / 2 = 200. Shares above 100 % are held at the top edge, so early results
    // worse than the random median stay inside the plot.
    auto x = [&](double s) { return left + (width - left - right) * s / seconds; };
    auto y = [&](double share) {
        return top + (height - top - bottom) * (1 - std::min(share, maxShare) / maxShare);
    };
    p.setPen(QColor(200, 200, 200));
    for (int share = 0; share <= 100; share += 20) {
        p.drawLine(QPointF(left, y(share)), QPointF(width - right, y(share)));
        p.setPen(Qt::black);
        p.drawText(QPointF(8, y(share) + 4), QString::number(share) + " %");
        // The label needed a black pen, so the grey one is put back for the next grid line.
        p.setPen(QColor(200, 200, 200));
    }
    for (int step = 0; step <= 6; ++step) {
        const double s = seconds * step / 6;
        p.setPen(Qt::black);
        p.drawText(QPointF(x(s) - 8, height - bottom + 16), QString::number(s, 'f', 0) + " s");
    }
    p.drawText(QPointF(left, height - 6), "best distance found, as a share of the median of "
                                          "random audible voices, against search time");
    const QColor colours[] = {QColor(31, 119, 180),  QColor(255, 127, 14),  QColor(44, 160, 44),
                              QColor(214, 39, 40),   QColor(148, 103, 189), QColor(140, 86, 75),
                              QColor(227, 119, 194), QColor(127, 127, 127)};
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
        const Outcome& o = outcomes[i];
        // Guards the division by the median below. A skipped target leaves its legend row empty,
        // as rows and colours go by index.
        if (o.randomMedian <= 0 || o.curve.empty())
            continue;
        QPen pen(colours[i % 8], 2);
        // Matches the "(GM)" that RecordedTargets puts in the name, so recorded sounds are dashed
        // and engine voices solid. Changing that suffix would lose the distinction.
        if (o.name.find("GM") != std::string::npos)
            pen.setStyle(Qt::DashLine);
        p.setPen(pen);
        // Starts at 1 because each segment joins a point to the one before; a curve of one point
        // shows only in the legend.
        for (std::size_t k = 1; k < o.curve.size(); ++k)
            p.drawLine(
                QPointF(x(o.curve[k - 1].first), y(100 * o.curve[k - 1].second / o.randomMedian)),
                QPointF(x(o.curve[k].first), y(100 * o.curve[k].second / o.randomMedian)));
        p.drawLine(QPointF(width - right + 10, top + 12 + 20 * double(i)),
                   QPointF(width - right + 30, top + 12 + 20 * double(i)));
        p.setPen(Qt::black);
        p.drawText(QPointF(width - right + 36, top + 16 + 20 * double(i)),
                   QString::fromStdString(o.name));
    }
    p.end();
    image.save(path);
}

}  // namespace

int main(int argc, char** argv) {
    double seconds = 60, throughputSeconds = 10;
    unsigned threads = std::max(1u, std::thread::hardware_concurrency());
    const char* plot = nullptr;
    std::string only;
    // Options are read as name and value pairs. An unknown name is passed over together with its
    // value, and a last name without a value is ignored.
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--seconds"))
            seconds = std::atof(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--threads"))
            threads = unsigned(std::atoi(argv[i + 1]));
        else if (!std::strcmp(argv[i], "--plot"))
            plot = argv[i + 1];
        else if (!std::strcmp(argv[i], "--only"))
            only = argv[i + 1];
        else if (!std::strcmp(argv[i], "--throughput-seconds"))
            throughputSeconds = std::atof(argv[i + 1]);
    }
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "mutara-match-bench";
    std::filesystem::create_directories(dir);
    std::vector<Target> targets;
    // With `only` empty, both kinds are added, engine voices first, so the throughput below is
    // measured on the first of those. With "engine", fluidsynth is never called.
    if (only != "recorded")
        for (Target& t : EngineTargets())
            targets.push_back(std::move(t));
    if (only != "engine")
        for (Target& t : RecordedTargets(dir))
            targets.push_back(std::move(t));
    if (targets.empty())
        return 1;

    std::printf("## Candidates rendered and scored (%s, %u cores)\n\n", targets[0].name.c_str(),
                threads);
    if (throughputSeconds > 0) {
        CandidateCost(targets[0], 8);
        Throughput(targets[0], throughputSeconds, threads);
    }

    std::printf("## Search against random voices, %.0f s each on %u threads\n\n", seconds, threads);
    std::printf("| target | note | candidates | found (dB) | random median (dB) | found / median | "
                "random voices | best random (dB) |\n|---|---|---|---|---|---|---|---|\n");
    std::vector<Outcome> outcomes;
    // Targets run one after another, each for twice `seconds`: eight targets at 60 s take at least
    // 16 minutes. Each row is flushed as soon as it is ready.
    for (const Target& target : targets) {
        Outcome o = Measure(target, seconds, threads);
        std::printf("| %s | %d | %llu | %.2f | %.2f | %.0f %% | %llu | %.2f |\n", o.name.c_str(),
                    target.key, (unsigned long long)o.candidates, o.found, o.randomMedian,
                    100 * o.found / o.randomMedian, (unsigned long long)o.randomScored,
                    o.randomBest);
        std::fflush(stdout);
        outcomes.push_back(std::move(o));
    }
    if (plot) {
        // Must be set before the application object is made, which reads it then; the offscreen
        // platform lets the plot be drawn without a display.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        QGuiApplication app(argc, argv);
        Plot(outcomes, seconds, plot);
    }
    std::filesystem::remove_all(dir);
    return 0;
}
