// The cache of note analyses: what makes one entry, what it keeps and drops, the worker that
// fills it ahead, and callers on several threads at once.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <thread>
#include <vector>

#include "fm/analysis_cache.h"
#include "fm/voice_analysis.h"
#include "fm/voice_parameters.h"
#include "testing/eventually.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Worked out as 113 + 13 * 3 + 10: the operator blocks start at byte 113, take 13 bytes each, and
// operator 1 is the fourth. The blocks that differ only here are the tests' supply of distinct
// sounds.
constexpr std::size_t Op1Output = 162;  // message 4: operator 1's block is the last, OUT at 10

// Changes the one byte and leaves message 4's checksum as it was. That is enough to make a new
// entry, because checksums don't count towards what tells entries apart, as the first test checks.
Bytes Voice(int op1Output = 99) {
    const auto init = fm::InitVoiceBlock();
    Bytes block(init.begin(), init.end());
    block[Op1Output] = static_cast<std::uint8_t>(op1Output);
    return block;
}

// An analysis no rendering gives, to tell a stored one from a computed one.
fm::NoteAnalysis Marker(double lufs) {
    fm::NoteAnalysis a;
    a.loudnessLufs = lufs;
    a.bandPeakDbfs = 1234;
    return a;
}

// Each case stores a marker under one block and looks it up with a block that differs in a single
// byte. The positions follow from the four messages starting at 0, 38, 66 and 107: the device byte
// is the third of each, the checksum the last but one.
TEST(AnalysisCache, BytesThatMakeNoSoundShareAnEntry) {
    struct Case {
        const char* what;
        std::size_t position;
    };
    const Case cases[] = {
        {"device byte of message 1", 2},
        {"device byte of message 2", 40},
        {"device byte of message 3", 68},
        {"device byte of message 4", 109},
        {"checksum 1", 36},
        {"checksum 2", 64},
        {"checksum 3", 105},
        {"checksum 4", 206},
        {"first name character", 190},
        {"last name character", 199},
    };
    const fm::NoteSpec note;
    for (const Case& c : cases) {
        // A fresh cache for each case, so that a hit can only come from this case's own Store and
        // the size counts nothing else.
        fm::AnalysisCache cache;
        const Bytes a = Voice();
        Bytes b = a;
        // XOR with a nonzero value changes the byte whatever it held, and 0x05 leaves the top bit
        // alone, so a 7-bit value stays one.
        b[c.position] = static_cast<std::uint8_t>(b[c.position] ^ 0x05);
        cache.Store(a.data(), a.size(), note, Marker(-17));
        const auto found = cache.Find(b.data(), b.size(), note);
        ASSERT_TRUE(found.has_value()) << c.what;
        EXPECT_EQ(found->loudnessLufs, -17) << c.what;
        // Get must hand back the marker's 1234. Had it missed, it would have rendered the voice
        // and kept a second entry, which the size check below would show too.
        EXPECT_EQ(cache.Get(b, note).bandPeakDbfs, 1234) << c.what << ": rendered again";
        EXPECT_EQ(cache.Size(), 1u) << c.what;
    }
}

TEST(AnalysisCache, ADifferentSoundOrNoteIsAnotherEntry) {
    struct Case {
        const char* what;
        Bytes block;
        fm::NoteSpec note;
    };
    const Bytes voice = Voice();
    Bytes firstByteOfData = voice;
    // Byte 16 lies between message 1's device byte at 2 and its checksum at 36, so unlike those
    // two it must count.
    firstByteOfData[16] ^= 1;
    const Case cases[] = {
        {"operator 1's output level", Voice(90), {}},
        {"a byte of message 1's data", firstByteOfData, {}},
        {"another key", voice, {61, 100, 1.0, 0.5}},
        {"another velocity", voice, {60, 99, 1.0, 0.5}},
        {"held longer", voice, {60, 100, 1.1, 0.5}},
        {"released longer", voice, {60, 100, 1.0, 0.6}},
        {"a shorter block", Bytes(voice.begin(), voice.end() - 1), {}},
    };
    for (const Case& c : cases) {
        fm::AnalysisCache cache;
        cache.Store(voice.data(), voice.size(), {}, Marker(-17));
        EXPECT_FALSE(cache.Find(c.block.data(), c.block.size(), c.note).has_value()) << c.what;
        // If the two keys were taken as equal, this would replace the first entry: the size would
        // stay 1 and the first voice would read -30 instead of -17.
        cache.Store(c.block.data(), c.block.size(), c.note, Marker(-30));
        EXPECT_EQ(cache.Size(), 2u) << c.what;
        EXPECT_EQ(cache.Find(voice.data(), voice.size(), {})->loudnessLufs, -17) << c.what;
    }
}

TEST(AnalysisCache, GetRendersOnAMissAndKeepsIt) {
    fm::AnalysisCache cache;
    const Bytes voice = Voice();
    const fm::NoteSpec note{64, 90, 0.5, 0.3};
    const fm::NoteAnalysis got = cache.Get(voice, note);
    const fm::NoteAnalysis direct = fm::AnalyseNote(voice.data(), voice.size(), note);
    // Compared exactly, without a tolerance: this relies on the analysis giving the same figures
    // each time for the same block and note.
    EXPECT_EQ(got.loudnessLufs, direct.loudnessLufs);
    EXPECT_EQ(got.bandPeakDbfs, direct.bandPeakDbfs);
    // Guards the two comparisons above: a voice that failed to sound could also give equal values
    // on both sides.
    EXPECT_FALSE(got.Silent());
    const auto kept = cache.Find(voice.data(), voice.size(), note);
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(kept->loudnessLufs, direct.loudnessLufs);
}

TEST(AnalysisCache, TheOldestGoesWhenFull) {
    fm::AnalysisCache cache(3);
    const fm::NoteSpec note;
    // Four stores, OUT 90 to 93, into room for three: the last one pushes out 90. Nothing is
    // looked up before that, so the order of storing alone decides which is the oldest.
    for (int level = 90; level < 94; ++level) {
        const Bytes v = Voice(level);
        cache.Store(v.data(), v.size(), note, Marker(-level));
    }
    EXPECT_EQ(cache.Size(), 3u);
    const Bytes oldest = Voice(90);
    EXPECT_FALSE(cache.Find(oldest.data(), oldest.size(), note).has_value());
    for (int level = 91; level < 94; ++level) {
        const Bytes v = Voice(level);
        const auto found = cache.Find(v.data(), v.size(), note);
        ASSERT_TRUE(found.has_value()) << level;
        EXPECT_EQ(found->loudnessLufs, -level);
    }
    // Storing again what is kept replaces it and drops nothing.
    const Bytes newest = Voice(93);
    cache.Store(newest.data(), newest.size(), note, Marker(-5));
    EXPECT_EQ(cache.Size(), 3u);
    EXPECT_EQ(cache.Find(newest.data(), newest.size(), note)->loudnessLufs, -5);
}

TEST(AnalysisCache, PrefetchFillsItOnItsOwnThread) {
    fm::AnalysisCache cache;
    const fm::NoteSpec note{60, 100, 0.4, 0.2};
    std::vector<Bytes> blocks;
    for (int level = 70; level < 78; ++level)
        blocks.push_back(Voice(level));
    // Already kept: the worker leaves it as it is.
    cache.Store(blocks[0].data(), blocks[0].size(), note, Marker(-3));
    cache.Prefetch(blocks, note);
    // Prefetch leaves the rendering to the worker, so the test has to wait. The size reaches 8
    // with the entry stored by hand and the seven the worker adds.
    ASSERT_TRUE(Eventually([&] { return cache.Size() == blocks.size(); }));
    EXPECT_EQ(cache.Find(blocks[0].data(), blocks[0].size(), note)->loudnessLufs, -3);
    for (std::size_t i = 1; i < blocks.size(); ++i) {
        const auto found = cache.Find(blocks[i].data(), blocks[i].size(), note);
        ASSERT_TRUE(found.has_value()) << i;
        EXPECT_EQ(found->loudnessLufs,
                  fm::AnalyseNote(blocks[i].data(), blocks[i].size(), note).loudnessLufs);
    }
    // A later prefetch is taken up by the same worker.
    const Bytes later = Voice(50);
    cache.Prefetch({later}, note);
    EXPECT_TRUE(
        Eventually([&] { return cache.Find(later.data(), later.size(), note).has_value(); }));
}

TEST(AnalysisCache, GetFromSeveralThreadsAtOnce) {
    fm::AnalysisCache cache(8);  // small, so that the threads also drop entries
    const fm::NoteSpec note{60, 100, 0.2, 0.1};
    std::vector<Bytes> voices;
    std::vector<double> expected;
    for (int level = 80; level < 92; ++level) {
        voices.push_back(Voice(level));
        expected.push_back(
            fm::AnalyseNote(voices.back().data(), voices.back().size(), note).loudnessLufs);
    }
    constexpr int Threads = 4;
    // One counter per thread, each written by its own thread only, so they need no lock or atomic.
    // The checks run on the main thread after the joins.
    std::array<int, Threads> wrong{};
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 3; ++round)
                for (std::size_t i = 0; i < voices.size(); ++i) {
                    // Every thread goes round the same 12 voices, starting one further on than the
                    // thread before, so neighbouring threads ask for the same voices at nearly the
                    // same time. Thread 3 at i = 10 takes voice 13 % 12 = 1.
                    const std::size_t v = (i + static_cast<std::size_t>(t)) % voices.size();
                    if (cache.Get(voices[v], note).loudnessLufs != expected[v])
                        ++wrong[static_cast<std::size_t>(t)];
                    // Only thread 0 prefetches, at i = 0, 4 and 8, which asks for voices 5, 9 and
                    // 1. The worker thus stores and drops entries while the callers do.
                    if (t == 0 && i % 4 == 0)
                        cache.Prefetch({voices[(v + 5) % voices.size()]}, note);
                }
        });
    for (std::thread& thread : threads)
        thread.join();
    for (int t = 0; t < Threads; ++t)
        EXPECT_EQ(wrong[static_cast<std::size_t>(t)], 0) << "thread " << t;
    // An upper bound, since the worker may still be busy with a prefetch after the joins. The
    // limit must hold at any moment, not only at rest.
    EXPECT_LE(cache.Size(), 8u);
}

}  // namespace
