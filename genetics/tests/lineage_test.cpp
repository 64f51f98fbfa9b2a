/*
 * Checks how voices are identified and how their origins are named. VoiceId hashes a block without
 * its checksum bytes, and SoundId leaves out the name field as well, so two voices that differ
 * only in name share a SoundId but not a VoiceId. The block tests start from the initial voice,
 * change single bytes or the name, and compare the ids.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <vector>

#include "genetics/initial_voice.h"
#include "genetics/lineage.h"
#include "genetics/voice.h"

namespace {

TEST(Lineage, NamesEachOrigin) {
    struct Case {
        VoiceOrigin origin;
        const char* name;
    };
    const Case cases[] = {
        {VoiceOrigin::Unknown, ""},        {VoiceOrigin::Random, "random"},
        {VoiceOrigin::Clone, "clone"},     {VoiceOrigin::Crossover, "crossover"},
        {VoiceOrigin::Receive, "receive"}, {VoiceOrigin::Import, "import"},
        {VoiceOrigin::Edit, "edit"},       {VoiceOrigin::Match, "match"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(VoiceOriginName(c.origin), c.name) << int(c.origin);
}

TEST(Lineage, IdIsFnv1aOverTheBytes) {
    // The published FNV-1a 64 values of "" and "a"; position 0 is no checksum byte.
    EXPECT_EQ(VoiceId(nullptr, 0), 0xcbf29ce484222325ull);
    const std::uint8_t a[] = {'a'};
    EXPECT_EQ(VoiceId(a, 1), 0xaf63dc4c8601ec8cull);
    EXPECT_EQ(SoundId(a, 1), 0xaf63dc4c8601ec8cull);
}

// Which byte changes change which identity: every byte of the block, one at a time.
TEST(Lineage, IdsLeaveOutChecksumsAndSoundIdTheName) {
    const std::vector<std::uint8_t> voice = InitialVoiceBlock();
    ASSERT_EQ(voice.size(), 208u);
    const std::uint64_t id = VoiceId(voice.data(), voice.size());
    const std::uint64_t sound = SoundId(voice.data(), voice.size());
    // Each of the four messages has its checksum just before its end byte, such as 36 before 37.
    const std::set<std::size_t> checksums = {36, 64, 105, 206};
    for (std::size_t i = 0; i < voice.size(); ++i) {
        std::vector<std::uint8_t> changed = voice;
        // Every round starts from a fresh copy and flips one bit, so a changed id is due to byte i
        // alone.
        changed[i] ^= 0x01;
        const bool checksum = checksums.count(i) > 0;
        const bool name = i >= VoiceNameStart && i < VoiceNameStart + VoiceNameLength;
        EXPECT_EQ(VoiceId(changed.data(), changed.size()) == id, checksum) << "byte " << i;
        EXPECT_EQ(SoundId(changed.data(), changed.size()) == sound, checksum || name)
            << "byte " << i;
    }
}

TEST(Lineage, SameVoiceWithOtherNameIsOtherVoiceSameSound) {
    std::vector<std::uint8_t> first = InitialVoiceBlock(), second = first;
    PutVoiceName(first.data(), "Bell One");
    PutVoiceName(second.data(), "Bell Two");
    // The name also changes the checksum of the message that holds it, which the ids have to pass
    // over.
    FixVoiceChecksums(first.data());
    FixVoiceChecksums(second.data());
    EXPECT_NE(VoiceId(first.data(), 208), VoiceId(second.data(), 208));
    EXPECT_EQ(SoundId(first.data(), 208), SoundId(second.data(), 208));
}

}  // namespace
