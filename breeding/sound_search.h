#pragma once
// A search for voices that sound like a recording: an evolution strategy over the voice's genes,
// every candidate rendered with the engine at the target's note and velocity and scored by
// fm::SoundDistance against the target. A candidate that is all but silent there (what the
// program calls "Silent voice": fm::NoteAnalysis::Silent) is tried but never scored or kept:
// level does not count in the distance, and the faintest voices are often nearest in shape.
//
//   step      what
//   seed      random audible voices (each sounding gene uniform over the gene table's range,
//             the rest as in the initial voice; made to sound by Repair when they do not)
//   generate  children of a pool of the best (a tournament of two): crossover of two parents
//             at the gene table's crossover points, or one parent's copy, then mutation of a
//             few genes: an ordered gene moves by a step drawn around its value (its width
//             self-adapting, inherited from the parent), an unordered gene (the algorithm,
//             the waveforms, the LFO wave and every on/off switch) takes another value drawn
//             over its range; a tenth of the children are fresh random voices
//   keep      the pool and the results: the best voices so far that differ from each other
//             (a voice whose sound is within minDifference of a better one is dropped)
//   restart   a pool that has not improved for 40 generations starts again from random
//             voices; the results keep the best of every start
//
// The locked parts of the settings' lock source stay in every voice (ApplyLocks). The search
// runs on threads of its own, never on the caller's; Progress() and Results() may be called
// from any thread at any time (a window's timer polls them), and Stop() ends the search at
// once, keeping the best so far. Which voices come out depends on the seed, the number of
// threads and how many candidates were scored in the time, not on which thread scored which.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fm/sound_distance.h"
#include "fm/voice_analysis.h"
#include "genetics/breeding_options.h"
#include "genetics/population.h"

namespace breeding {

struct SearchSettings {
    int key = 60;        // the note every candidate plays, MIDI 0-127
    int velocity = 100;  // 1-127
    // How long the note is held; the rest of the target's length it is released. 0: the whole
    // target less a fifth (at most fm::SoundPrint::MaxSeconds in all).
    double heldSeconds = 0;
    double seconds = 60;  // how long the search runs at most
    // How many candidates it tries at most (whole generations, so a few more); 0: no bound.
    // With a bound and enough time, the voices found depend on the seed and the number of
    // threads alone (a generation is four candidates a thread).
    std::uint64_t maxCandidates = 0;
    unsigned threads = 0;  // 0: every core
    std::uint32_t seed = 1;
    // Parts kept from `lockSource` (a voice block; its individual's name `lockName`).
    VoiceLocks locks;
    std::vector<std::uint8_t> lockSource;
    std::string lockName;
    std::size_t results = OPopulation::Size;  // the N best distinct voices kept
    // Two results differ when the distance between their sounds is at least this (dB).
    double minDifference = 1.0;
};

struct FoundVoice {
    std::vector<std::uint8_t> voice;  // a voice block (VoiceLength() bytes)
    double distance = 0;              // to the target, dB
};

// What the search has done so far: a copy, safe to keep and read on any thread.
struct SearchProgress {
    double elapsedSeconds = 0;
    std::uint64_t candidates = 0;         // rendered, and scored unless all but silent
    double candidatesPerSecond = 0;       // over the whole run so far
    double bestDistance = -1;             // -1: nothing scored yet
    std::vector<std::uint8_t> bestVoice;  // empty: nothing scored yet
    bool running = false;                 // false before Start and once finished or stopped
    bool finished = false;                // the search has ended (time out or Stop)
};

class SoundSearch {
public:
    // `target`: mono, 48 kHz. The target's print is made here, on the caller's thread.
    SoundSearch(const std::vector<float>& target, const SearchSettings& settings);
    ~SoundSearch();  // stops the search and waits for its threads
    SoundSearch(const SoundSearch&) = delete;
    SoundSearch& operator=(const SoundSearch&) = delete;

    // Starts the search on its own threads and returns at once. Once only.
    void Start();
    // Asks the search to end; returns at once. The best so far stay available.
    void Stop();
    // Waits until the search has ended (its time is up or Stop was called).
    void Wait();
    bool Finished() const;

    // Called on the search's own thread after each generation (a few times a second at least)
    // with the progress so far; set before Start. It must be quick and must not call Wait.
    void SetProgressCallback(std::function<void(const SearchProgress&)> callback);

    SearchProgress Progress() const;
    // The best voices that differ from each other (their sounds at least minDifference
    // apart), best first, at most settings.results of them; fewer when the search has not
    // found that many.
    std::vector<FoundVoice> Results() const;

    const SearchSettings& Settings() const { return settings_; }
    const fm::NoteSpec& Note() const { return note_; }

private:
    struct State;
    void Run();

    SearchSettings settings_;
    fm::NoteSpec note_;
    std::shared_ptr<const fm::SoundPrint> target_;
    std::unique_ptr<State> state_;
    std::function<void(const SearchProgress&)> callback_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// The distance of one voice's note to the target print (renders it and scores it).
double VoiceDistance(const std::uint8_t* voice, const fm::NoteSpec& note,
                     const fm::SoundPrint& target);

// The note a candidate plays for a target of `targetSamples` samples (48 kHz) with `settings`:
// its key, velocity and held/released seconds.
fm::NoteSpec SearchNote(std::size_t targetSamples, const SearchSettings& settings);

// Fills `population` with the found voices, best first, each alive and named "NAME RANK"
// (`targetName` shortened so that the name fits); the places beyond them dead and empty. The
// population's breeding options take the settings' locks.
void FillPopulation(const std::vector<FoundVoice>& found, const std::string& targetName,
                    const SearchSettings& settings, OPopulation* population);

}  // namespace breeding
