// The audition keys of the built-in synthesizer's settings as text: what Synthesizer setup and
// the settings file show and take.

#include <gtest/gtest.h>

#include <string>

#include "instrument/builtin_synth_settings.h"

namespace {

TEST(BuiltinSynthSettings, KeysAreTakenAndWrittenAsText) {
    AuditionPlan plan;
    ASSERT_TRUE(ParseKeys("62", plan));
    EXPECT_EQ(plan.count, std::size_t{1});
    EXPECT_EQ(plan.keys[0], 62);
    ASSERT_TRUE(ParseKeys("60 64 67", plan));
    EXPECT_EQ(plan.count, std::size_t{3});
    EXPECT_EQ(KeysText(plan), "60 64 67");
}

TEST(BuiltinSynthSettings, TextThatIsNotOneToEightKeysIsRefused) {
    AuditionPlan plan;
    ASSERT_TRUE(ParseKeys("62", plan));
    for (const char* bad : {"", "C3", "60 128", "-1", "60,64", "1 2 3 4 5 6 7 8 9"}) {
        EXPECT_FALSE(ParseKeys(bad, plan)) << '"' << bad << '"';
        EXPECT_EQ(KeysText(plan), "62") << "a refused text changes the plan: \"" << bad << '"';
    }
}

}  // namespace
