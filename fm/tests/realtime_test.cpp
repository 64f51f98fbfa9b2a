// Render, the events and the event queue must not allocate: this program counts every call
// of operator new.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "fm/synth.h"
#include "fm/synth_event.h"
#include "lockfree/spsc_queue.h"
#include "testing/count_allocations.h"

namespace {

TEST(Realtime, RenderAndEventsDoNotAllocate) {
    for (double rate : {32000.0, 48000.0, 96000.0}) {
        // The engine, the queue and the sample buffers are built before the count is read, since
        // constructing them may use the heap.
        auto synth = std::make_unique<fm::Synth>(rate);
        auto queue = std::make_unique<lockfree::SpscQueue<fm::SynthEvent, 256>>();
        auto block = fm::InitVoiceBlock();
        block[165] = 6;   // algorithm 7
        block[166] = 7;   // full feedback
        block[169] = 99;  // vibrato
        block[172] = 3;   // sample and hold
        block[179] = 40;  // portamento
        std::vector<float> left(4096), right(4096);
        // From here to the comparison at the end of the loop body, one allocation fails the test.
        // Test code added in between must not allocate either, which rules out growing a vector,
        // building a long string or adding a SCOPED_TRACE.
        const long before = Allocations();
        synth->LoadVoice(block.data(), block.size());
        for (int key = 40; key < 60; ++key)  // more notes than voices: stealing
            synth->NoteOn(key, 100);
        synth->PitchBend(4000);
        synth->ModWheel(100);
        synth->Aftertouch(90);
        synth->BreathController(70);
        synth->FootController(30);
        // The pedal goes down before the note-offs and comes up after them, so the releases arrive
        // while it is held and lifting it is exercised separately.
        synth->SustainPedal(true);
        synth->Render(left.data(), right.data(), left.size());
        for (int key = 40; key < 60; ++key)
            synth->NoteOff(key);
        synth->SustainPedal(false);
        synth->Render(left.data(), right.data(), 1000);
        synth->AllNotesOff();
        synth->Render(left.data(), right.data(), left.size());
        // The same through the event queue.
        queue->Push(fm::SynthEvent::Voice(block.data(), block.size()));
        fm::SynthEvent on;
        on.type = fm::SynthEvent::Type::NoteOn;
        on.value = 60;
        on.velocity = 90;
        // Six events are queued in all, far below the capacity of 256, so the unchecked results of
        // Push do not matter here.
        queue->Push(on);
        for (auto type :
             {fm::SynthEvent::Type::Aftertouch, fm::SynthEvent::Type::BreathController,
              fm::SynthEvent::Type::FootController, fm::SynthEvent::Type::ResetControllers}) {
            fm::SynthEvent controller;
            controller.type = type;
            controller.value = 100;
            queue->Push(controller);
        }
        // Pop fills e and returns false once the queue is empty, which ends the loop. The voice
        // was pushed first, so it is applied before the note that plays it.
        for (fm::SynthEvent e; queue->Pop(e);)
            fm::Apply(*synth, e);
        synth->Render(left.data(), right.data(), left.size());
        EXPECT_EQ(Allocations(), before) << rate << " Hz";
        // The setup above has used operator new, so a total of zero would mean that the counting
        // is not in effect, and the equality would then hold as 0 == 0 and prove nothing.
        EXPECT_GT(Allocations(), 0);  // the counter is live
    }
}

}  // namespace

namespace {

// An audition resets an engine on the audio thread.
TEST(Realtime, ResetToFreshDoesNotAllocate) {
    auto synth = std::make_unique<fm::Synth>(48000);
    auto block = fm::InitVoiceBlock();
    block[183] = 1;  // chorus
    synth->LoadVoice(block.data(), block.size());
    std::vector<float> left(4096), right(4096);
    // The engine plays a note first, so the reset has a sounding voice and a running chorus to
    // clear.
    synth->NoteOn(60, 100);
    synth->Render(left.data(), right.data(), left.size());
    // Read after the first render, so the count covers the reset, the reload and the next note,
    // not what the engine did before them.
    const long before = Allocations();
    synth->ResetToFresh();
    synth->LoadVoice(block.data(), block.size());
    synth->NoteOn(64, 100);
    synth->Render(left.data(), right.data(), left.size());
    EXPECT_EQ(Allocations(), before);
}

}  // namespace
