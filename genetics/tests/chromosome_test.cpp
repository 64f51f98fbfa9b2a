/*
 * Checks the in-memory individual: a 208-byte voice block together with a name, flags, an age and
 * a child count. A new object holds the minimum voice but counts as dead; SetData brings it to
 * life with cleared counters, and Kill takes it back in two steps. The name is kept twice, as up
 * to 30 characters in the object and as ten space-padded characters at position 190 of the voice,
 * so the name tests compare both. Handing an object its own block through SetData is the short way
 * to a living individual here.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "genetics/chromosome.h"

namespace {

// The field has no terminating NUL, so its length is given; a plain C string read would run on
// into the bytes after it.
std::string NameField(const OChromosome& c) {
    return std::string(reinterpret_cast<const char*>(c.data.data() + 190), 10);
}

TEST(Chromosome, NewIndividualIsEmptyWithTheMinimumVoice) {
    OChromosome c;
    EXPECT_STREQ(c.name, "");
    EXPECT_EQ(c.age, 0);
    EXPECT_EQ(c.children, 0);
    EXPECT_EQ(c.flags, OChromosome::FlagDead);
    EXPECT_EQ(c.length, 208);
    ASSERT_EQ(c.data.size(), 208u);
    EXPECT_EQ(NameField(c), "          ");

    const std::vector<std::uint8_t> message1Header = {0xF0, 0x43, 0x00, 0x7E, 0x00, 0x1E, 'L', 'M',
                                                      ' ',  ' ',  '8',  '0',  '7',  '3',  'A', 'E'};
    EXPECT_EQ(std::vector<std::uint8_t>(c.data.begin(), c.data.begin() + 16), message1Header);
    for (int p : {37, 65, 106, 207})
        EXPECT_EQ(c.data[static_cast<std::size_t>(p)], 0xF7) << "position " << p;
    for (int p : {116, 129, 142, 155})
        EXPECT_EQ(c.data[static_cast<std::size_t>(p)], 1) << "position " << p;
    for (int p : {16, 36, 64, 105, 113, 200, 206})
        EXPECT_EQ(c.data[static_cast<std::size_t>(p)], 0) << "position " << p;
}

TEST(Chromosome, KillGoesFromAliveToKilledToDead) {
    OChromosome c;
    c.SetData(c.data.data());
    ASSERT_EQ(c.flags, 0);
    // Flags 3 mean killed but still sendable, flags 1 mean dead; the third Kill shows that dead
    // stays dead.
    const std::uint16_t expected[] = {3, 1, 1};
    for (std::uint16_t flags : expected) {
        c.Kill();
        EXPECT_EQ(c.flags, flags);
    }
    EXPECT_TRUE(c.IsDead());
    EXPECT_FALSE(c.IsSendable());

    OChromosome empty;  // never filled: killing it changes nothing
    empty.Kill();
    EXPECT_EQ(empty.flags, OChromosome::FlagDead);
}

TEST(Chromosome, SendableWhileAliveOrKilledOnce) {
    OChromosome c;
    EXPECT_FALSE(c.IsSendable());
    c.SetData(c.data.data());
    EXPECT_TRUE(c.IsSendable());
    c.Kill();
    EXPECT_TRUE(c.IsSendable());
    c.Kill();
    EXPECT_FALSE(c.IsSendable());
}

TEST(Chromosome, SetDataTakesTheVoiceAndClearsHistory) {
    OChromosome c;
    c.SetData(c.data.data());
    c.Kill();
    c.age = 5;
    c.children = 2;

    // Outside the name field each byte holds its own position, so a byte copied to the wrong place
    // shows in the comparison.
    std::vector<std::uint8_t> voice(208);
    for (std::size_t i = 0; i < voice.size(); ++i)
        voice[i] = static_cast<std::uint8_t>(i);
    std::memcpy(voice.data() + 190, "ABC       ", 10);
    c.SetData(voice.data());

    EXPECT_EQ(c.flags, 0);
    EXPECT_EQ(c.age, 0);
    EXPECT_EQ(c.children, 0);
    EXPECT_STREQ(c.name, "ABC       ");
    EXPECT_EQ(c.data, voice);
}

TEST(Chromosome, SetDataWithANulInTheNameFieldPadsTheField) {
    OChromosome c;
    std::vector<std::uint8_t> voice = c.data;
    // The NUL ends the name after three characters; the rest of the field, abcdef, has to be
    // replaced by spaces.
    std::memcpy(voice.data() + 190, "XYZ\0abcdef", 10);
    c.SetData(voice.data());
    EXPECT_STREQ(c.name, "XYZ");
    EXPECT_EQ(NameField(c), "XYZ       ");
}

TEST(Chromosome, SetDataFromItsOwnBlockKeepsTheVoice) {
    OChromosome c;
    for (std::size_t i = 0; i < 190; ++i)
        c.data[i] = static_cast<std::uint8_t>(255 - i);
    std::memcpy(c.data.data() + 190, "Own voice ", 10);
    const std::vector<std::uint8_t> before = c.data;
    c.children = 4;
    // Source and destination are the same memory here, so SetData must not clear the block before
    // it has read it.
    c.SetData(c.data.data());
    EXPECT_EQ(c.data, before);
    EXPECT_STREQ(c.name, "Own voice ");
    EXPECT_EQ(c.flags, 0);
    EXPECT_EQ(c.children, 0);
}

TEST(Chromosome, SetNameKeepsThirtyCharactersAndTenInTheVoice) {
    struct Case {
        std::string text, name, field;
    };
    const Case cases[] = {
        {"Bell", "Bell", "Bell      "},
        {"", "", "          "},
        {std::string(40, 'x') + "", std::string(30, 'x'), std::string(10, 'x')},
        {"Glassy electric piano, layered", "Glassy electric piano, layered", "Glassy ele"},
    };
    for (const Case& c : cases) {
        OChromosome individual;
        std::memset(individual.name, 'q', sizeof individual.name);  // stale bytes must go
        individual.SetName(c.text.c_str());
        EXPECT_EQ(std::string(individual.name), c.name);
        EXPECT_EQ(NameField(individual), c.field);
        EXPECT_EQ(individual.name[30], '\0');
        // Searches all 31 bytes, also those behind the NUL, so a SetName that wrote only up to the
        // terminator would fail.
        EXPECT_EQ(std::string(individual.name, 31).find('q'), std::string::npos);
    }
}

}  // namespace
