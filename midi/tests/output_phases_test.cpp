// The output port's queued sending through the steps no other test takes: a Close() while a
// message is being withdrawn, sends and closes while a settle time runs, a bank the device does
// not let go, and calls into the port from the callbacks it runs itself.

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "midi/midi_out.h"
#include "mtmidi/mtmidi.h"
#include "platform/os/ticks.h"
#include "platform/os/window_messages.h"
#include "testing/test_midi_device.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

TestMidiDevice& Device() {
    return TestMidiDevice::Instance();
}

// `count` messages F0 mark 00 F7.
Bytes Messages(std::uint8_t mark, std::uint16_t count = 4) {
    Bytes bytes;
    for (std::uint16_t i = 0; i < count; ++i)
        bytes.insert(bytes.end(), {0xF0, mark, 0x00, 0xF7});
    return bytes;
}

// The mark of each message sent so far (its second byte).
std::vector<int> SentMarks() {
    std::vector<int> marks;
    for (const Bytes& message : Device().SentMessages())
        marks.push_back(message.size() > 1 ? message[1] : -1);
    return marks;
}

// Driven time: every reading of the tick counter is 1 ms later, starting close to the wrap of
// the counter. An event set with At() runs once, from the reading that much after now.
class DrivenTime {
public:
    DrivenTime()
        : source_([this] {
              const std::uint32_t reading = now_++;
              if (event_ && reading - eventStart_ == eventAt_) {
                  auto event = std::move(event_);
                  event_ = nullptr;
                  event();
              }
              return reading;
          }) {}
    DrivenTime(const DrivenTime&) = delete;
    DrivenTime& operator=(const DrivenTime&) = delete;
    void At(std::uint32_t ms, std::function<void()> event) {
        eventStart_ = now_;
        eventAt_ = ms;
        event_ = std::move(event);
    }
    void Pass(std::uint32_t ms) { now_ += ms; }
    std::uint32_t Now() const { return now_; }

private:
    std::uint32_t now_ = 0xFFFFF000u;  // the next reading
    std::uint32_t eventStart_ = 0;     // reading at which At() was called
    std::uint32_t eventAt_ = 0;        // ms after that at which the event runs
    std::function<void()> event_;      // null once it has run
    ScopedTickSource source_;          // installed after the fields it reads
};

// An output port open on device 0 with a notify window, as the population window drives it:
// Pump() once for each WM_MIDIOUTDONE posted.
class OutputPhases : public ::testing::Test {
public:
    void SetUp() override {
        UseTestMidiDevice();
        Device().Reset();
        window = RegisterWindow([this](HWND, unsigned message, WPARAM, LPARAM) {
            if (message == WM_MIDIOUTDONE) {
                std::lock_guard guard(lock);
                ++doneMessages;
            }
            return true;
        });
        out.SetNotifyWindow(window);
        out.SetWakeHook([](std::uint32_t) {});
        ASSERT_TRUE(out.Open());
    }
    void TearDown() override {
        Device().SetFaults({});
        Device().ReleaseWithheldNotices();
        EXPECT_TRUE(out.Close());
        UnregisterWindow(window);
        EXPECT_EQ(Device().OpenOutputCount(), 0u) << "a test left the output device open";
    }
    void RunEventLoop() {
        for (;;) {
            {
                std::lock_guard guard(lock);
                if (doneMessages == 0)
                    return;
                --doneMessages;
            }
            out.Pump();
        }
    }
    // Calls Pump() as each wake-up would, with time passing, until the port is no longer busy.
    void PumpUntilIdle(DrivenTime& time) {
        for (int turn = 0; out.Busy() && turn < 100000; ++turn) {
            time.Pass(1);
            out.Pump();
        }
        ASSERT_FALSE(out.Busy()) << "stuck";
    }
    // A finished callback that appends its mark and result to `finished`.
    OMidiOut::Finished Note(int mark) {
        return [this, mark](bool sent) { finished.push_back({mark, sent}); };
    }

    OMidiOut out{0};
    HWND window = 0;
    std::mutex lock;
    std::size_t doneMessages = 0;
    std::vector<std::pair<int, bool>> finished;
};

using Finishes = std::vector<std::pair<int, bool>>;

// A send's first message is withdrawn after 10000 ms; the Close() that comes while the device
// has not yet let go of it finishes that send first.
TEST_F(OutputPhases, CloseWhileAMessageIsWithdrawn) {
    struct Case {
        const char* what;
        std::uint32_t letGoAfter;  // ms into the Close(); 0: never
        bool closed;               // what Close() says
        OMidiOut::State state;     // the port's state after it
        std::vector<int> marks;    // what reached the device
        Finishes finishes;
    };
    const Case cases[] = {
        {"the device lets go during the withdrawal wait: the rest of the send goes",
         1000,
         true,
         OMidiOut::State::Closed,
         {1, 1, 1, 1},
         {{2, false}, {1, false}}},
        {"the device lets go during the close's own reset",
         OMidiOut::WithdrawTimeout + 1000,
         true,
         OMidiOut::State::Closed,
         {1},
         {{2, false}, {1, false}}},
        {"the device never lets go: the port holds the message and stays open",
         0,
         false,
         OMidiOut::State::Holding,
         {1},
         {{2, false}, {1, false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Device().ClearSentMessages();
        finished.clear();
        DrivenTime time;
        Device().SetFaults({.withholdDone = true, .withholdDoneOnReset = true});
        out.Queue(Messages(1), 4, false, Note(1));
        out.Queue(Messages(2), 4, false, Note(2));
        time.Pass(OMidiOut::DoneTimeout + 1);
        out.Pump();  // withdrawn; the device keeps it
        ASSERT_TRUE(out.Busy());
        ASSERT_EQ(SentMarks(), std::vector<int>{1});
        if (c.letGoAfter != 0)
            time.At(c.letGoAfter, [] {
                Device().SetFaults({});
                Device().ReleaseWithheldNotices();
            });
        EXPECT_EQ(out.Close(), c.closed);
        EXPECT_EQ(out.PortState(), c.state);
        EXPECT_EQ(out.Header() != nullptr, c.state == OMidiOut::State::Holding)
            << "the header is kept exactly while the device holds it";
        EXPECT_EQ(moIsOpen() != 0, !c.closed);
        EXPECT_FALSE(out.Busy());
        EXPECT_EQ(SentMarks(), c.marks);
        EXPECT_EQ(finished, c.finishes) << "the dropped send first, then the one in flight";
        Device().SetFaults({});
        Device().ReleaseWithheldNotices();
        ASSERT_TRUE(out.Close());
        ASSERT_TRUE(out.Open());
        RunEventLoop();  // the late done messages find nothing to do
        Device().ClearSentMessages();
        out.Queue(Messages(3, 1), 1, false, Note(3));
        RunEventLoop();
        EXPECT_EQ(SentMarks(), std::vector<int>{3}) << "the port sends again";
    }
}

// What comes while a bank's settle time of 300 ms runs waits for its end; the bank's finished
// comes at that end, with true.
TEST_F(OutputPhases, WhatComesWhileASettleTimeRuns) {
    constexpr std::uint32_t settle = 300;
    struct Case {
        const char* what;
        std::function<void(OMidiOut&)> act;
        std::vector<int> marks;  // what reached the device after the bank
        bool openAfter;
    };
    const Case cases[] = {
        {"Close", [](OMidiOut& out) { EXPECT_TRUE(out.Close()); }, {}, false},
        {"ChangeDevice", [](OMidiOut& out) { EXPECT_TRUE(out.ChangeDevice(1)); }, {}, true},
        {"SendSysEx", [](OMidiOut& out) { out.SendSysEx(Messages(5, 1).data()); }, {5}, true},
        {"SendLongMessage",
         [](OMidiOut& out) { EXPECT_TRUE(out.SendLongMessage(Messages(6, 1).data(), 4)); },
         {6},
         true},
        {"FinishQueued", [](OMidiOut& out) { out.FinishQueued(); }, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(out.ChangeDevice(0));
        ASSERT_TRUE(out.Open());
        Device().ClearSentMessages();
        finished.clear();
        DrivenTime time;
        out.QueueWhole(Messages(9, 1), settle, Note(9));
        const std::uint32_t start = time.Now();
        RunEventLoop();  // done: the settle time begins
        ASSERT_TRUE(out.Settling());
        c.act(out);
        const std::uint32_t waited = time.Now() - start;
        EXPECT_GT(waited, settle);
        EXPECT_LT(waited, settle + 50);
        EXPECT_FALSE(out.Settling());
        EXPECT_FALSE(out.Busy());
        EXPECT_EQ(finished, (Finishes{{9, true}}));
        std::vector<int> marks = {9};
        marks.insert(marks.end(), c.marks.begin(), c.marks.end());
        EXPECT_EQ(SentMarks(), marks);
        EXPECT_EQ(moIsOpen() != 0, c.openAfter);
    }
}

// A bank that the device does not let go is held, and its finished still comes only at the end
// of its settle time, with false; a send queued meanwhile is dropped then.
TEST_F(OutputPhases, ABankTheDeviceHoldsStillSettles) {
    constexpr std::uint32_t settle = 300;
    DrivenTime time;
    Device().SetFaults({.withholdDone = true, .withholdDoneOnReset = true});
    out.QueueWhole(Messages(9, 1), settle, Note(9));
    out.Queue(Messages(1), 4, false, Note(1));
    time.Pass(OMidiOut::DoneTimeout + 1);
    out.Pump();  // withdrawn
    time.Pass(OMidiOut::WithdrawTimeout + 1);
    out.Pump();  // held
    EXPECT_EQ(out.PortState(), OMidiOut::State::Holding);
    EXPECT_TRUE(out.Settling());
    EXPECT_EQ(finished, (Finishes{{1, false}})) << "the queue is dropped at once";
    out.Queue(Messages(2), 4, false, Note(2));
    time.Pass(settle / 2);
    out.Pump();
    EXPECT_EQ(finished.size(), 1u) << "not before the settle time has passed";
    time.Pass(settle);
    out.Pump();
    EXPECT_EQ(finished, (Finishes{{1, false}, {9, false}, {2, false}}));
    EXPECT_FALSE(out.Busy());
    EXPECT_EQ(SentMarks(), std::vector<int>{9});
}

// Calls into the port from a send's finished, or from the wake hook, while the port's own loop
// runs: that loop goes on with the queue, and nothing goes out twice or out of order.
TEST_F(OutputPhases, CallsFromTheCallbacksThePortRuns) {
    struct Case {
        const char* what;
        std::function<void(OutputPhases&)> whenFirstIsDone;  // from the first send's finished
        bool wakeHookPumps;
        std::vector<int> marks;
        Finishes finishes;
        bool openAfter;
    };
    const Case cases[] = {
        {"nothing", nullptr, false, {1, 1, 1, 1, 2, 2, 2, 2}, {{1, true}, {2, true}}, true},
        {"it queues another send: it goes after the one queued before",
         [](OutputPhases& t) { t.out.Queue(Messages(3), 4, false, t.Note(3)); },
         false,
         {1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3},
         {{1, true}, {2, true}, {3, true}},
         true},
        {"it sends one message blocking: that goes at once, before the queue",
         [](OutputPhases& t) { t.out.SendSysEx(Messages(5, 1).data()); },
         false,
         {1, 1, 1, 1, 5, 2, 2, 2, 2},
         {{1, true}, {2, true}},
         true},
        {"it pumps: nothing more happens than the loop does",
         [](OutputPhases& t) { t.out.Pump(); },
         false,
         {1, 1, 1, 1, 2, 2, 2, 2},
         {{1, true}, {2, true}},
         true},
        {"it drops the queue",
         [](OutputPhases& t) { t.out.DropQueued(); },
         false,
         {1, 1, 1, 1},
         {{1, true}, {2, false}},
         true},
        {"it closes the port",
         [](OutputPhases& t) { EXPECT_TRUE(t.out.Close()); },
         false,
         {1, 1, 1, 1},
         {{1, true}, {2, false}},
         false},
        {"the wake hook pumps at once: the running loop takes each done notice",
         nullptr,
         true,
         {1, 1, 1, 1, 2, 2, 2, 2},
         {{1, true}, {2, true}},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(out.Open());
        Device().ClearSentMessages();
        finished.clear();
        if (c.wakeHookPumps)
            out.SetWakeHook([this](std::uint32_t) { out.Pump(); });
        out.Queue(Messages(1), 4, false, [this, &c](bool sent) {
            finished.push_back({1, sent});
            if (c.whenFirstIsDone)
                c.whenFirstIsDone(*this);
        });
        out.Queue(Messages(2), 4, false, Note(2));
        RunEventLoop();
        EXPECT_FALSE(out.Busy());
        EXPECT_EQ(SentMarks(), c.marks);
        EXPECT_EQ(finished, c.finishes);
        EXPECT_EQ(moIsOpen() != 0, c.openAfter);
        out.SetWakeHook([](std::uint32_t) {});
    }
}

}  // namespace
