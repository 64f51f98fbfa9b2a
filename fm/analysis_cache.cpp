/*
 * Answers repeated requests for a note's analysis from a hash table, and calls AnalyseNote when
 * the table has none. Callers and the worker thread both build a key with MakeKey, look it up
 * under the lock, render unlocked and hand the result to StoreLocked. The table, the order of its
 * keys, the queue and its note share that one lock, so StoreLocked needs it already held.
 */
#include "fm/analysis_cache.h"

#include <algorithm>
#include <array>

#include "fm/voice_parameters.h"

namespace fm {

namespace {

// The positions of the voice block that make no sound: device bytes, checksums, the name.
constexpr std::size_t NoSound[] = {2,   40,  68,  109, 36,  64,  105, 206, 190,
                                   191, 192, 193, 194, 195, 196, 197, 198, 199};

// For each position of a voice block, whether it makes the sound.
constexpr std::array<bool, VoiceBlockLength> SoundPositions = [] {
    std::array<bool, VoiceBlockLength> sound{};
    sound.fill(true);
    for (const std::size_t position : NoSound)
        sound[position] = false;
    return sound;
}();

// Positions past the table count as sound, so extra bytes of a longer block still tell two keys
// apart.
bool MakesSound(std::size_t position) {
    return position >= SoundPositions.size() || SoundPositions[position];
}

// FNV-1a, over whatever bytes it is given.
struct Fnv {
    std::uint64_t hash = 14695981039346656037ull;
    void Add(const void* data, std::size_t size) {
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        for (std::size_t i = 0; i < size; ++i)
            hash = (hash ^ bytes[i]) * 1099511628211ull;
    }
};

}  // namespace

AnalysisCache::AnalysisCache(std::size_t capacity)
    : capacity_(std::max<std::size_t>(capacity, 1)) {}

AnalysisCache::~AnalysisCache() {
    {
        // The flag changes under the lock, so the worker can't miss it between testing its
        // condition and falling asleep. The block ends before the join because the worker needs
        // the lock to finish.
        std::lock_guard guard(lock_);
        stopping_ = true;
        queue_.clear();
    }
    wake_.notify_all();
    if (worker_.joinable())
        worker_.join();
}

AnalysisCache& AnalysisCache::Instance() {
    static AnalysisCache cache;
    return cache;
}

AnalysisCache::Key AnalysisCache::MakeKey(const std::uint8_t* block, std::size_t length,
                                          const NoteSpec& note) {
    Key key{{}, note.key, note.velocity, note.heldSeconds, note.releasedSeconds};
    key.sound.reserve(length);
    // A block of 207 bytes or more loses all 18 listed positions: 207 bytes leave 189 in the key.
    for (std::size_t i = 0; i < length; ++i)
        if (MakesSound(i))
            key.sound.push_back(block[i]);
    return key;
}

std::size_t AnalysisCache::KeyHash::operator()(const Key& key) const {
    // Hashed field by field: the vector's own bytes are a pointer and sizes, which differ between
    // equal keys.
    Fnv fnv;
    fnv.Add(key.sound.data(), key.sound.size());
    fnv.Add(&key.key, sizeof key.key);
    fnv.Add(&key.velocity, sizeof key.velocity);
    fnv.Add(&key.heldSeconds, sizeof key.heldSeconds);
    fnv.Add(&key.releasedSeconds, sizeof key.releasedSeconds);
    return static_cast<std::size_t>(fnv.hash);
}

std::optional<NoteAnalysis> AnalysisCache::Find(const std::uint8_t* block, std::size_t length,
                                                const NoteSpec& note) const {
    const Key key = MakeKey(block, length, note);
    std::lock_guard guard(lock_);
    const auto found = entries_.find(key);
    if (found == entries_.end())
        return std::nullopt;
    // Returns a copy made under the lock, so a later eviction can't touch it.
    return found->second;
}

void AnalysisCache::Store(const std::uint8_t* block, std::size_t length, const NoteSpec& note,
                          const NoteAnalysis& analysis) {
    Key key = MakeKey(block, length, note);
    std::lock_guard guard(lock_);
    StoreLocked(std::move(key), analysis);
}

void AnalysisCache::StoreLocked(Key key, const NoteAnalysis& analysis) {
    const auto found = entries_.find(key);
    if (found != entries_.end()) {
        // A known key keeps its place in order_, which therefore holds each key once. With
        // capacity 2, storing A, B, A, C drops A.
        found->second = analysis;
        return;
    }
    while (entries_.size() >= capacity_ && !order_.empty()) {
        entries_.erase(order_.front());
        order_.pop_front();
    }
    // Copied here before the next line moves the key away.
    order_.push_back(key);
    entries_.emplace(std::move(key), analysis);
}

NoteAnalysis AnalysisCache::Get(const std::uint8_t* block, std::size_t length,
                                const NoteSpec& note) {
    Key key = MakeKey(block, length, note);
    {
        std::lock_guard guard(lock_);
        const auto found = entries_.find(key);
        if (found != entries_.end())
            return found->second;
    }
    // Rendered outside the lock: two threads asking at once may both render; both store the same.
    const NoteAnalysis analysis = AnalyseNote(block, length, note);
    std::lock_guard guard(lock_);
    StoreLocked(std::move(key), analysis);
    return analysis;
}

void AnalysisCache::Prefetch(std::vector<std::vector<std::uint8_t>> blocks, const NoteSpec& note) {
    {
        std::lock_guard guard(lock_);
        if (stopping_)
            return;
        // Blocks and note change together under the lock, since one note serves the whole queue.
        // An empty list just cancels what was waiting.
        queue_.assign(std::make_move_iterator(blocks.begin()),
                      std::make_move_iterator(blocks.end()));
        queueNote_ = note;
        if (!worker_.joinable())
            worker_ = std::thread([this] { Work(); });
    }
    wake_.notify_one();
}

std::size_t AnalysisCache::Size() const {
    std::lock_guard guard(lock_);
    return entries_.size();
}

void AnalysisCache::Work() {
    std::unique_lock guard(lock_);
    for (;;) {
        wake_.wait(guard, [this] { return stopping_ || !queue_.empty(); });
        if (stopping_)
            return;
        std::vector<std::uint8_t> block = std::move(queue_.front());
        queue_.pop_front();
        // Block and note are taken out before unlocking, because a Prefetch during the render may
        // replace both.
        const NoteSpec note = queueNote_;
        Key key = MakeKey(block.data(), block.size(), note);
        // Skips voices already kept, including a queued duplicate that differs just in name. The
        // lock stays held for the next turn.
        if (entries_.count(key))
            continue;
        guard.unlock();
        const NoteAnalysis analysis = AnalyseNote(block.data(), block.size(), note);
        guard.lock();
        StoreLocked(std::move(key), analysis);
    }
}

}  // namespace fm
