/*
 * Keeps every distinct voice that was heard in one SQLite table, one row per block, and answers
 * searches, marks, tags and likeness from it. Record only copies a voice into a queue in memory; a
 * writer thread commits the queue as one transaction at each interval, flush or stop, and between
 * commits computes missing sound features one row at a time. Reads and the user's edits use a
 * second connection, so a voice can be found only once its batch is committed. The first write
 * failure ends recording for the life of the object, while reading goes on. Where several locks
 * are needed, writeLock is taken first.
 */
#include "archive/archive.h"

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

#include "genetics/voice.h"
#include "genetics/voice_name.h"

namespace archive {
namespace {

// Stored in the file as user_version. Open refuses a file with a higher number; a new file has 0
// and is set to this one.
constexpr int SchemaVersion = 1;

// Runs at each opening, so every statement must do nothing when its object exists. UNIQUE on block
// is what the conflict clause of Upsert relies on. AUTOINCREMENT keeps row numbers from being used
// again after Clear, so a row number held elsewhere never comes to mean another voice. The last
// index holds just the rows that still wait for features, which keeps the writer's search for the
// next one short.
constexpr const char* Schema = R"sql(
CREATE TABLE IF NOT EXISTS voices(
    row INTEGER PRIMARY KEY AUTOINCREMENT,
    block BLOB NOT NULL UNIQUE,
    voice_id INTEGER NOT NULL,
    sound_id INTEGER NOT NULL,
    name TEXT NOT NULL,
    first_heard INTEGER NOT NULL,
    last_heard INTEGER NOT NULL,
    times_heard INTEGER NOT NULL DEFAULT 1,
    population_file TEXT NOT NULL DEFAULT '',
    generation INTEGER NOT NULL DEFAULT 0,
    origin INTEGER NOT NULL DEFAULT 0,
    made_generation INTEGER NOT NULL DEFAULT 0,
    parent_a INTEGER NOT NULL DEFAULT 0,
    parent_a_name TEXT NOT NULL DEFAULT '',
    parent_b INTEGER NOT NULL DEFAULT 0,
    parent_b_name TEXT NOT NULL DEFAULT '',
    mark INTEGER NOT NULL DEFAULT 0,
    tags TEXT NOT NULL DEFAULT '',
    features BLOB);
CREATE INDEX IF NOT EXISTS voices_by_sound ON voices(sound_id);
CREATE INDEX IF NOT EXISTS voices_by_voice ON voices(voice_id);
-- The list's order with what a search looks at, so that a search reads the index alone and
-- the table only for the rows it finds.
CREATE INDEX IF NOT EXISTS voices_listing ON voices(last_heard, row, mark, name, tags);
CREATE INDEX IF NOT EXISTS voices_without_features ON voices(row) WHERE features IS NULL;
)sql";

// A later hearing adds to the count and widens the time span; where the voice came from is
// kept from the first hearing that knew it.
constexpr const char* Upsert = R"sql(
INSERT INTO voices(block, voice_id, sound_id, name, first_heard, last_heard, population_file,
                   generation, origin, made_generation, parent_a, parent_a_name, parent_b,
                   parent_b_name)
VALUES(?1, ?2, ?3, ?4, ?5, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13)
ON CONFLICT(block) DO UPDATE SET
    first_heard = min(first_heard, excluded.first_heard),
    last_heard = max(last_heard, excluded.last_heard),
    times_heard = times_heard + 1,
    population_file = CASE WHEN population_file = '' THEN excluded.population_file
                           ELSE population_file END,
    generation = CASE WHEN population_file = '' THEN excluded.generation ELSE generation END,
    made_generation = CASE WHEN origin = 0 THEN excluded.made_generation ELSE made_generation END,
    parent_a = CASE WHEN origin = 0 THEN excluded.parent_a ELSE parent_a END,
    parent_a_name = CASE WHEN origin = 0 THEN excluded.parent_a_name ELSE parent_a_name END,
    parent_b = CASE WHEN origin = 0 THEN excluded.parent_b ELSE parent_b END,
    parent_b_name = CASE WHEN origin = 0 THEN excluded.parent_b_name ELSE parent_b_name END,
    origin = CASE WHEN origin = 0 THEN excluded.origin ELSE origin END
)sql";

// ReadVoice takes these by position, 0 to 18, so a change here must be made there too. The
// features themselves are not fetched, only whether there are any.
constexpr const char* VoiceColumns =
    "row, block, voice_id, sound_id, name, first_heard, last_heard, times_heard, "
    "population_file, generation, origin, made_generation, parent_a, parent_a_name, parent_b, "
    "parent_b_name, mark, tags, features IS NOT NULL";

// One prepared statement, finalised with its owner.
class Statement {
public:
    // Holds no statement, which SortBySimilarity uses when there is no connection; finalising null
    // does nothing.
    Statement() = default;
    // A failed prepare leaves stmt_ null, so callers test the object before they trust a result.
    Statement(sqlite3* db, const char* sql) { sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr); }
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(Statement&& other) noexcept : stmt_(std::exchange(other.stmt_, nullptr)) {}
    // The swap hands the old statement to the other object, whose destructor finalises it.
    Statement& operator=(Statement&& other) noexcept {
        std::swap(stmt_, other.stmt_);
        return *this;
    }
    explicit operator bool() const { return stmt_ != nullptr; }
    sqlite3_stmt* get() const { return stmt_; }

    // SQLite refuses new bindings on a statement that has been stepped and not reset. Clearing
    // sets every parameter to NULL, so nothing is carried over from the voice before.
    void Reset() const {
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
    }
    // Parameters count from 1, while the columns read below count from 0.
    void Bind(int i, std::int64_t v) const { sqlite3_bind_int64(stmt_, i, v); }
    void Bind(int i, std::string_view v) const {
        // SQLITE_TRANSIENT makes SQLite copy the bytes, so a temporary such as the result of
        // NameOf may end with the call.
        sqlite3_bind_text(stmt_, i, v.data(), int(v.size()), SQLITE_TRANSIENT);
    }
    void Bind(int i, const std::uint8_t* data, std::size_t n) const {
        sqlite3_bind_blob(stmt_, i, data, int(n), SQLITE_TRANSIENT);
    }
    int Step() const { return sqlite3_step(stmt_); }

    // A NULL column reads as 0.
    std::int64_t Int(int i) const { return sqlite3_column_int64(stmt_, i); }
    std::string Text(int i) const {
        const auto* text = sqlite3_column_text(stmt_, i);
        return text ? std::string(reinterpret_cast<const char*>(text),
                                  std::size_t(sqlite3_column_bytes(stmt_, i)))
                    : std::string();
    }
    // The column's blob when it is exactly `n` bytes, else nullptr.
    const std::uint8_t* Blob(int i, std::size_t n) const {
        // The pointer lasts only until the next step, reset or finalise, so callers copy the bytes
        // at once.
        const void* data = sqlite3_column_blob(stmt_, i);
        return data && std::size_t(sqlite3_column_bytes(stmt_, i)) == n
                   ? static_cast<const std::uint8_t*>(data)
                   : nullptr;
    }

private:
    sqlite3_stmt* stmt_ = nullptr;
};

// Takes the name from its fixed place in the block. Bytes that are not printable become '?' before
// the trailing spaces are cut, so one at the end stays visible as '?'.
std::string NameOf(const Block& block) {
    std::string name(reinterpret_cast<const char*>(block.data()) + VoiceNameStart, VoiceNameLength);
    for (char& c : name)
        if (!IsPrintableNameByte(static_cast<unsigned char>(c)))
            c = '?';
    // For a name of spaces alone the search gives npos, and npos + 1 wraps to 0, so the whole
    // string is erased.
    name.erase(name.find_last_not_of(' ') + 1);
    return name;
}

// The reverse of JoinTags. Empty pieces are passed over: "a\n\nb" gives "a" and "b", and an empty
// string gives no tags.
std::vector<std::string> SplitTags(const std::string& joined) {
    std::vector<std::string> tags;
    std::size_t start = 0;
    while (start < joined.size()) {
        std::size_t end = joined.find('\n', start);
        if (end == std::string::npos)
            end = joined.size();
        if (end > start)
            tags.push_back(joined.substr(start, end - start));
        // After the last tag this is one past the end of the string, which ends the loop.
        start = end + 1;
    }
    return tags;
}

// Brings tags into the one form that is stored: {" pad\n", "bass", "  ", "pad"} becomes {"bass",
// "pad"}.
std::vector<std::string> CleanTags(const std::vector<std::string>& tags) {
    std::vector<std::string> clean;
    for (std::string tag : tags) {
        // A newline separates tags in the column, so one inside a tag would split it when read
        // back. This comes before the trimming, so that a line break at either end is trimmed as a
        // space.
        std::replace(tag.begin(), tag.end(), '\n', ' ');
        std::replace(tag.begin(), tag.end(), '\r', ' ');
        const auto first = tag.find_first_not_of(" \t");
        if (first == std::string::npos)
            continue;
        tag = tag.substr(first, tag.find_last_not_of(" \t") - first + 1);
        clean.push_back(std::move(tag));
    }
    std::sort(clean.begin(), clean.end());
    // std::unique drops only neighbours that are equal, hence the sort before it.
    clean.erase(std::unique(clean.begin(), clean.end()), clean.end());
    return clean;
}

// The result can be split again only if no tag is empty or holds a newline, which CleanTags
// ensures.
std::string JoinTags(const std::vector<std::string>& tags) {
    std::string joined;
    for (const std::string& tag : tags) {
        if (!joined.empty())
            joined += '\n';
        joined += tag;
    }
    return joined;
}

// The text as a LIKE pattern that matches it anywhere, its own % _ and \ taken literally.
std::string ContainsPattern(std::string_view text) {
    std::string pattern = "%";
    for (char c : text) {
        // "50%_" becomes "%50\%\_%". The backslash has this meaning only where the query says
        // ESCAPE '\', as Find does.
        if (c == '%' || c == '_' || c == '\\')
            pattern += '\\';
        pattern += c;
    }
    return pattern + "%";
}

// Reads the current row of a query that selected VoiceColumns. Values outside the known ranges are
// replaced by a neutral one, not refused, and a block of the wrong length is not copied.
Voice ReadVoice(const Statement& s) {
    Voice v;
    v.row = s.Int(0);
    if (const auto* block = s.Blob(1, BlockLength))
        std::memcpy(v.block.data(), block, BlockLength);
    // SQLite integers are signed, so ids are stored with their bits unchanged and cast back here:
    // an id with all bits set is stored as -1.
    v.voiceId = std::uint64_t(s.Int(2));
    v.soundId = std::uint64_t(s.Int(3));
    v.name = s.Text(4);
    v.firstHeardMs = s.Int(5);
    v.lastHeardMs = s.Int(6);
    v.timesHeard = s.Int(7);
    v.populationFile = s.Text(8);
    v.generation = std::uint16_t(s.Int(9));
    const std::int64_t origin = s.Int(10);
    // The range is checked before the cast, so that a number beyond the last known origin never
    // becomes an enum value.
    v.lineage.origin = origin >= 0 && origin <= std::int64_t(LastVoiceOrigin)
                           ? VoiceOrigin(origin)
                           : VoiceOrigin::Unknown;
    v.lineage.generation = std::uint16_t(s.Int(11));
    v.lineage.a = {std::uint64_t(s.Int(12)), s.Text(13)};
    v.lineage.b = {std::uint64_t(s.Int(14)), s.Text(15)};
    const std::int64_t mark = s.Int(16);
    v.mark = mark == 1 ? Mark::Favourite : mark == 2 ? Mark::Hidden : Mark::None;
    v.tags = SplitTags(s.Text(17));
    v.hasFeatures = s.Int(18) != 0;
    return v;
}

// Wall clock time, since it is stored and compared between runs; the pace of the commits uses the
// steady clock instead.
std::int64_t NowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// Whether two blocks are one sound: equal but for the name and the checksums.
bool SameSound(const Block& a, const Block& b) {
    for (std::size_t i = 0; i < BlockLength; ++i) {
        const bool skipped = i == 36 || i == 64 || i == 105 || i == 206 ||
                             (i >= VoiceNameStart && i < VoiceNameStart + VoiceNameLength);
        if (!skipped && a[i] != b[i])
            return false;
    }
    return true;
}

}  // namespace

// The state shared by the callers' threads and the writer thread. writeLock comes before
// queueLock, readLock or errorLock, and none of those three is held while another lock of this
// struct is taken.
struct Archive::Impl {
    std::string path;
    Options options;
    sqlite3* writer = nullptr;  // the writer thread's connection
    sqlite3* reader = nullptr;  // the reads' and the user's edits' connection, under readLock

    // True only from a successful opening until the first failure; nothing sets it again after
    // that. Atomic, so that Record can test it without a lock.
    std::atomic<bool> ok{false};
    std::atomic<bool> recording{true};
    mutable std::mutex errorLock;
    std::string error;                                // the first failure
    std::function<void(const std::string&)> onError;  // called once, on the writer thread
    bool failureToReport = false;                     // Fail happened, onError not yet called

    // The queue: Record fills `pending` under queueLock; the writer swaps it with `working`.
    // Slots are reused, so that their strings keep their capacity; a deque grows without moving
    // what it holds, so that a long queue never makes one Record slow.
    struct Slots {
        // Only the first `count` items are voices; those behind them are left from earlier batches
        // and wait to be filled again.
        std::deque<Heard> items;
        std::size_t count = 0;
    };
    std::mutex queueLock;
    std::condition_variable wake;       // the writer: flush, stop
    std::condition_variable committed;  // Flush and WaitForFeatures: the writer made progress
    Slots pending;
    // written never passes queued, and the two are equal when nothing waits. Both are running
    // totals, so Flush can wait for a fixed target while others go on recording.
    std::uint64_t queued = 0;   // voices queued since opening
    std::uint64_t written = 0;  // of those, handed to the database (or lost to a failure)
    bool flushWanted = false;
    bool stop = false;
    bool featuresIdle = false;  // no row waits for its features (known once the writer looked)
    // Set as the thread ends, so that nobody waits for progress that can no longer come.
    bool writerDone = false;

    // Without it Clear could run after a batch has left `pending` but before its commit, and the
    // voices would appear again after the deletion.
    std::mutex writeLock;  // held by the writer for a commit and by Clear
    Slots working;
    std::thread thread;

    // Not recursive: a method that holds it must not call another that takes it, such as Get.
    mutable std::mutex readLock;

    bool readOnly = false;  // the file opened, but read-only

    bool Open();
    void OpenToRead();
    void Fail(const std::string& what, sqlite3* db);
    void ReportFailure();
    void Run();
    void CommitQueue();
    bool ComputeOneFeature();
    std::optional<Voice> ReadOne(const char* where, std::int64_t key) const;
};

// Runs in the constructor, before the writer thread exists. On failure it leaves the text in
// `error` and whatever connections it got for OpenToRead or the destructor to close.
bool Archive::Impl::Open() {
    // SQLite hands out a connection even when opening fails, so that its message can be read; null
    // means that there was no memory for one.
    const auto fail = [&](sqlite3* db) {
        std::lock_guard lock(errorLock);
        error = "The voice archive " + path +
                " cannot be opened: " + (db ? sqlite3_errmsg(db) : "out of memory") + ".";
        return false;
    };
    if (path.empty()) {
        std::lock_guard lock(errorLock);
        error = "The voice archive has no file: neither XDG_DATA_HOME nor HOME is set.";
        return false;
    }
    // Two connections, so that a search need not wait while the writer commits.
    for (sqlite3** db : {&writer, &reader}) {
        if (sqlite3_open_v2(path.c_str(), db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                            nullptr) != SQLITE_OK)
            return fail(*db);
        // Both connections write, the reader for marks and tags. The one that finds the file
        // locked retries for up to 5000 ms before it fails.
        sqlite3_busy_timeout(*db, 5000);
        sqlite3_extended_result_codes(*db, 1);
        // SQLite quietly falls back to read-only when a file may not be written, so a successful
        // open does not prove that writing is possible.
        if (sqlite3_db_readonly(*db, "main") == 1) {
            std::lock_guard lock(errorLock);
            error = "The voice archive " + path + " cannot be opened: the file is read-only.";
            readOnly = true;
            return false;
        }
    }
    // The schema in a write transaction: a file that is no database, or one that may not be
    // written, fails here, not at the first voice.
    char* message = nullptr;
    // WAL lets reads go on during a commit. With it, synchronous=NORMAL may lose the latest
    // commits in a power cut but keeps the database whole. Neither setting can be changed inside a
    // transaction, so BEGIN comes last; IMMEDIATE takes the write lock at once.
    if (sqlite3_exec(writer, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr) != SQLITE_OK ||
        sqlite3_exec(writer, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr) != SQLITE_OK ||
        sqlite3_exec(writer, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
        return fail(writer);
    {
        // Checked inside the transaction, so that no other process can change the number between
        // the check and the schema. If it cannot be read, -1 passes the test and the schema
        // statements below meet the trouble.
        Statement version(writer, "PRAGMA user_version");
        const std::int64_t found = version && version.Step() == SQLITE_ROW ? version.Int(0) : -1;
        if (found > SchemaVersion) {
            sqlite3_exec(writer, "ROLLBACK", nullptr, nullptr, nullptr);
            std::lock_guard lock(errorLock);
            error = "The voice archive " + path +
                    " was made by a newer version of Mutara and cannot be opened.";
            return false;
        }
    }
    const std::string setVersion = "PRAGMA user_version=" + std::to_string(SchemaVersion);
    if (sqlite3_exec(writer, Schema, nullptr, nullptr, &message) != SQLITE_OK ||
        sqlite3_exec(writer, setVersion.c_str(), nullptr, nullptr, &message) != SQLITE_OK ||
        sqlite3_exec(writer, "COMMIT", nullptr, nullptr, &message) != SQLITE_OK) {
        sqlite3_free(message);
        // The message is read before the ROLLBACK, which would replace it on the connection.
        const bool result = fail(writer);
        sqlite3_exec(writer, "ROLLBACK", nullptr, nullptr, nullptr);
        return result;
    }
    // synchronous is set for each connection, while the WAL mode is kept in the file and holds for
    // this one already.
    sqlite3_exec(reader, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
    return true;
}

// A read-only archive is still read: the reads' connection opens it as a file that nobody
// changes (no WAL index to write beside it).
void Archive::Impl::OpenToRead() {
    // May still be null, since the check in Open can stop at the writer; closing null does
    // nothing. `ok` stays false and `error` stays set, so Record refuses voices while searches
    // work.
    sqlite3_close_v2(reader);
    reader = nullptr;
    std::string uri = "file:";
    for (const char c : path) {
        // In a URI these would begin the query, the fragment or an escape. '#' is 0x23, so "a#1"
        // becomes "a%231".
        if (c == '?' || c == '#' || c == '%') {
            static const char hex[] = "0123456789ABCDEF";
            uri += '%';
            uri += hex[(static_cast<unsigned char>(c) >> 4) & 15];
            uri += hex[c & 15];
        } else {
            uri += c;
        }
    }
    uri += "?immutable=1";
    if (sqlite3_open_v2(uri.c_str(), &reader, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr) !=
        SQLITE_OK) {
        // A failed open still leaves a connection to close. A null reader is what the reads test
        // for, and they then return empty results.
        sqlite3_close_v2(reader);
        reader = nullptr;
    }
}

// Keeps the first failure's text and stops recording; the callback follows from Run, outside
// every lock, so that it may call the archive.
void Archive::Impl::Fail(const std::string& what, sqlite3* db) {
    std::lock_guard lock(errorLock);
    // exchange returns the former value, so only the call that turns `ok` from true to false
    // writes the text; later failures leave it alone.
    if (!ok.exchange(false))
        return;  // said once already
    error = "The voice archive " + path + " " + what + ": " + sqlite3_errmsg(db) +
            ". Voices are no longer recorded.";
    // Only noted here, because CommitQueue and ComputeOneFeature call this while they hold
    // writeLock.
    failureToReport = true;
}

void Archive::Impl::ReportFailure() {
    std::function<void(const std::string&)> callback;
    std::string text;
    {
        std::lock_guard lock(errorLock);
        if (!failureToReport)
            return;
        // Cleared even when no callback is set: one that is set afterwards is not called for this
        // failure, though Error still returns the text.
        failureToReport = false;
        text = error;
        callback = onError;
    }
    if (callback)
        callback(text);
}

// Writes all that is queued as one transaction, so a batch is stored whole or not at all. Runs on
// the writer thread.
void Archive::Impl::CommitQueue() {
    std::lock_guard write(writeLock);
    std::uint64_t upTo;
    {
        std::lock_guard lock(queueLock);
        // Swapping takes the same short time however many voices wait, so Record is hardly held
        // up. `pending` gets the slots of the batch before, to be filled again.
        std::swap(pending, working);
        pending.count = 0;
        // Read under the same lock as the swap, so it covers exactly the voices taken. With 7
        // written and 5 waiting it is 12, whatever is queued during the commit.
        upTo = queued;
    }
    // After a failure the batch is dropped but still counted as written below, or Flush would wait
    // for it without end.
    if (working.count > 0 && ok) {
        bool good = sqlite3_exec(writer, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
        if (good) {
            Statement upsert(writer, Upsert);
            good = bool(upsert);
            for (std::size_t i = 0; good && i < working.count; ++i) {
                Heard& h = working.items[i];
                // Before the ids and the binding, since the whole block is the unique key: two
                // blocks that differ only in their checksums must meet in one row.
                FixVoiceChecksums(h.block.data());
                upsert.Reset();
                upsert.Bind(1, h.block.data(), BlockLength);
                upsert.Bind(2, std::int64_t(VoiceId(h.block.data(), BlockLength)));
                upsert.Bind(3, std::int64_t(SoundId(h.block.data(), BlockLength)));
                upsert.Bind(4, NameOf(h.block));
                upsert.Bind(5, h.heardAtMs);
                upsert.Bind(6, h.populationFile);
                upsert.Bind(7, std::int64_t(h.generation));
                upsert.Bind(8, std::int64_t(h.lineage.origin));
                upsert.Bind(9, std::int64_t(h.lineage.generation));
                upsert.Bind(10, std::int64_t(h.lineage.a.id));
                upsert.Bind(11, h.lineage.a.name);
                upsert.Bind(12, std::int64_t(h.lineage.b.id));
                upsert.Bind(13, h.lineage.b.name);
                good = upsert.Step() == SQLITE_DONE;
            }
        }
        if (!good || sqlite3_exec(writer, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
            // Fail before ROLLBACK, for the same reason as in Open: it reads the connection's last
            // message.
            Fail("cannot be written", writer);
            sqlite3_exec(writer, "ROLLBACK", nullptr, nullptr, nullptr);
        }
    }
    const bool any = working.count > 0;
    working.count = 0;
    {
        std::lock_guard lock(queueLock);
        // Only after the commit, so that whoever Flush releases finds the voices through the other
        // connection.
        written = upTo;
        // The batch may have added rows without features, so the writer has to look again before
        // it can call itself idle.
        if (any)
            featuresIdle = false;
    }
    committed.notify_all();
}

// Renders one row that has no features yet and stores them; false when there was none.
bool Archive::Impl::ComputeOneFeature() {
    // Called by the writer thread until it returns false, which means that no row waits or that
    // the database failed.
    std::int64_t row = 0;
    Block block{};
    {
        // The inner scope ends this statement before the rendering, so that no read stays open on
        // the database meanwhile.
        Statement next(writer, "SELECT row, block FROM voices WHERE features IS NULL LIMIT 1");
        if (!next || next.Step() != SQLITE_ROW)
            return false;
        row = next.Int(0);
        const auto* data = next.Blob(1, BlockLength);
        if (data)
            std::memcpy(block.data(), data, BlockLength);
    }
    // Done without writeLock, so Clear may delete the row in the meantime. The UPDATE then matches
    // nothing and still ends with SQLITE_DONE, and the row number cannot belong to a newer voice.
    const Features features = SoundFeatures(block.data(), BlockLength);
    std::lock_guard write(writeLock);
    Statement store(writer, "UPDATE voices SET features = ?1 WHERE row = ?2");
    store.Bind(1, features.data(), features.size());
    store.Bind(2, row);
    // Binding to a null statement only returns an error, so this one test covers a failed prepare
    // and a failed step.
    if (!store || store.Step() != SQLITE_DONE) {
        Fail("cannot be written", writer);
        return false;
    }
    return true;
}

// The writer thread: commit when due, then compute features while there are any to compute, then
// sleep until the next commit, a flush or the stop.
void Archive::Impl::Run() {
    using Clock = std::chrono::steady_clock;
    auto nextCommit = Clock::now() + options.commitInterval;
    for (;;) {
        bool stopping, flushing;
        {
            std::lock_guard lock(queueLock);
            // The flags are copied and flushWanted is cleared before the commit, so a flush asked
            // for during the commit causes another round.
            stopping = stop;
            flushing = flushWanted;
            flushWanted = false;
        }
        if (stopping || flushing || Clock::now() >= nextCommit) {
            CommitQueue();
            ReportFailure();
            nextCommit = Clock::now() + options.commitInterval;
        }
        // Tested after the commit, so voices queued before the stop are stored. Rows still without
        // features keep NULL and are taken up at a later opening.
        if (stopping)
            break;
        if (options.computeFeatures && ok && ComputeOneFeature())
            continue;  // one voice at a time, so that the commits keep their pace
        ReportFailure();
        {
            std::unique_lock lock(queueLock);
            // Reached when no feature was computed in this round. Voices recorded since the last
            // commit may need features too, so the writer is idle only if none are queued.
            if (!featuresIdle && written == queued) {
                featuresIdle = true;
                committed.notify_all();
            }
            // Record does not wake the writer, so a voice waits for at most about one interval
            // unless someone flushes. The condition is tested before sleeping, so a stop or flush
            // set just before is not missed.
            wake.wait_until(lock, nextCommit, [&] { return stop || flushWanted; });
        }
    }
    std::lock_guard lock(queueLock);
    writerDone = true;
    committed.notify_all();
}

// `where` becomes part of the SQL, so it must be fixed text with ?1 for the key, never user input.
// Gives nothing when there is no connection, no such row or an error.
std::optional<Voice> Archive::Impl::ReadOne(const char* where, std::int64_t key) const {
    std::lock_guard lock(readLock);
    if (!reader)
        return std::nullopt;
    const std::string sql = std::string("SELECT ") + VoiceColumns + " FROM voices WHERE " + where;
    Statement s(reader, sql.c_str());
    if (!s)
        return std::nullopt;
    s.Bind(1, key);
    if (s.Step() != SQLITE_ROW)
        return std::nullopt;
    return ReadVoice(s);
}

// A failed opening does not throw: Ok is then false, Error tells why, and no thread is started.
Archive::Archive(std::string path, Options options) : impl_(std::make_unique<Impl>()) {
    impl_->path = std::move(path);
    impl_->options = options;
    if (!impl_->Open()) {
        if (impl_->readOnly)
            impl_->OpenToRead();
        return;
    }
    // Set before the thread starts, since Run computes features only while it is true.
    impl_->ok = true;
    impl_->thread = std::thread([impl = impl_.get()] { impl->Run(); });
}

Archive::~Archive() {
    // There is no thread to join when the opening failed.
    if (impl_->thread.joinable()) {
        {
            std::lock_guard lock(impl_->queueLock);
            // Set under the lock, so that it cannot fall between the writer's test and its sleep,
            // where the wake-up would be lost.
            impl_->stop = true;
        }
        impl_->wake.notify_all();
        // The last commit happens during the join, so the connections may be closed only after it.
        impl_->thread.join();
    }
    sqlite3_close_v2(impl_->reader);
    sqlite3_close_v2(impl_->writer);
}

const std::string& Archive::Path() const {
    return impl_->path;
}

bool Archive::Ok() const {
    return impl_->ok;
}

// Returns a copy, because the writer thread may set the text at any time.
std::string Archive::Error() const {
    std::lock_guard lock(impl_->errorLock);
    return impl_->error;
}

void Archive::OnError(std::function<void(const std::string& error)> callback) {
    std::lock_guard lock(impl_->errorLock);
    impl_->onError = std::move(callback);
}

// Affects only later calls of Record; voices already queued are still written.
void Archive::SetRecording(bool on) {
    impl_->recording = on;
}

bool Archive::Recording() const {
    return impl_->recording;
}

bool Archive::Record(const Heard& heard) {
    return Record(heard.block.data(), heard.block.size(), heard.lineage, heard.populationFile,
                  heard.generation, heard.heardAtMs);
}

// True means queued, not stored: the batch can still fail later. Refused are voices while
// recording is off or after a failure, and blocks that are null or of another length.
bool Archive::Record(const std::uint8_t* block, std::size_t length, const Lineage& lineage,
                     std::string_view populationFile, std::uint16_t generation,
                     std::int64_t heardAtMs) {
    if (!impl_->ok || !impl_->recording || length != BlockLength || !block)
        return false;
    // 0 stands for now, and the time is taken here, not when the writer gets to the voice.
    if (heardAtMs == 0)
        heardAtMs = NowMs();
    std::lock_guard lock(impl_->queueLock);
    Impl::Slots& slots = impl_->pending;
    // A new slot is added only when all are in use. After a batch of 50 was written and its slots
    // came back, the next 50 voices add none.
    if (slots.count == slots.items.size())
        slots.items.emplace_back();
    Heard& h = slots.items[slots.count++];
    std::memcpy(h.block.data(), block, BlockLength);
    h.lineage = lineage;  // its names are short: no allocation
    // assign writes into the slot's old string and so reuses its memory when it is large enough.
    h.populationFile.assign(populationFile);
    h.generation = generation;
    h.heardAtMs = heardAtMs;
    ++impl_->queued;
    return true;
}

void Archive::Flush() {
    std::unique_lock lock(impl_->queueLock);
    // No thread means that the opening failed, so nothing was ever queued.
    if (!impl_->thread.joinable())
        return;
    // Voices queued after this point do not prolong the wait.
    const std::uint64_t target = impl_->queued;
    impl_->flushWanted = true;
    impl_->wake.notify_all();
    impl_->committed.wait(lock, [&] { return impl_->written >= target || impl_->writerDone; });
}

// Flushes first, so that voices just recorded have rows to compute features for. A failure ends
// the wait as well, since no features are computed after one.
void Archive::WaitForFeatures() {
    Flush();
    if (!impl_->options.computeFeatures)
        return;
    std::unique_lock lock(impl_->queueLock);
    impl_->committed.wait(lock, [&] {
        return (impl_->featuresIdle && impl_->written == impl_->queued) || impl_->writerDone ||
               !impl_->ok;
    });
}

std::vector<Voice> Archive::Find(const Query& query) const {
    std::lock_guard lock(impl_->readLock);
    std::vector<Voice> found;
    if (!impl_->reader)
        return found;
    // An empty text (?1) lets every voice through. Marks 1 and 2 are Favourite and Hidden, as in
    // ReadVoice. Voices heard at the same moment are ordered by row, so that pages taken with
    // limit and offset neither repeat nor skip one while the table is unchanged.
    const std::string sql = std::string("SELECT ") + VoiceColumns +
                            " FROM voices WHERE (?1 = '' OR name LIKE ?2 ESCAPE '\\'"
                            " OR tags LIKE ?2 ESCAPE '\\') AND (?3 = 0 OR mark = 1)"
                            " AND (?4 = 1 OR mark <> 2)"
                            " ORDER BY last_heard DESC, row DESC LIMIT ?5 OFFSET ?6";
    Statement s(impl_->reader, sql.c_str());
    if (!s)
        return found;
    s.Bind(1, query.text);
    s.Bind(2, ContainsPattern(query.text));
    s.Bind(3, std::int64_t(query.favouritesOnly));
    s.Bind(4, std::int64_t(query.includeHidden));
    // To SQLite a negative LIMIT means no limit; 0 would return no rows. OFFSET needs a LIMIT
    // before it, so one is always given.
    s.Bind(5, query.limit == 0 ? std::int64_t(-1) : std::int64_t(query.limit));
    s.Bind(6, std::int64_t(query.offset));
    while (s.Step() == SQLITE_ROW)
        found.push_back(ReadVoice(s));
    return found;
}

std::optional<Voice> Archive::Get(std::int64_t row) const {
    return impl_->ReadOne("row = ?1", row);
}

// The column is not unique; of several rows with this id the one stored first is returned.
std::optional<Voice> Archive::GetByVoiceId(std::uint64_t voiceId) const {
    return impl_->ReadOne("voice_id = ?1 ORDER BY row LIMIT 1", std::int64_t(voiceId));
}

// Counts hidden voices too, but not those still queued.
std::int64_t Archive::Count() const {
    std::lock_guard lock(impl_->readLock);
    if (!impl_->reader)
        return 0;
    Statement s(impl_->reader, "SELECT count(*) FROM voices");
    return s && s.Step() == SQLITE_ROW ? s.Int(0) : 0;
}

std::vector<std::string> Archive::AlsoKnownAs(std::int64_t row) const {
    std::vector<std::string> names;
    // Before the lock, because Get takes readLock itself. A voice found also shows that there is a
    // reader.
    const auto voice = Get(row);
    if (!voice)
        return names;
    std::lock_guard lock(impl_->readLock);
    Statement s(impl_->reader, "SELECT name, block FROM voices WHERE sound_id = ?1 AND row <> ?2"
                               " ORDER BY first_heard, row");
    if (!s)
        return names;
    s.Bind(1, std::int64_t(voice->soundId));
    s.Bind(2, row);
    while (s.Step() == SQLITE_ROW) {
        const auto* data = s.Blob(1, BlockLength);
        if (!data)
            continue;
        Block other;
        std::memcpy(other.data(), data, BlockLength);
        std::string name = s.Text(0);
        // An equal sound_id only narrows the search; the bytes decide. For a voice "PAD" whose
        // sound is also stored as "PAD", "GLASS" and "GLASS" the result is just "GLASS". Names
        // come in the order they were first heard.
        if (SameSound(voice->block, other) && name != voice->name &&
            std::find(names.begin(), names.end(), name) == names.end())
            names.push_back(std::move(name));
    }
    return names;
}

void Archive::SortBySimilarity(const std::uint8_t* block, std::size_t length,
                               std::vector<Voice>& voices) const {
    // The features are computed before the other overload takes the lock, so searches are not held
    // up by it.
    SortBySimilarity(SoundFeatures(block, length), voices);
}

void Archive::SortBySimilarity(const Features& like, std::vector<Voice>& voices) const {
    // Larger than a real distance should be, so voices without features end up behind all the
    // others.
    constexpr double Unknown = 1e300;
    // Distances are sorted with the indices, and each voice is moved only once, at the end.
    std::vector<std::pair<double, std::size_t>> order(voices.size());
    {
        std::lock_guard lock(impl_->readLock);
        Statement s;
        if (impl_->reader)
            s = Statement(impl_->reader, "SELECT features FROM voices WHERE row = ?1");
        for (std::size_t i = 0; i < voices.size(); ++i) {
            order[i] = {Unknown, i};
            if (!s)
                continue;
            // Makes the statement ready for the next row; its only parameter is bound anew each
            // time.
            sqlite3_reset(s.get());
            s.Bind(1, voices[i].row);
            if (s.Step() != SQLITE_ROW)
                continue;
            // A blob of another length counts as no features.
            if (const auto* data = s.Blob(0, like.size())) {
                Features f;
                std::memcpy(f.data(), data, f.size());
                order[i].first = FeatureDistance(like, f);
            }
        }
    }
    // Stable, so that voices equally far away, and those without features, keep the order they
    // came in.
    std::stable_sort(order.begin(), order.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<Voice> sorted;
    sorted.reserve(voices.size());
    for (const auto& [distance, i] : order)
        sorted.push_back(std::move(voices[i]));
    voices = std::move(sorted);
}

bool Archive::SetMark(std::int64_t row, Mark mark) {
    std::lock_guard lock(impl_->readLock);
    if (!impl_->reader)
        return false;
    Statement s(impl_->reader, "UPDATE voices SET mark = ?1 WHERE row = ?2");
    s.Bind(1, std::int64_t(mark));
    s.Bind(2, row);
    // An UPDATE that matches no row also ends with SQLITE_DONE, so the count of changed rows tells
    // whether the voice exists. It is 1 even if the mark was the same before.
    return s && s.Step() == SQLITE_DONE && sqlite3_changes(impl_->reader) == 1;
}

bool Archive::SetTags(std::int64_t row, const std::vector<std::string>& tags) {
    std::lock_guard lock(impl_->readLock);
    if (!impl_->reader)
        return false;
    Statement s(impl_->reader, "UPDATE voices SET tags = ?1 WHERE row = ?2");
    // Replaces all the tags of the voice; an empty list stores an empty string.
    s.Bind(1, JoinTags(CleanTags(tags)));
    s.Bind(2, row);
    return s && s.Step() == SQLITE_DONE && sqlite3_changes(impl_->reader) == 1;
}

bool Archive::Clear() {
    if (!impl_->reader)
        return false;
    // Waits for a running commit to end and keeps the next one from starting until the table is
    // empty.
    std::lock_guard write(impl_->writeLock);
    {
        std::lock_guard lock(impl_->queueLock);
        impl_->pending.count = 0;
        // The dropped voices count as written, so that a Flush waiting for them can return.
        impl_->written = impl_->queued;
    }
    impl_->committed.notify_all();
    std::lock_guard lock(impl_->readLock);
    return sqlite3_exec(impl_->reader, "DELETE FROM voices", nullptr, nullptr, nullptr) ==
           SQLITE_OK;
}

}  // namespace archive
