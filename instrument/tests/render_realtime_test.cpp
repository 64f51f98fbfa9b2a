// The core's audio side must not allocate: every call of operator new made on the rendering
// thread while voices, auditions and keyboard events arrive is counted (this executable links
// the counting operator new).

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "genetics/voice.h"
#include "instrument/clip_player.h"
#include "instrument/synth_instrument.h"
#include "testing/count_allocations.h"

namespace {

// With even loudness on, each voice also carries its gain to the render side.
TEST(RenderRealtime, RenderDoesNotAllocateWhileEventsArrive) {
    for (const bool even : {false, true}) {
        SCOPED_TRACE(even ? "even loudness" : "as the voices are");
        SynthInstrument core(48000);
        core.SetEvenLoudness(even);
        AuditionPlan phrase;
        phrase.kind = AuditionPlan::Kind::Phrase;
        phrase.keys = {48, 52, 55, 60, 64, 67, 72, 76};
        phrase.count = 8;
        phrase.seconds = 0.01;
        core.SetAudition(phrase);
        std::atomic<bool> stop{false};
        long allocations = -1;  // the rendering thread's, while it rendered
        std::thread render([&] {
            std::vector<float> left(256), right(256);
            const long before = ThreadAllocations();
            while (!stop.load())
                core.Render(left.data(), right.data(), left.size());
            allocations = ThreadAllocations() - before;
        });
        std::vector<std::uint8_t> voice = core.Voice();
        for (int round = 0; round < 200; ++round) {
            PutVoiceName(voice.data(), round % 2 ? "ODD VOICE " : "EVEN VOICE");
            voice[113 + 13 * 3 + 10] = static_cast<std::uint8_t>(80 + round % 4);  // op 1's OUT
            FixVoiceChecksums(voice.data());
            std::size_t begin = 0;
            for (std::size_t i = 0; i < voice.size(); ++i)
                if (voice[i] == 0xF7) {
                    core.Receive({voice.begin() + begin, voice.begin() + i + 1});
                    begin = i + 1;
                }
            const std::uint8_t keys[] = {0x90, 40, 90, 0xB0, 64, 127, 0xE0, 0, 80, 0x80, 40, 0};
            core.ReceiveShort(keys, sizeof keys);
            core.PlayAudition();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        stop = true;
        render.join();
        EXPECT_EQ(allocations, 0);
        EXPECT_EQ(core.Instrument().VoicesReceived(), 200u);
    }
    // The counter is live.
    const long before = ThreadAllocations();
    ::operator delete(::operator new(16));
    EXPECT_EQ(ThreadAllocations(), before + 1);
}

// A recording played beside the voices: mixing it in allocates nothing either, while clips are
// handed over, replaced and stopped.
TEST(RenderRealtime, MixingARecordingDoesNotAllocate) {
    ClipPlayer player;
    std::atomic<bool> stop{false};
    long allocations = -1;
    std::thread render([&] {
        std::vector<float> left(256), right(256);
        const long before = ThreadAllocations();
        while (!stop.load())
            player.Mix(left.data(), right.data(), left.size());
        allocations = ThreadAllocations() - before;
    });
    for (int round = 0; round < 200; ++round) {
        player.Play(std::vector<float>(std::size_t(100 + round * 37), 0.1f));
        if (round % 5 == 0)
            player.Stop();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    stop = true;
    render.join();
    EXPECT_EQ(allocations, 0);
}

}  // namespace
