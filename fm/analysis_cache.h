#pragma once
// The note analyses of the process (fm/voice_analysis.h), kept so that a voice is rendered and
// measured once per note: the audition's loudness and the silence check of a window ask for the
// same note of the same voice again and again.
//
// An entry's key is what makes the sound: the voice block without the bytes that never change
// it, and the note (key, velocity, held and released seconds).
//
//   left out      positions            why
//   device byte   2, 40, 68, 109       which instrument a message is for
//   checksums     36, 64, 105, 206     follow from the other bytes
//   name          190-199              a label
//
// Threads: every call may come from any thread; they are serialised by a lock, held only while
// the table is read or written, never while a note renders. Prefetch hands its voices to a
// worker thread of the cache's own (started on first use), which analyses those not yet kept, one
// after another; a later Prefetch replaces what an earlier one still had waiting. The table keeps
// at most `capacity` entries; storing one more drops the oldest.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <vector>

#include "fm/voice_analysis.h"

namespace fm {

class AnalysisCache {
public:
    static constexpr std::size_t DefaultCapacity = 4096;  // entries

    explicit AnalysisCache(std::size_t capacity = DefaultCapacity);
    ~AnalysisCache();  // stops the worker after the note it is on
    AnalysisCache(const AnalysisCache&) = delete;
    AnalysisCache& operator=(const AnalysisCache&) = delete;

    static AnalysisCache& Instance();  // the process's own

    // The analysis kept for that note of that voice, if any.
    std::optional<NoteAnalysis> Find(const std::uint8_t* block, std::size_t length,
                                     const NoteSpec& note) const;
    void Store(const std::uint8_t* block, std::size_t length, const NoteSpec& note,
               const NoteAnalysis& analysis);
    // The analysis kept, or else AnalyseNote's, which is then kept.
    NoteAnalysis Get(const std::uint8_t* block, std::size_t length, const NoteSpec& note);
    NoteAnalysis Get(const std::vector<std::uint8_t>& block, const NoteSpec& note) {
        return Get(block.data(), block.size(), note);
    }

    // Has the worker analyse that note of each block not yet kept; returns at once.
    void Prefetch(std::vector<std::vector<std::uint8_t>> blocks, const NoteSpec& note);

    std::size_t Size() const;  // entries kept

private:
    struct Key {
        std::vector<std::uint8_t> sound;  // the block without the bytes left out
        int key;
        int velocity;
        double heldSeconds;
        double releasedSeconds;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key& key) const;
    };

    static Key MakeKey(const std::uint8_t* block, std::size_t length, const NoteSpec& note);
    void StoreLocked(Key key, const NoteAnalysis& analysis);
    void Work();  // the worker thread

    const std::size_t capacity_;
    mutable std::mutex lock_;  // guards everything below
    std::unordered_map<Key, NoteAnalysis, KeyHash> entries_;
    std::deque<Key> order_;  // the keys of entries_, oldest first

    std::condition_variable wake_;                 // a Prefetch, or the end
    std::deque<std::vector<std::uint8_t>> queue_;  // blocks the worker still has to analyse
    NoteSpec queueNote_;                           // the note at which it analyses them
    std::thread worker_;                           // started by the first Prefetch
    bool stopping_ = false;                        // the destructor runs
};

}  // namespace fm
