// The tick counter and its driven sources, and the window registry behind PostMessage.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/os/ticks.h"
#include "platform/os/window_messages.h"

namespace {

TEST(Ticks, ADrivenSourceReplacesTheClockAndWraps) {
    std::uint32_t real = GetTickCount();
    {
        // Starts two steps below the wrap, so the four readings are 0xFFFFFFFE, 0xFFFFFFFF, 0 and
        // 1. Each GetTickCount call uses up one reading, while TickSourceInstalled uses none.
        ScopedTickSource driven(0xFFFFFFFEu, 1);
        EXPECT_TRUE(TickSourceInstalled());
        EXPECT_EQ(GetTickCount(), 0xFFFFFFFEu);
        EXPECT_EQ(GetTickCount(), 0xFFFFFFFFu);
        EXPECT_EQ(GetTickCount(), 0u);
        std::uint32_t before = 0xFFFFFFF0u;
        // The fourth reading is 1, and 1 - 0xFFFFFFF0 is 17 in 32-bit unsigned arithmetic.
        EXPECT_EQ(GetTickCount() - before, 17u) << "differences are taken modulo 2^32";
    }
    EXPECT_FALSE(TickSourceInstalled());
    EXPECT_GE(GetTickCount() - real, 0u);
    EXPECT_LT(GetTickCount() - real, 60000u) << "the real clock is back";
}

TEST(Ticks, TheRealClockIsMonotonic) {
    std::uint32_t previous = GetTickCount();
    for (int i = 0; i < 1000; ++i) {
        std::uint32_t now = GetTickCount();
        // A difference below half the range counts as forward. Equal readings give 0 and pass, a
        // wrap still gives a small number, and a step back by 1 gives 0xFFFFFFFF and fails.
        EXPECT_LT(now - previous, 0x80000000u);
        previous = now;
    }
}

// The defaulted comparison lets a test compare whole vectors, which checks the number and order of
// messages along with their fields.
struct Message {
    HWND window;
    unsigned message;
    WPARAM wparam;
    LPARAM lparam;
    bool operator==(const Message&) const = default;
};

TEST(WindowMessages, PostedMessagesReachTheirWindowsPoster) {
    std::vector<Message> first, second;
    HWND a = RegisterWindow([&](HWND w, unsigned m, WPARAM wp, LPARAM lp) {
        first.push_back({w, m, wp, lp});
        return true;
    });
    HWND b = RegisterWindow([&](HWND w, unsigned m, WPARAM wp, LPARAM lp) {
        second.push_back({w, m, wp, lp});
        return false;  // a full queue
    });
    ASSERT_NE(a, 0);
    ASSERT_NE(b, 0);
    ASSERT_NE(a, b);
    EXPECT_TRUE(PostMessage(a, WM_REMOTECONTROL, 1005, 0));
    // The poster's own result comes back from PostMessage: the message did reach the function and
    // is recorded, yet the call reports false.
    EXPECT_FALSE(PostMessage(b, WM_COMMAND, 202, 7));
    EXPECT_EQ(first, (std::vector<Message>{{a, WM_REMOTECONTROL, 1005, 0}}));
    EXPECT_EQ(second, (std::vector<Message>{{b, WM_COMMAND, 202, 7}}));
    UnregisterWindow(a);
    EXPECT_FALSE(PostMessage(a, WM_REMOTECONTROL, 1005, 0)) << "an unknown window";
    EXPECT_FALSE(PostMessage(0, WM_REMOTECONTROL, 1005, 0));
    EXPECT_EQ(first.size(), 1u);
    UnregisterWindow(b);
}

TEST(WindowMessages, PostingFromManyThreadsWhileWindowsComeAndGo) {
    std::atomic<unsigned> received{0};
    HWND stable = RegisterWindow([&](HWND, unsigned, WPARAM, LPARAM) {
        ++received;
        return true;
    });
    std::atomic<bool> stop{false};
    // Keeps changing the registry while the posters use it, so that lookups of the stable window
    // run alongside registrations and removals.
    std::thread churn([&] {
        while (!stop) {
            HWND w = RegisterWindow([](HWND, unsigned, WPARAM, LPARAM) { return true; });
            PostMessage(w, WM_USER, 0, 0);
            UnregisterWindow(w);
        }
    });
    std::vector<std::thread> posters;
    for (int t = 0; t < 4; ++t)
        posters.emplace_back([&] {
            for (int i = 0; i < 10000; ++i)
                PostMessage(stable, WM_REMOTECONTROL, 1005, 0);
        });
    for (auto& poster : posters)
        poster.join();
    // Set only after the posters have finished, so the churn goes on during all of their posting.
    // Four threads with 10000 posts each must give exactly 40000, none lost or doubled.
    stop = true;
    churn.join();
    EXPECT_EQ(received.load(), 40000u);
    UnregisterWindow(stable);
}

}  // namespace
