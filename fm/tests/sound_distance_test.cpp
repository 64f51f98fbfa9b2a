// The sound distance: blind to level, growing with what a listener hears as more different,
// symmetric, and indifferent to silence after the sound.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "fm/sound_distance.h"
#include "fm/tests/measure.h"

namespace {

using namespace fmtest;

// RenderNote defaults to the same rate, so rendered notes and generated noise can be compared
// directly.
constexpr double Rate = 48000;

std::vector<float> Scaled(std::vector<float> x, double gain) {
    for (float& s : x)
        s = float(s * gain);
    return x;
}

// Equal arguments give equal samples because the seed is fixed. The amplitude is the peak of a
// uniform distribution, so the RMS is lower by the square root of 3: 0.5 gives about 0.29.
std::vector<float> Noise(double amplitude, double seconds, unsigned seed = 3) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> uniform(-float(amplitude), float(amplitude));
    std::vector<float> x(std::size_t(seconds * Rate));
    for (float& s : x)
        s = uniform(random);
    return x;
}

// A bright electric-piano-like voice: op2 modulates op1 (algorithm 1's chain), decaying.
Block Bell() {
    // CRS 12 is a ratio of about 3.46, so the partials are not harmonic. The modulator decays
    // faster than the carrier and to a lower level (D1R 10 against 8, D1L 4 against 6), so the
    // tone dulls before it fades.
    return Block()
        .Op(1, D1R, 8)
        .Op(1, D1L, 6)
        .Op(1, RR, 8)
        .Op(2, OUT, 80)
        .Op(2, CRS, 12)
        .Op(2, D1R, 10)
        .Op(2, D1L, 4);
}

std::vector<float> Note(const Block& block, int key = 60) {
    return RenderNote(block, key, 100, 1.0, 0.5);
}

TEST(SoundDistance, TheSameSoundAtAnotherLevelIsDistanceZero) {
    struct Case {
        std::string name;
        std::vector<float> sound;
    };
    const std::vector<Case> cases = {
        {"sine voice", Note(Block())},
        {"bell voice", Note(Bell())},
        {"low bell voice", Note(Bell(), 36)},
        {"noise", Noise(0.5, 1.0)},
    };
    for (const Case& c : cases)
        for (double gain : {0.001, 0.25, 0.7, 3.0}) {
            SCOPED_TRACE(c.name + " at gain " + std::to_string(gain));
            EXPECT_NEAR(fm::SoundDistance(c.sound, Scaled(c.sound, gain)), 0.0, 0.01);
        }
}

TEST(SoundDistance, GrowsFromASemitoneToAnotherAttackToNoise) {
    const std::vector<float> bell = Note(Bell());
    // The target's print is made once and compared with each row, which also exercises the
    // overload that takes prints instead of samples.
    const fm::SoundPrint target = fm::MakeSoundPrint(bell);
    struct Case {
        std::string name;
        std::vector<float> sound;
    };
    // Each row further from the bell than the one before.
    const std::vector<Case> rows = {
        {"itself, quieter", Scaled(bell, 0.3)},
        {"a semitone up", Note(Bell(), 61)},
        {"an octave up", Note(Bell(), 72)},
        {"a slow attack", Note(Block(Bell()).Op(1, AR, 9).Op(2, AR, 9))},
        {"noise", Noise(0.3, 1.5)},
    };
    double previous = -1;
    for (const Case& row : rows) {
        const double d = fm::SoundDistance(target, fm::MakeSoundPrint(row.sound));
        SCOPED_TRACE(row.name + ": " + std::to_string(d) + " dB");
        // The starting value of -1 marks the first row, which passes with a distance of 0. Each
        // later row must beat the one before by more than 0.5 dB: after 0.0, a semitone up needs
        // more than 0.5. Reordering the rows breaks this chain.
        EXPECT_GT(d, previous + (previous < 0 ? 0.0 : 0.5));
        previous = d;
    }
}

TEST(SoundDistance, IsSymmetric) {
    // The lengths differ on purpose of the comparison, from an empty sound through 4000 zeros to
    // 1.5 s, so either argument can be the shorter, the silent or the empty one.
    const std::vector<std::vector<float>> sounds = {
        Note(Block()),
        Note(Bell()),
        Note(Bell(), 48),
        Noise(0.2, 0.7),
        std::vector<float>(4000, 0.0f),
        RenderNote(Bell(), 60, 100, 0.2, 0.1),
        {},
    };
    for (std::size_t i = 0; i < sounds.size(); ++i)
        for (std::size_t j = 0; j < sounds.size(); ++j) {
            SCOPED_TRACE(std::to_string(i) + " against " + std::to_string(j));
            // The comparison is exact, with no tolerance, so even the rounding of the sums must
            // not depend on which sound comes first.
            EXPECT_EQ(fm::SoundDistance(sounds[i], sounds[j]),
                      fm::SoundDistance(sounds[j], sounds[i]));
        }
}

TEST(SoundDistance, SilenceAfterTheSoundCountsForNothing) {
    const std::vector<float> bell = Note(Bell());
    std::vector<float> longer = bell;
    // Appends 24000 zeros, half a second, and leaves the original samples untouched.
    longer.resize(bell.size() + std::size_t(0.5 * Rate), 0.0f);
    EXPECT_LT(fm::SoundDistance(bell, longer), 0.05);
}

TEST(SoundDistance, SilenceIsFarFromASoundAndNoDistanceFromSilence) {
    const std::vector<float> silence(std::size_t(1.5 * Rate), 0.0f);
    EXPECT_EQ(fm::SoundDistance(silence, silence), 0.0);
    // An empty sound counts as silence, so it must give exactly 0 and not an error or a NaN.
    EXPECT_EQ(fm::SoundDistance(silence, {}), 0.0);
    EXPECT_GT(fm::SoundDistance(silence, Note(Bell())), 20.0);
    EXPECT_TRUE(fm::MakeSoundPrint(silence).silent);
    EXPECT_FALSE(fm::MakeSoundPrint(Note(Bell())).silent);
}

TEST(SoundDistance, CountsOnlyTheFirstSeconds) {
    // Two sounds alike for MaxSeconds and different afterwards are the same sound.
    const std::size_t kept = std::size_t(fm::SoundPrint::MaxSeconds * Rate);
    // One second longer than the limit, so there is a tail that must be ignored.
    std::vector<float> a = Noise(0.3, fm::SoundPrint::MaxSeconds + 1.0, 5);
    std::vector<float> b = a;
    for (std::size_t i = kept; i < b.size(); ++i)
        b[i] = 0;
    EXPECT_LT(fm::SoundDistance(a, b), 1e-6);
    // The click lies 1000 samples, about 21 ms, before the limit, at three times the noise's peak.
    // The tails still differ as before, so a distance above 0 here comes from the click.
    b[kept - 1000] = 0.9f;  // and a click inside them counts
    EXPECT_GT(fm::SoundDistance(a, b), 0.0);
}

}  // namespace
