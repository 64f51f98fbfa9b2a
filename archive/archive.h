#pragma once
// The voice archive: every voice the user has heard, received, imported or edited, kept in an
// SQLite database file so that nothing heard is ever lost.
//
// A voice is one row, whatever its checksums say: the row's key is the 208-byte block with its
// checksums made anew (FixVoiceChecksums), so the same voice heard twice is one row, heard
// `timesHeard` times between `firstHeardMs` and `lastHeardMs`. Two rows whose blocks differ only
// in the name are one sound (`soundId`); AlsoKnownAs lists the other names.
//
//   column            what
//   row               the row's number, never reused while the file lives
//   block             the voice block, 208 bytes, checksums made anew; UNIQUE
//   voice_id          VoiceId(block), sound_id SoundId(block) (genetics/lineage.h)
//   name              the name field, trailing spaces dropped
//   first_heard       milliseconds since 1970-01-01 UTC; last_heard likewise; times_heard
//   population_file   the population file and its generation when the voice was first heard
//   origin ...        how it was made: VoiceOrigin, its generation, the parents' ids and names
//   mark, tags        the user's: none/favourite/hidden, free tags
//   features          the sound's features for similarity (SoundFeatures), NULL until computed
//
// Threads: Record only copies into a queue under a short lock and returns (no I/O, no
// allocation once the queue's slots have grown). A writer thread of the archive's own commits
// the queue in one transaction every `commitInterval` (250 ms), so a killed program loses at
// most the voices of its last half second; the file is in WAL mode with synchronous=NORMAL.
// After committing, the writer renders each new voice once and stores its features. Reads
// (Find, Get, AlsoKnownAs, SortBySimilarity) and the user's edits use a connection of their
// own, so they go on while the writer writes. Every member may be called from any thread; the
// reads and edits take turns on one lock.
//
// Failures: an archive that cannot be opened (no such folder, a file that is not a database, a
// read-only file or folder) is !Ok() with Error() saying why, and Record does nothing; a
// read-only file can still be read. When writing starts failing later (a full disk), the error
// callback is called once, from the writer thread, Error() says why, and recording stops; what
// is in the file stays readable. No failure of the file throws.
//
// Interface history: first version; then Voice::operator== and Query::offset added.

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "genetics/lineage.h"

namespace archive {

constexpr std::size_t BlockLength = 208;  // a voice block, genetics/voice.h
using Block = std::array<std::uint8_t, BlockLength>;

// The archive's file as the user's data folder holds it: $XDG_DATA_HOME/mutara/archive.sqlite,
// or $HOME/.local/share/mutara/archive.sqlite when XDG_DATA_HOME is unset or empty (or not an
// absolute path). Creates the folder when it is missing; the path is returned even when that
// fails (opening it then says why). Empty only when neither variable is set.
std::string DefaultArchivePath();

enum class Mark : std::uint8_t { None = 0, Favourite = 1, Hidden = 2 };

// One voice as it was heard, handed to Record.
struct Heard {
    Block block{};                 // the voice block; its checksums need not be right
    Lineage lineage;               // how it was made
    std::string populationFile;    // the population file it was in ("" for none or unsaved)
    std::uint16_t generation = 0;  // that population's generation when it was heard
    std::int64_t heardAtMs = 0;    // when, ms since 1970-01-01 UTC; 0: now
};

// One row of the archive.
struct Voice {
    std::int64_t row = 0;
    Block block{};              // checksums right
    std::string name;           // the name field without its trailing spaces
    std::uint64_t voiceId = 0;  // VoiceId(block)
    std::uint64_t soundId = 0;  // SoundId(block)
    std::int64_t firstHeardMs = 0;
    std::int64_t lastHeardMs = 0;
    std::int64_t timesHeard = 0;
    std::string populationFile;  // where it was first heard
    std::uint16_t generation = 0;
    Lineage lineage;  // the first known origin: a later Unknown never replaces it
    Mark mark = Mark::None;
    std::vector<std::string> tags;  // sorted, each once
    bool hasFeatures = false;       // its similarity features are computed and stored

    bool operator==(const Voice&) const = default;
};

// What Find returns: newest (last heard) first. A search over 100 000 voices takes some 10-25 ms;
// making all of them into Voices some 120 ms, so a long list is best read a page at a time.
struct Query {
    std::string text;  // part of the name or of a tag, any case; empty: every voice
    bool favouritesOnly = false;
    bool includeHidden = false;  // hidden voices only when asked for
    std::size_t limit = 0;       // at most this many; 0: no limit
    std::size_t offset = 0;      // leave out this many first: with limit, one page of the list
};

// A sound's features for "sounds like": the level-normalised log energies of a standard note
// (key 60, velocity 100, 0.5 s held, 0.25 s released, rendered by the engine) in
// FeatureBands mel bands over FeatureSlices time slices, in 0.5 dB steps below the loudest
// cell, as FeatureBands * FeatureSlices bytes (slice by slice). Stored once per row.
constexpr std::size_t FeatureBands = 24;
constexpr std::size_t FeatureSlices = 6;
using Features = std::array<std::uint8_t, FeatureBands * FeatureSlices>;

Features SoundFeatures(const std::uint8_t* block, std::size_t length);
// Mean difference of two sounds' features in dB: 0 for the same sound, larger the more they
// differ.
double FeatureDistance(const Features& a, const Features& b);

struct Options {
    std::chrono::milliseconds commitInterval{250};  // how often the writer commits the queue
    bool computeFeatures = true;  // the writer renders each new voice for its features
};

class Archive {
public:
    // Opens (or creates) the file at `path`: the schema, WAL mode, a writer thread. On failure
    // the archive is !Ok() and does nothing but say why.
    explicit Archive(std::string path, Options options = {});
    // Commits what is queued, then stops the writer.
    ~Archive();
    Archive(const Archive&) = delete;
    Archive& operator=(const Archive&) = delete;

    const std::string& Path() const;
    // Whether the archive opened and writing has not failed since.
    bool Ok() const;
    // The first failure's text, for the user to read once ("" while Ok()).
    std::string Error() const;
    // Called once, from the writer thread, when writing fails after a good start (after this
    // Ok() is false). Set it right after constructing.
    void OnError(std::function<void(const std::string& error)> callback);

    // Recording on or off ([Archive] Record=0); off, Record does nothing. On by default.
    void SetRecording(bool on);
    bool Recording() const;

    // Queues a voice for the writer. Returns false when nothing was queued: the archive is not
    // Ok(), recording is off, or the block is not BlockLength bytes.
    bool Record(const Heard& heard);
    bool Record(const std::uint8_t* block, std::size_t length, const Lineage& lineage,
                std::string_view populationFile, std::uint16_t generation,
                std::int64_t heardAtMs = 0);
    // Waits until everything queued so far is committed (not for the features).
    void Flush();
    // Waits until every row has its features too (for tests and benchmarks).
    void WaitForFeatures();

    // Reads. An archive that did not open finds nothing.
    std::vector<Voice> Find(const Query& query) const;
    std::optional<Voice> Get(std::int64_t row) const;
    // The row whose block has this VoiceId (a parent, genetics/lineage.h).
    std::optional<Voice> GetByVoiceId(std::uint64_t voiceId) const;
    std::int64_t Count() const;
    // The other names of the row's sound: the names of the rows that differ from it only in
    // the name, oldest first, each once ("also known as ...").
    std::vector<std::string> AlsoKnownAs(std::int64_t row) const;

    // Orders `voices` by how much they sound like `block` (the nearest first); the voices
    // whose features are not computed yet go last, in their order.
    void SortBySimilarity(const std::uint8_t* block, std::size_t length,
                          std::vector<Voice>& voices) const;
    void SortBySimilarity(const Features& like, std::vector<Voice>& voices) const;

    // The user's edits; false when the row does not exist or writing fails.
    bool SetMark(std::int64_t row, Mark mark);
    // Trims each tag, drops empty ones and repeats; a line break becomes a space.
    bool SetTags(std::int64_t row, const std::vector<std::string>& tags);
    // Empties the archive: what is queued, and every row.
    bool Clear();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace archive
