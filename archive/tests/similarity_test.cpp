/*
 * Tests how the archive judges two voices alike, first on bare feature vectors and then through a
 * real archive file. Both tests draw random voices until enough are audible, so silent sounds
 * can't blur the distances. The second records eight of them, each beside a copy with one byte
 * changed, then sorts the whole archive by likeness to each original. The names "VOICE i" and
 * "NEAR i" carry the index through the archive, so that a sorted entry can be matched to its case.
 * Features have to be awaited after the last Record, before Find takes the entries to be sorted.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "archive/tests/temp_folder.h"
#include "fm/voice_analysis.h"
#include "genetics/population.h"
#include "genetics/voice.h"

namespace {

using archive::Archive;
using archive::Voice;

// Voice bytes and their ranges (genetics/voice.h, operator blocks of 13 bytes from 113 in the
// slot order 4, 2, 3, 1).
constexpr int Op4 = 113, Op2 = 126, Op3 = 139, Op1 = 152;
// Offsets within an operator's block, added to its base: operator 1's output level is byte 152 +
// 10 = 162.
constexpr int OutputLevel = 10;  // 0-99
constexpr int Decay1Level = 4;   // 0-15

// Random voices of a population that are worth hearing, each a sound clearly of its own.
std::vector<std::vector<std::uint8_t>> AudibleVoices(std::size_t count) {
    OPopulation population;
    std::vector<std::vector<std::uint8_t>> voices;
    OChromosome individual;
    // Draws that fail the audibility check are dropped and `individual` is overwritten by the next
    // one; push_back stores a copy, so earlier voices stay as they were.
    while (voices.size() < count) {
        population.RandomVoice(&individual);
        if (fm::AnalyseNote(individual.data.data(), individual.data.size(), {60, 100, 0.5, 0.25},
                            fm::Measures::Levels)
                .WorthHearing()) {
            voices.push_back(individual.data);
            FixVoiceChecksums(voices.back().data());
        }
    }
    return voices;
}

TEST(SoundFeatures, SameSoundIsNoDistanceAndLevelAloneIsNone) {
    auto voice = AudibleVoices(1)[0];
    const auto features = archive::SoundFeatures(voice.data(), voice.size());
    EXPECT_EQ(archive::FeatureDistance(features, features), 0);
    // Another name is the same sound.
    auto renamed = voice;
    // Only name bytes change here, and the features must still match exactly. A feature that read
    // any of them would break this.
    PutVoiceName(renamed.data(), "OTHER NAME");
    EXPECT_EQ(archive::SoundFeatures(renamed.data(), renamed.size()), features);
    // Distances are symmetric and positive for other sounds.
    const auto other = AudibleVoices(2)[1];
    const auto otherFeatures = archive::SoundFeatures(other.data(), other.size());
    EXPECT_GT(archive::FeatureDistance(features, otherFeatures), 0);
    // Compared for exact equality, so both argument orders must give the very same number, not one
    // merely close to it.
    EXPECT_EQ(archive::FeatureDistance(features, otherFeatures),
              archive::FeatureDistance(otherFeatures, features));
}

// Near-duplicates: each voice beside itself with one level changed by 1, among the others.
// Sorted by how much they sound like the voice, the voice comes first and its near-duplicate
// right after it.
TEST(SoundFeatures, NearDuplicatesSortNextToEachOther) {
    struct Case {
        const char* what;
        int position;
        int step;
    };
    // Each operator appears twice; five cases move an output level and three a decay-1 level.
    // `position` is the absolute byte in the voice.
    const Case cases[] = {
        {"operator 1's output level +1", Op1 + OutputLevel, +1},
        {"operator 2's output level -1", Op2 + OutputLevel, -1},
        {"operator 3's output level +1", Op3 + OutputLevel, +1},
        {"operator 4's output level -1", Op4 + OutputLevel, -1},
        {"operator 1's decay-1 level -1", Op1 + Decay1Level, -1},
        {"operator 2's decay-1 level +1", Op2 + Decay1Level, +1},
        {"operator 3's output level -1", Op3 + OutputLevel, -1},
        {"operator 4's decay-1 level +1", Op4 + Decay1Level, +1},
    };
    constexpr std::size_t Count = std::size(cases);
    const auto voices = AudibleVoices(Count);

    // Declared outside the archive's block, so the archive is closed before the folder is removed
    // with the database in it.
    TempFolder folder;
    std::vector<std::vector<std::uint8_t>> near(Count);
    {
        Archive archive((folder.path() / "archive.sqlite").string());
        ASSERT_TRUE(archive.Ok()) << archive.Error();
        for (std::size_t i = 0; i < Count; ++i) {
            auto voice = voices[i];
            PutVoiceName(voice.data(), ("VOICE " + std::to_string(i)).c_str());
            FixVoiceChecksums(voice.data());
            near[i] = voice;
            const int value = near[i][cases[i].position];
            const int bounded = value + cases[i].step < 0 || value + cases[i].step > 99
                                    ? value - cases[i].step
                                    : value + cases[i].step;
            near[i][cases[i].position] = std::uint8_t(bounded);
            PutVoiceName(near[i].data(), ("NEAR " + std::to_string(i)).c_str());
            // Comes after the last edit, so the checksums belong to the bytes that are recorded.
            FixVoiceChecksums(near[i].data());
            archive.Record(voice.data(), voice.size(), {}, "", 0);
            archive.Record(near[i].data(), near[i].size(), {}, "", 0);
        }
        // The entries Find returns are copies used for all that follows, so the features must be
        // there before it is called.
        archive.WaitForFeatures();
        auto all = archive.Find({});
        // Eight voices and eight near-duplicates make 16. An assertion, since the loop below
        // indexes the first three entries.
        ASSERT_EQ(all.size(), 2 * Count);
        for (const Voice& v : all)
            EXPECT_TRUE(v.hasFeatures) << v.name;
        for (std::size_t i = 0; i < Count; ++i) {
            // The sort reorders the list it is given, so each case starts from a fresh copy.
            auto sorted = all;
            auto voice = voices[i];
            archive.SortBySimilarity(voice.data(), voice.size(), sorted);
            ASSERT_EQ(sorted.size(), all.size());
            // A set ignores the order of the two, so a near-duplicate tied with its voice at
            // distance 0 passes whichever comes first.
            const std::set<std::string> firstTwo = {sorted[0].name, sorted[1].name};
            EXPECT_EQ(firstTwo, (std::set<std::string>{"VOICE " + std::to_string(i),
                                                       "NEAR " + std::to_string(i)}))
                << cases[i].what;
            // And clearly nearer than the next.
            const auto like = archive::SoundFeatures(voice.data(), voice.size());
            const auto nearest = archive::SoundFeatures(near[i].data(), near[i].size());
            const auto next =
                archive::SoundFeatures(sorted[2].block.data(), sorted[2].block.size());
            // The margin of 1.0 keeps a narrow win from passing: with the near-duplicate at 0.4,
            // the third entry must lie beyond 1.4.
            EXPECT_LT(archive::FeatureDistance(like, nearest) + 1.0,
                      archive::FeatureDistance(like, next))
                << cases[i].what;
        }
    }
}

}  // namespace
