// Measures breeding with the population options: the time to evolve 32 places (a fresh
// population from nothing, and one with 8 survivors) with each option on, on one core and on the
// machine's cores, and the share of voices drawn again because they were not worth hearing; and
// how far mutation by amount moves a child from its parent (the mean spectral distance of clones
// to their parent, for a table of amounts), drawn as a plot.
//
//   breeding_bench [--seeds N] [--populations P] [--plot FILE.png]
//
// Times are medians over N seeds (default 40) at key 60, velocity 100. Then, over P fresh
// populations (default 300), the share of voices worth hearing, silent, clipping, slow to their
// peak and on the key's pitch class, plain and with the options, at keys 36, 60 and 84, and the
// width of their spectral centroids.

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "breeding/checked_evolve.h"
#include "breeding/parallel.h"
#include "fm/voice_analysis.h"
#include "genetics/population.h"

namespace {

using Clock = std::chrono::steady_clock;

// Takes its own copy, so sorting leaves the caller's order alone. An odd count gives the middle
// value, an even one the mean of the two in the middle (for 40 times, indexes 19 and 20), and no
// values give 0.
double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n == 0 ? 0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

struct Setting {
    const char* name;
    BreedingOptions options;
};

// The rows of the timing table. The row named "new voices must sound" is a default-constructed
// BreedingOptions, so a changed default moves that row and the two copied from it. The last two
// each add one option to that base, not to each other, which keeps their costs separate.
std::vector<Setting> Settings() {
    std::vector<Setting> settings;
    settings.push_back({"plain (every option off)", BreedingOptions::Off()});
    BreedingOptions audible;
    settings.push_back({"new voices must sound", audible});
    BreedingOptions inTune = audible;
    inTune.inTune = true;
    settings.push_back({"  + in tune", inTune});
    BreedingOptions amount = audible;
    amount.mutationAmount = 20;
    settings.push_back({"  + mutation amount 20 %", amount});
    return settings;
}

struct Figures {
    double ms = 0;       // median time of one evolve
    double redrawn = 0;  // voices drawn again per place made
};

// Evolves a fresh population (survivors 0) or one where `survivors` of a fresh one live.
Figures Measure(const BreedingOptions& options, int seeds, std::size_t survivors,
                unsigned threads) {
    // One evolve is timed per seed. Each call goes through the same seeds from 1 up, so settings
    // and thread counts are compared from the same starting points.
    const fm::NoteSpec note;
    std::vector<double> times;
    std::size_t made = 0, draws = 0;
    for (int seed = 1; seed <= seeds; ++seed) {
        OPopulation population;
        population.options = options;
        // The cast keeps the low 16 bits, so seeds above 65535 come round again: 65536 seeds as 0.
        SeedRandom(static_cast<std::uint16_t>(seed));
        // A first, untimed Evolve fills the places, then those from `survivors` on are killed.
        // With 8 survivors of 32 places, the timed call below finds 24 to fill.
        if (survivors > 0) {
            breeding::Evolve(population, note, threads);
            for (std::size_t i = survivors; i < OPopulation::Size; ++i)
                population.individuals[i].Kill();
        }
        // The clock covers the Evolve call alone, leaving out construction, seeding and the
        // preparation of survivors.
        const auto start = Clock::now();
        const breeding::EvolveReport report = breeding::Evolve(population, note, threads);
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        made += report.made;
        draws += report.draws;
    }
    // The share is taken over the sums of all seeds, not as a mean of each seed's share: 32 places
    // made from 40 draws give 8 / 32 = 0.25. Both counts are unsigned, so the subtraction relies
    // on draws never being below made. Nothing made gives 0.
    return {Median(times), made ? double(draws - made) / double(made) : 0};
}

// The mean spectral distance from clones to their parent at each mutation amount.
std::vector<double> DistanceByAmount(const std::vector<int>& amounts, int seeds) {
    const fm::NoteSpec note;
    const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
    std::vector<double> means;
    // The mutation rate is global state that every later evolve would see, so it is kept here and
    // put back before the return. A new early exit in between would have to restore it too.
    const std::int16_t rate = GeneticsSettings.MutationRate;
    GeneticsSettings.MutationRate = 500;  // 5 % of genes mutated
    for (int amount : amounts) {
        std::vector<std::pair<std::vector<std::uint8_t>, std::vector<std::uint8_t>>> pairs;
        for (int seed = 1; seed <= seeds; ++seed) {
            OPopulation population;
            population.options.mutationAmount = amount;
            // The parent is bred with the audible check on, which is then switched off for its
            // clones.
            population.options.audibleVoices = true;
            SeedRandom(static_cast<std::uint16_t>(seed));
            breeding::Evolve(population, note, threads);
            // A copy, because the population is evolved again below and is gone at the end of this
            // seed's turn.
            const std::vector<std::uint8_t> parent = population.individuals[0].data;
            // Place 0 is left as the only living individual, so the next Evolve has just this one
            // parent to breed from. The loop after it skips place 0, which is the parent itself,
            // and pairs the other 31 places with the copy.
            for (std::size_t i = 1; i < OPopulation::Size; ++i)
                population.individuals[i].Kill();
            population.options.audibleVoices = false;  // the clones as mutation makes them
            breeding::Evolve(population, note, threads);
            for (std::size_t i = 1; i < OPopulation::Size; ++i)
                pairs.emplace_back(parent, population.individuals[i].data);
        }
        // Sized beforehand so that each parallel call writes only its own element and needs no
        // lock. The sum is taken afterwards on this thread, so its order does not depend on how
        // the work was shared out.
        std::vector<double> distances(pairs.size());
        breeding::ParallelFor(pairs.size(), threads, [&](std::size_t k) {
            const std::vector<float> a =
                fm::RenderNote(pairs[k].first.data(), pairs[k].first.size(), note);
            const std::vector<float> b =
                fm::RenderNote(pairs[k].second.data(), pairs[k].second.size(), note);
            distances[k] = fm::SpectralDistance(a, b);
        });
        double sum = 0;
        for (double d : distances)
            sum += d;
        // Needs at least one pair, or this is 0 / 0; main asks for no fewer than 4 seeds.
        means.push_back(sum / double(distances.size()));
    }
    GeneticsSettings.MutationRate = rate;
    return means;
}

// The voices of `count` fresh populations (seeds 1...count), heard at `note`.
std::vector<fm::NoteAnalysis> FreshHeard(int count, const BreedingOptions& options,
                                         const fm::NoteSpec& note) {
    const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
    std::vector<std::vector<std::uint8_t>> voices;
    for (int seed = 1; seed <= count; ++seed) {
        OPopulation population;
        population.options = options;
        SeedRandom(static_cast<std::uint16_t>(seed));
        // The note given to Evolve is the one the voices are analysed at below, so breeding and
        // judging use the same key.
        breeding::Evolve(population, note, threads);
        for (const OChromosome& individual : population.individuals)
            voices.push_back(individual.data);
    }
    // Filled by index from several threads, so results keep the order of `voices` whichever
    // finishes first.
    std::vector<fm::NoteAnalysis> heard(voices.size());
    breeding::ParallelFor(voices.size(), threads, [&](std::size_t i) {
        heard[i] = fm::AnalyseNote(voices[i].data(), voices[i].size(), note);
    });
    return heard;
}

// A percentage of all voices given, silent ones included. An empty list would divide by zero;
// Goals passes at least one population's voices.
template <typename Test> double Share(const std::vector<fm::NoteAnalysis>& heard, Test test) {
    return 100.0 * double(std::count_if(heard.begin(), heard.end(), test)) / double(heard.size());
}

// The 10-90 % span of the spectral centroid over the voices that sound, in octaves.
double CentroidSpan(const std::vector<fm::NoteAnalysis>& heard) {
    // Logarithms to base 2 turn a ratio of frequencies into a difference in octaves: 200 Hz to
    // 1600 Hz is 3. The test for a centroid above 0 keeps log2 finite.
    std::vector<double> octaves;
    for (const fm::NoteAnalysis& a : heard)
        if (!a.Silent() && a.centroidHz > 0)
            octaves.push_back(std::log2(a.centroidHz));
    std::sort(octaves.begin(), octaves.end());
    // Fewer than 10 values give 0, as too few for a span. With 1000 values it is the one at index
    // 900 less the one at index 100.
    return octaves.size() < 10 ? 0
                               : octaves[octaves.size() * 9 / 10] - octaves[octaves.size() / 10];
}

// A pitch of 0 or less counts as off the key, and never reaches the logarithm.
bool OnPitchClass(double hz, int key) {
    if (hz <= 0)
        return false;
    // The distance from the key in semitones, with 440 Hz as key 69; the next line takes away the
    // nearest whole number of octaves. For key 60, 523.25 Hz lies 12 semitones up, leaves 0 and
    // passes; 392 Hz lies 7 up, leaves -5 and fails.
    const double semitones = 12 * std::log2(hz / 440.0) + 69 - key;
    return std::abs(semitones - 12 * std::round(semitones / 12)) <= 0.5;
}

// What the user is asked to judge after New: the goals of audible voices and voices in tune.
void Goals(int populations) {
    std::printf("\nFresh populations (%d, seeds 1-%d), every voice heard at velocity 100\n",
                populations, populations);
    std::printf("%-34s %8s %8s %8s %8s %8s %8s\n", "options", "key", "worth", "silent", "clipping",
                "slow", "on key");
    const BreedingOptions off = BreedingOptions::Off();
    BreedingOptions audible;
    BreedingOptions inTune = audible;
    inTune.inTune = true;
    // Centroid spans at key 60: index 0 for plain, index 1 for audible voices. They are filled as
    // the matching rows go by and compared after the table.
    double spans[2] = {};
    const struct {
        const char* name;
        const BreedingOptions* options;
        // Each row breeds and hears its own populations at this key, so the rows for one set of
        // options at different keys are not the same voices heard again.
        int key;
    } rows[] = {{"plain", &off, 60},
                {"new voices must sound", &audible, 60},
                {"new voices must sound", &audible, 36},
                {"new voices must sound", &audible, 84},
                {"  + in tune", &inTune, 60}};
    for (const auto& row : rows) {
        fm::NoteSpec note;
        note.key = row.key;
        const std::vector<fm::NoteAnalysis> heard = FreshHeard(populations, *row.options, note);
        std::printf("%-34s %8d %7.1f%% %7.1f%% %7.1f%% %7.1f%% %7.1f%%\n", row.name, row.key,
                    Share(heard, [](const fm::NoteAnalysis& a) { return a.WorthHearing(); }),
                    Share(heard, [](const fm::NoteAnalysis& a) { return a.Silent(); }),
                    Share(heard, [](const fm::NoteAnalysis& a) { return a.Clipping(); }),
                    Share(heard, [](const fm::NoteAnalysis& a) { return a.peakSeconds >= 0.3; }),
                    Share(heard, [&](const fm::NoteAnalysis& a) {
                        return OnPitchClass(a.pitchHz, row.key);
                    }));
        // Rows are told apart by the address of their options, so a row pointing to a copy of
        // `off` would not be picked up here.
        if (row.key == 60 && row.options == &off)
            spans[0] = CentroidSpan(heard);
        if (row.key == 60 && row.options == &audible)
            spans[1] = CentroidSpan(heard);
    }
    std::printf("  worth: audible, not clipping, at its peak within 1 s; slow: peak 0.3 s or "
                "later; on key: pitch within 50 cents of the key's pitch class\n");
    std::printf("  spectral centroid, 10-90 %% span: plain %.2f octaves, new voices must sound "
                "%.2f (%.0f %%)\n",
                spans[0], spans[1], spans[0] > 0 ? 100 * spans[1] / spans[0] : 0.0);
}

void Plot(const std::vector<int>& amounts, const std::vector<double>& distances, const char* file) {
    constexpr int W = 640, H = 360, L = 64, R = 20, T = 30, B = 50;
    QImage image(W, H, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // A tenth above the largest distance, so the curve stays clear of the top edge. The list must
    // not be empty, and its largest value must be above 0 because y() divides by this.
    const double top = *std::max_element(distances.begin(), distances.end()) * 1.1;
    // Maps 0 to 100 % onto the 556 pixels between the margins: an amount of 50 lands at 64 + 278 =
    // 342.
    auto x = [&](double amount) { return L + (W - L - R) * amount / 100.0; };
    // Pixel rows grow downwards, so the height is subtracted: a distance of 0 lies on row 310,
    // `top` on row 30.
    auto y = [&](double d) { return H - B - (H - T - B) * d / top; };
    p.setPen(QPen(Qt::black, 1));
    p.drawLine(L, H - B, W - R, H - B);
    p.drawLine(L, T, L, H - B);
    for (int a = 0; a <= 100; a += 20) {
        p.drawLine(QPointF(x(a), H - B), QPointF(x(a), H - B + 4));
        p.drawText(QRectF(x(a) - 20, H - B + 6, 40, 16), Qt::AlignCenter, QString::number(a));
    }
    for (int i = 0; i <= 4; ++i) {
        const double d = top * i / 4;
        p.drawLine(QPointF(L - 4, y(d)), QPointF(L, y(d)));
        p.drawText(QRectF(0, y(d) - 8, L - 8, 16), Qt::AlignRight | Qt::AlignVCenter,
                   QString::number(d, 'f', 1));
    }
    p.drawText(QRectF(L, H - 22, W - L - R, 18), Qt::AlignCenter,
               "mutation amount, % of a gene's range");
    p.save();
    // Moves the origin to the middle of the vertical axis and turns it, so the label is centred
    // there and reads upwards. Without the restore, the title and curve would be drawn turned as
    // well.
    p.translate(14, (T + H - B) / 2.0);
    p.rotate(-90);
    p.drawText(QRectF(-120, -10, 240, 20), Qt::AlignCenter, "child to parent, dB (mean)");
    p.restore();
    p.drawText(QRectF(L, 6, W - L - R, 20), Qt::AlignCenter,
               "Spectral distance of clones to their parent (mutation rate 5 %)");
    p.setPen(QPen(QColor(0, 90, 200), 2));
    for (std::size_t i = 1; i < amounts.size(); ++i)
        p.drawLine(QPointF(x(amounts[i - 1]), y(distances[i - 1])),
                   QPointF(x(amounts[i]), y(distances[i])));
    p.setBrush(QColor(0, 90, 200));
    for (std::size_t i = 0; i < amounts.size(); ++i)
        p.drawEllipse(QPointF(x(amounts[i]), y(distances[i])), 3.5, 3.5);
    // Painting has to be finished before the image is saved. A failed save is only reported; the
    // program still ends with 0.
    p.end();
    if (!image.save(file))
        std::fprintf(stderr, "breeding_bench: cannot write %s\n", file);
}

}  // namespace

int main(int argc, char** argv) {
    int seeds = 40, populations = 300;
    const char* plot = nullptr;
    for (int i = 1; i < argc; ++i) {
        // An option given last without its value is passed over, as is an unknown one. Text that
        // is no number reads as 0 and is raised to 1.
        if (std::strcmp(argv[i], "--seeds") == 0 && i + 1 < argc)
            seeds = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--populations") == 0 && i + 1 < argc)
            populations = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--plot") == 0 && i + 1 < argc)
            plot = argv[++i];
    }
    // hardware_concurrency may return 0 when the count is not known.
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());

    std::printf("Evolve of 32 places, median of %d seeds (ms), and voices drawn again per place\n",
                seeds);
    std::printf("%-28s %10s %10s %10s %10s %8s\n", "options", "new 1 core",
                ("new " + std::to_string(cores)).c_str(), "8 kept 1", "8 kept N", "redrawn");
    for (const Setting& setting : Settings()) {
        const Figures one = Measure(setting.options, seeds, 0, 1);
        const Figures many = Measure(setting.options, seeds, 0, cores);
        const Figures kept1 = Measure(setting.options, seeds, 8, 1);
        const Figures keptN = Measure(setting.options, seeds, 8, cores);
        // The redrawn column comes from the fresh population on one core; the shares of the other
        // three runs are not shown.
        std::printf("%-28s %10.2f %10.2f %10.2f %10.2f %7.0f %%\n", setting.name, one.ms, many.ms,
                    kept1.ms, keptN.ms, 100 * one.redrawn);
    }

    Goals(populations);

    const std::vector<int> amounts = {1, 2, 5, 10, 20, 35, 50, 75, 100};
    // A quarter of the seeds, but at least 4: the default 40 gives 10 seeds and so 310 pairs for
    // each amount.
    const std::vector<double> distances = DistanceByAmount(amounts, std::max(4, seeds / 4));
    std::printf("\nMean spectral distance of clones to their parent (mutation rate 5 %%)\n");
    for (std::size_t i = 0; i < amounts.size(); ++i)
        std::printf("  amount %3d %%: %5.2f dB\n", amounts[i], distances[i]);
    if (plot) {
        // QGuiApplication keeps references to argc and argv, so these must live as long as it
        // does. It is created only for the plot, whose text needs it for fonts.
        int qtArgc = 1;
        char name[] = "breeding_bench";
        char* qtArgv[] = {name, nullptr};
        // Must be set before the application is constructed, since the platform plugin is chosen
        // then; offscreen needs no display.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        QGuiApplication application(qtArgc, qtArgv);
        Plot(amounts, distances, plot);
    }
    return 0;
}
