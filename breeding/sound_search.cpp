#include "breeding/sound_search.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <random>

#include "breeding/checked_evolve.h"
#include "breeding/parallel.h"
#include "fm/audibility.h"
#include "genetics/initial_voice.h"
#include "genetics/voice.h"

namespace breeding {

namespace {

using Clock = std::chrono::steady_clock;

constexpr double Rate = 48000.0;
constexpr double AudiblePeakDbfs = -40.0;  // a seed voice below this is repaired
constexpr std::size_t Elite = 16;          // parents are drawn from the best this many
constexpr std::size_t PerThread = 4;       // candidates a generation gives each thread
constexpr double RestartShare = 0.1;       // children that are fresh random voices
constexpr double CrossoverShare = 0.3;     // children of two parents (the rest: of one)
constexpr double FirstStep = 0.15;         // an ordered gene's first step, share of its range
constexpr double LeastStep = 0.01, MostStep = 0.5;
// Generations without a better voice in the pool before it starts again.
constexpr std::size_t StallGenerations = 40;

// The voice block positions that make the sound of one note played without controllers: the
// operators' blocks of messages 3 and 4, their fixed-range modes and level-scaling signs, the
// reverb, algorithm to transpose, the chorus and the pitch envelope. Every other byte keeps
// the initial voice's value (no controller depth, no portamento, the name aside).
bool Sounding(std::uint16_t position) {
    return (position >= 58 && position <= 62) || (position >= 82 && position <= 102) ||
           (position >= 113 && position <= 175) || position == 183 ||
           (position >= 200 && position <= 205);
}

// Genes whose values are names rather than amounts: the algorithm, the waveforms, the
// fixed-frequency switches and ranges' modes, the LFO's wave and sync, and every on/off byte.
bool Unordered(const GeneRecord& gene) {
    const std::uint16_t p = gene.byteIndex;
    if (gene.maxValue - gene.minValue == 1)
        return true;
    if (p == 165 || p == 172)
        return true;
    return p >= 82 && p <= 101 && (p - 82) % 5 == 3;  // the waveform of a message-3 block
}

struct Gene {
    std::uint16_t position;
    std::uint8_t low, high;
    bool unordered;
};

// Whether a rendered note is what the program calls audible (not "Silent voice": its
// band-filtered peak at AudiblePeakDbfs or above, so that a loud 6 Hz thump is no sound). The
// band filter is spared a note whose plain peak is below the line already.
bool Audible(const std::vector<float>& samples, const fm::NoteSpec& note) {
    float peak = 0;
    for (float s : samples)
        peak = std::max(peak, std::fabs(s));
    if (peak <= 0 || 20 * std::log10(double(peak)) < AudiblePeakDbfs)
        return false;
    const auto held = std::size_t(note.heldSeconds * Rate);
    return !fm::AnalyseSamples(samples, std::min(held, samples.size()), fm::Measures::Levels)
                .Silent();
}

struct Candidate {
    std::vector<std::uint8_t> voice;
    double step = FirstStep;  // its ordered genes' step, share of their range
    double distance = 0;
    std::shared_ptr<const fm::SoundPrint> print;
};

}  // namespace

struct SoundSearch::State {
    mutable std::mutex mutex;
    SearchProgress progress;
    std::vector<FoundVoice> results;  // best first, distinct
    bool started = false;
    std::atomic<bool> finished{false};
};

fm::NoteSpec SearchNote(std::size_t targetSamples, const SearchSettings& settings) {
    fm::NoteSpec note;
    note.key = std::clamp(settings.key, 0, 127);
    note.velocity = std::clamp(settings.velocity, 1, 127);
    const double length =
        std::clamp(double(targetSamples) / Rate, 0.05, fm::SoundPrint::MaxSeconds);
    note.heldSeconds =
        settings.heldSeconds > 0 ? std::min(settings.heldSeconds, length) : 0.8 * length;
    note.releasedSeconds = length - note.heldSeconds;
    return note;
}

double VoiceDistance(const std::uint8_t* voice, const fm::NoteSpec& note,
                     const fm::SoundPrint& target) {
    return fm::SoundDistance(fm::MakeSoundPrint(fm::RenderNote(voice, VoiceLength(), note)),
                             target);
}

SoundSearch::SoundSearch(const std::vector<float>& target, const SearchSettings& settings)
    : settings_(settings), note_(SearchNote(target.size(), settings)),
      target_(std::make_shared<fm::SoundPrint>(fm::MakeSoundPrint(target))),
      state_(std::make_unique<State>()) {}

SoundSearch::~SoundSearch() {
    Stop();
    Wait();
}

void SoundSearch::Start() {
    {
        std::lock_guard lock(state_->mutex);
        if (state_->started)
            return;
        state_->started = true;
        state_->progress.running = true;
    }
    thread_ = std::thread([this] { Run(); });
}

void SoundSearch::Stop() {
    stop_ = true;
}

void SoundSearch::Wait() {
    if (thread_.joinable())
        thread_.join();
}

bool SoundSearch::Finished() const {
    return state_->finished;
}

void SoundSearch::SetProgressCallback(std::function<void(const SearchProgress&)> callback) {
    callback_ = std::move(callback);
}

SearchProgress SoundSearch::Progress() const {
    std::lock_guard lock(state_->mutex);
    return state_->progress;
}

std::vector<FoundVoice> SoundSearch::Results() const {
    std::lock_guard lock(state_->mutex);
    return state_->results;
}

void SoundSearch::Run() {
    const auto begin = Clock::now();
    const unsigned threads =
        settings_.threads ? settings_.threads : std::max(1u, std::thread::hardware_concurrency());
    const std::size_t keep = std::max<std::size_t>(settings_.results, Elite);
    std::mt19937_64 random(settings_.seed);

    BreedingOptions lockOptions = BreedingOptions::Off();
    lockOptions.locks = settings_.locks;
    lockOptions.lockSource = settings_.lockSource;
    lockOptions.lockName = settings_.lockName;
    const bool locking = settings_.locks.any() && settings_.lockSource.size() >= VoiceLength();
    std::vector<bool> locked(VoiceLength(), false);
    if (locking)
        for (std::size_t part = 0; part < voice_parts::Count; ++part)
            if (settings_.locks[part])
                for (std::uint16_t p : voice_parts::Positions(part))
                    locked[p] = true;

    // The genes the search moves, and the voice every candidate starts from.
    std::vector<Gene> genes;
    for (const GeneRecord* g = GeneTable(); g->byteIndex != GeneRecord::EndOfTable; ++g)
        if (g->maxValue > g->minValue && Sounding(g->byteIndex) && !locked[g->byteIndex])
            genes.push_back({g->byteIndex, std::uint8_t(g->minValue), std::uint8_t(g->maxValue),
                             Unordered(*g)});
    const std::vector<std::uint8_t> base = InitialVoiceBlock();
    auto finish = [&](std::vector<std::uint8_t>& voice) {
        if (locking)
            ApplyLocks(lockOptions, voice.data());
        FixVoiceChecksums(voice.data());
    };
    auto randomVoice = [&] {
        std::vector<std::uint8_t> voice = base;
        for (const Gene& gene : genes)
            voice[gene.position] =
                std::uint8_t(std::uniform_int_distribution<int>(gene.low, gene.high)(random));
        finish(voice);
        return voice;
    };

    // The results: best first, every two at least minDifference apart. The parents come from
    // a pool of the same kind, which starts again from fresh random voices when it has not
    // improved for a while: the results keep the best of every start.
    std::vector<Candidate> archive, pool;
    double poolBest = 1e300;
    std::size_t stalled = 0;
    auto pickParent = [&]() -> const Candidate& {
        const std::size_t n = pool.size();
        const std::size_t a = std::uniform_int_distribution<std::size_t>(0, n - 1)(random);
        const std::size_t b = std::uniform_int_distribution<std::size_t>(0, n - 1)(random);
        return pool[std::min(a, b)];
    };
    std::normal_distribution<double> normal;
    std::uniform_real_distribution<double> uniform;
    auto mutate = [&](Candidate& child) {
        child.step = std::clamp(child.step * std::exp(0.3 * normal(random)), LeastStep, MostStep);
        // A few genes each time: one, and more with falling chance.
        int count = 1;
        while (count < 8 && uniform(random) < 0.5)
            ++count;
        for (int i = 0; i < count; ++i) {
            const Gene& gene =
                genes[std::uniform_int_distribution<std::size_t>(0, genes.size() - 1)(random)];
            std::uint8_t& value = child.voice[gene.position];
            if (gene.unordered) {
                int v = std::uniform_int_distribution<int>(gene.low, gene.high - 1)(random);
                value = std::uint8_t(v >= value ? v + 1 : v);
            } else {
                const double width = child.step * (gene.high - gene.low);
                long delta = std::lround(normal(random) * width);
                if (delta == 0)
                    delta = uniform(random) < 0.5 ? -1 : 1;
                value = std::uint8_t(std::clamp<long>(value + delta, gene.low, gene.high));
            }
        }
    };
    // Crossover at the gene table's crossover points, as the population's operator crosses.
    auto cross = [&](const Candidate& a, const Candidate& b) {
        Candidate child = a;
        const Candidate* from = &a;
        for (const GeneRecord* g = GeneTable(); g->byteIndex != GeneRecord::EndOfTable; ++g) {
            if (g->crossoverPoint && uniform(random) < 0.5)
                from = from == &a ? &b : &a;
            child.voice[g->byteIndex] = from->voice[g->byteIndex];
        }
        child.step = std::sqrt(a.step * b.step);
        return child;
    };

    // Puts a scored candidate into `into` (best first, at most `capacity`) when it is among the
    // best and unlike the rest, or better than every entry it is like, which it then replaces.
    auto admit = [&](std::vector<Candidate>& into, std::size_t capacity, const Candidate& c) {
        if (into.size() >= capacity && c.distance >= into.back().distance)
            return false;
        std::vector<std::size_t> alike;
        for (std::size_t i = 0; i < into.size(); ++i) {
            // The distance is a mean of absolute differences, so it keeps the triangle
            // inequality: entries whose distances to the target differ by minDifference or
            // more cannot be alike.
            if (std::abs(into[i].distance - c.distance) >= settings_.minDifference)
                continue;
            if (fm::SoundDistance(*into[i].print, *c.print) < settings_.minDifference) {
                if (into[i].distance <= c.distance)
                    return false;
                alike.push_back(i);
            }
        }
        for (auto i = alike.rbegin(); i != alike.rend(); ++i)
            into.erase(into.begin() + std::ptrdiff_t(*i));
        const auto at =
            std::upper_bound(into.begin(), into.end(), c.distance,
                             [](double d, const Candidate& e) { return d < e.distance; });
        into.insert(at, c);
        if (into.size() > capacity)
            into.pop_back();
        return true;
    };

    std::uint64_t scored = 0;
    bool first = true;
    auto elapsed = [&] { return std::chrono::duration<double>(Clock::now() - begin).count(); };
    while (!stop_ && elapsed() < settings_.seconds &&
           (settings_.maxCandidates == 0 || scored < settings_.maxCandidates)) {
        // The generation's children, drawn on this thread so the seed alone decides them.
        const std::size_t count = std::size_t(threads) * PerThread * (first ? 4 : 1);
        std::vector<Candidate> children(count);
        std::vector<char> fresh(count, 0);
        for (std::size_t i = 0; i < count; ++i) {
            const double roll = uniform(random);
            if (first || pool.empty() || roll < RestartShare) {
                children[i].voice = randomVoice();
                fresh[i] = 1;
            } else if (roll < RestartShare + CrossoverShare && pool.size() >= 2) {
                children[i] = cross(pickParent(), pickParent());
                mutate(children[i]);
                finish(children[i].voice);
            } else {
                children[i] = pickParent();
                mutate(children[i]);
                finish(children[i].voice);
            }
            children[i].print.reset();
        }
        first = false;
        // 1: scored; 2: rendered but all but silent, so never offered (level does not count in
        // the distance, and the faintest voices are often nearest in shape).
        std::vector<char> done(count, 0);
        ParallelFor(count, threads, [&](std::size_t i) {
            if (stop_)
                return;
            Candidate& c = children[i];
            if (fresh[i] && !fm::PeakReaches(c.voice.data(), c.voice.size(), note_.key,
                                             note_.velocity, AudiblePeakDbfs)) {
                Repair(c.voice.data(), note_, settings_.locks);
                FixVoiceChecksums(c.voice.data());
            }
            const std::vector<float> samples =
                fm::RenderNote(c.voice.data(), c.voice.size(), note_);
            if (!Audible(samples, note_)) {
                done[i] = 2;
                return;
            }
            auto print = std::make_shared<fm::SoundPrint>(fm::MakeSoundPrint(samples));
            c.distance = fm::SoundDistance(*print, *target_);
            c.print = std::move(print);
            done[i] = 1;
        });
        // In the order drawn, so the archive does not depend on the threads.
        for (std::size_t i = 0; i < count; ++i)
            if (done[i] != 0) {
                ++scored;
                if (done[i] != 1)
                    continue;
                admit(pool, Elite, children[i]);
                admit(archive, keep, children[i]);
            }
        if (!pool.empty() && pool.front().distance < poolBest - 1e-9) {
            poolBest = pool.front().distance;
            stalled = 0;
        } else if (++stalled >= StallGenerations) {
            pool.clear();
            poolBest = 1e300;
            stalled = 0;
            first = true;
        }

        SearchProgress progress;
        progress.elapsedSeconds = elapsed();
        progress.candidates = scored;
        progress.candidatesPerSecond =
            progress.elapsedSeconds > 0 ? double(scored) / progress.elapsedSeconds : 0;
        if (!archive.empty()) {
            progress.bestDistance = archive.front().distance;
            progress.bestVoice = archive.front().voice;
        }
        progress.running = true;
        std::vector<FoundVoice> results;
        for (std::size_t i = 0; i < archive.size() && i < settings_.results; ++i)
            results.push_back({archive[i].voice, archive[i].distance});
        {
            std::lock_guard lock(state_->mutex);
            state_->progress = progress;
            state_->results = std::move(results);
        }
        if (callback_)
            callback_(progress);
    }
    SearchProgress last;
    {
        std::lock_guard lock(state_->mutex);
        state_->progress.running = false;
        state_->progress.finished = true;
        state_->progress.elapsedSeconds = elapsed();
        last = state_->progress;
    }
    state_->finished = true;
    if (callback_)
        callback_(last);
}

void FillPopulation(const std::vector<FoundVoice>& found, const std::string& targetName,
                    const SearchSettings& settings, OPopulation* population) {
    for (OChromosome& individual : population->individuals)
        individual.Reset();
    for (std::size_t i = 0; i < found.size() && i < OPopulation::Size; ++i) {
        const std::string rank = " " + std::to_string(i + 1);
        std::string stem = targetName.substr(0, OChromosome::MaxNameLength - rank.size());
        while (!stem.empty() && stem.back() == ' ')
            stem.pop_back();
        const std::string name = stem + rank;
        OChromosome& individual = population->individuals[i];
        individual.SetData(found[i].voice.data());
        individual.SetName(name.c_str());
    }
    population->generation = found.empty() ? 0 : 1;
    population->options.locks = settings.locks;
    population->options.lockSource = settings.lockSource;
    population->options.lockName = settings.lockName;
}

}  // namespace breeding
