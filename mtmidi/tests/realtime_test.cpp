// The input path keeps the rules of a real-time thread: a delivery from the device through the
// callback into the receive ring, a buffer put back and a remote-control key posted, neither
// allocates nor waits for a lock that the program's side holds. Every allocation of the
// delivering thread is counted (this executable links the counting operator new).

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "mtmidi/mtmidi.h"
#include "platform/midi_devices.h"
#include "platform/midi_handles.h"
#include "platform/os/window_messages.h"
#include "testing/count_allocations.h"
#include "testing/test_midi_device.h"

namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

// Runs `work` on a thread of its own, counting its allocations; false when it has not ended
// within 5 s (it waits for something).
bool RunsWithoutWaiting(std::function<void()> work, unsigned& counted) {
    std::promise<unsigned> result;
    std::thread runner([&] {
        const long before = ThreadAllocations();
        work();
        result.set_value(static_cast<unsigned>(ThreadAllocations() - before));
    });
    auto future = result.get_future();
    const bool ended = future.wait_for(5s) == std::future_status::ready;
    runner.detach();  // joined or not, the test goes on; a waiting runner fails the test
    if (ended)
        counted = future.get();
    return ended;
}

class RealTime : public ::testing::Test {
protected:
    void SetUp() override {
        UseTestMidiDevice();
        TestMidiDevice::Instance().Reset();
        ring = std::make_unique<MidiBuffer>();
        miSetBuffer(ring.get());
        window = RegisterWindow([this](HWND, unsigned message, WPARAM wparam, LPARAM) {
            std::lock_guard guard(lock);
            posted.emplace_back(message, wparam);
            return true;
        });
        ASSERT_EQ(midiInOpen(&device, 0, MIHANDLER, window, CALLBACK_FUNCTION), MMSYSERR_NOERROR);
        header.lpData = data;
        header.dwBufferLength = sizeof data;
        ASSERT_EQ(midiInPrepareHeader(device, &header, MidiHeaderSize), MMSYSERR_NOERROR);
        ASSERT_EQ(midiInAddBuffer(device, &header, MidiHeaderSize), MMSYSERR_NOERROR);
        ASSERT_EQ(midiInStart(device), MMSYSERR_NOERROR);
    }
    void TearDown() override {
        miRequestClose();
        midiInReset(device);
        midiInUnprepareHeader(device, &header, MidiHeaderSize);
        EXPECT_EQ(midiInClose(device), MMSYSERR_NOERROR);
        miSetBuffer(nullptr);
        UnregisterWindow(window);
    }

    std::vector<std::pair<unsigned, WPARAM>> Posted() {
        std::lock_guard guard(lock);
        return posted;
    }

    std::unique_ptr<MidiBuffer> ring;
    HWND window = 0;
    HMIDIIN device = 0;
    MIDIHDR header{};
    std::uint8_t data[64];
    std::mutex lock;
    std::vector<std::pair<unsigned, WPARAM>> posted;
};

// A system-exclusive message of `length` bytes, F0 to F7.
Bytes SysEx(std::size_t length) {
    Bytes message(length, 0x11);
    message.front() = 0xF0;
    message.back() = 0xF7;
    return message;
}

TEST_F(RealTime, TheInputPathNeitherAllocatesNorWaitsForTheProgramsLocks) {
    // The window registry's lock, held by a poster of another window that is running ...
    std::promise<void> entered, release;
    auto released = release.get_future().share();
    HWND busy = RegisterWindow([&](HWND, unsigned, WPARAM, LPARAM) {
        entered.set_value();
        released.wait();
        return true;
    });
    std::thread poster([&] { PostMessage(busy, WM_USER, 0, 0); });
    entered.get_future().wait();
    // ... and the handle table's.
    auto table = HoldHandleTableForTests();

    Bytes input = SysEx(150);  // fills the 64-byte buffer twice and more
    for (std::uint8_t byte : {0x90, 96, 0, 0xF8, 0x95, 94, 0})  // two keys, a clock between
        input.push_back(byte);
    unsigned counted = 0;
    ASSERT_TRUE(
        RunsWithoutWaiting([&] { TestMidiDevice::Instance().DeliverInput(input, 5); }, counted))
        << "the delivery waited for a lock of the program's side";
    EXPECT_EQ(counted, 0u) << "allocations on the MIDI thread";
    EXPECT_EQ(ring->count.load(), 150u) << "every buffer went to the ring and was put back";
    EXPECT_TRUE(Posted().empty()) << "the keys wait for the registry, not the delivery";

    table.unlock();
    release.set_value();
    poster.join();
    FlushMidiThreadMessages();
    EXPECT_EQ(Posted(), (std::vector<std::pair<unsigned, WPARAM>>{{WM_REMOTECONTROL, 1005},
                                                                  {WM_REMOTECONTROL, 202}}));
    UnregisterWindow(busy);
}

// The program's side holds the device (here: its callback runs inside midiInStop) while input
// arrives: the delivery keeps the bytes and returns; they are taken, in order, afterwards.
std::promise<void>* stopEntered = nullptr;
std::shared_future<void>* stopRelease = nullptr;
std::vector<std::uint16_t> keysSeen;  // keys of MIM_DATA, on whichever thread

void Holding(std::uint16_t device, std::uint16_t message, std::uintptr_t, std::uintptr_t param1,
             std::uintptr_t) {
    if (message == MIM_LONGDATA && stopEntered) {
        stopEntered->set_value();
        stopRelease->wait();
    }
    if (message == MIM_DATA)
        keysSeen.push_back(static_cast<std::uint16_t>((param1 >> 8) & 0xFF));
    (void)device;
}

TEST(RealTimeDevice, InputThatArrivesWhileTheProgramHoldsTheDeviceWaitsForItNotTheOtherWay) {
    UseTestMidiDevice();
    TestMidiDevice::Instance().Reset();
    HMIDIIN device = 0;
    ASSERT_EQ(midiInOpen(&device, 0, Holding, 0, CALLBACK_FUNCTION), MMSYSERR_NOERROR);
    std::uint8_t data[16];
    MIDIHDR header{};
    header.lpData = data;
    header.dwBufferLength = sizeof data;
    ASSERT_EQ(midiInPrepareHeader(device, &header, MidiHeaderSize), MMSYSERR_NOERROR);
    ASSERT_EQ(midiInAddBuffer(device, &header, MidiHeaderSize), MMSYSERR_NOERROR);
    ASSERT_EQ(midiInStart(device), MMSYSERR_NOERROR);
    TestMidiDevice::Instance().DeliverInput(Bytes{0xF0, 0x01});  // a partly filled buffer

    std::promise<void> entered, release;
    std::shared_future<void> released = release.get_future().share();
    stopEntered = &entered;
    stopRelease = &released;
    std::thread program([&] { midiInStop(device); });  // hands the buffer back, and waits
    entered.get_future().wait();
    stopEntered = nullptr;
    unsigned counted = 0;
    const Bytes note = {0x90, 60, 1};
    EXPECT_TRUE(RunsWithoutWaiting([&] { TestMidiDevice::Instance().DeliverInput(note); }, counted))
        << "the delivery waited for the program";
    EXPECT_EQ(counted, 0u);
    release.set_value();
    program.join();
    EXPECT_TRUE(keysSeen.empty()) << "kept while the device was held";
    ASSERT_EQ(midiInStart(device), MMSYSERR_NOERROR);
    TestMidiDevice::Instance().DeliverInput(Bytes{0x90, 61, 1});
    EXPECT_EQ(keysSeen, (std::vector<std::uint16_t>{60, 61})) << "then taken first, in order";
    midiInReset(device);
    midiInUnprepareHeader(device, &header, MidiHeaderSize);
    EXPECT_EQ(midiInClose(device), MMSYSERR_NOERROR);
}

}  // namespace
