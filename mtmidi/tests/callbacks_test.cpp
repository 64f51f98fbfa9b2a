// The driver callbacks and the library state, driven the way the MIDI layer drives them: the
// notices are handed to MIHANDLER and MOHANDLER directly, with buffer headers of the test
// device's input, so that putting a buffer back is seen in the device's queue.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "mtmidi/mtmidi.h"
#include "mtmidi/mtmidi_state.h"
#include "platform/midi_devices.h"
#include "platform/os/window_messages.h"
#include "testing/test_midi_device.h"

namespace {

// One message as the registered window received it. The defaulted comparison covers all four
// fields, so whole lists of posts can be compared with EXPECT_EQ.
struct Posted {
    HWND window;
    unsigned message;
    WPARAM wparam;
    LPARAM lparam;
    bool operator==(const Posted&) const = default;
};

// SetUp prepares the header but does not queue it, so an in-queue flag seen after Deliver can only
// come from the callback putting the buffer back.
class Callbacks : public ::testing::Test {
protected:
    void SetUp() override {
        UseTestMidiDevice();
        TestMidiDevice::Instance().Reset();
        ring = std::make_unique<MidiBuffer>();
        miSetBuffer(ring.get());
        window = RegisterWindow([this](HWND w, unsigned m, WPARAM wp, LPARAM lp) {
            std::lock_guard guard(postedLock);
            posted.push_back({w, m, wp, lp});
            return true;
        });
        ASSERT_EQ(midiInOpen(&device, 0, MIHANDLER, window, CALLBACK_FUNCTION), MMSYSERR_NOERROR);
        ASSERT_EQ(miIsOpen(), 1);
        header.lpData = data;
        header.dwBufferLength = sizeof data;
        ASSERT_EQ(midiInPrepareHeader(device, &header, MidiHeaderSize), MMSYSERR_NOERROR);
    }

    void TearDown() override {
        // The request goes first: the reset hands a queued header to the callback, which would
        // otherwise queue it again, and a queued header cannot be unprepared. The ring and the
        // window go only after the close, because until then a notice may still use them.
        miRequestClose();
        midiInReset(device);
        midiInUnprepareHeader(device, &header, MidiHeaderSize);
        EXPECT_EQ(midiInClose(device), MMSYSERR_NOERROR);
        EXPECT_EQ(miIsOpen(), 0);
        miSetBuffer(nullptr);
        UnregisterWindow(window);
    }

    // The device hands back `header` holding `bytes`.
    void Deliver(const std::vector<std::uint8_t>& bytes) {
        // Takes at most 1024 bytes, the size of data. The header must be out of the device's
        // queue, hence the TakeBack between two deliveries that both put it back.
        std::memcpy(data, bytes.data(), bytes.size());
        header.dwBytesRecorded = static_cast<std::uint32_t>(bytes.size());
        // Marks the buffer as a driver returns it, done and no longer queued. Without clearing the
        // flag here, PutBack could report an earlier queueing.
        header.dwFlags = (header.dwFlags & ~MHDR_INQUEUE) | MHDR_DONE;
        MIHANDLER(device, MIM_LONGDATA, window, reinterpret_cast<std::uintptr_t>(&header), 0);
    }

    bool PutBack() const { return (header.dwFlags & MHDR_INQUEUE) != 0; }

    // Takes the header out of the device's queue again, as a delivery would.
    void TakeBack() {
        miRequestClose();
        midiInReset(device);
        MIHANDLER(device, MIM_OPEN, window, 0, 0);  // clears the close request (and the ring)
    }

    // Reads straight on without wrapping, so from + count must not pass 10240.
    std::vector<std::uint8_t> RingBytes(std::size_t from, std::size_t count) const {
        return std::vector<std::uint8_t>(ring->ring + from, ring->ring + from + count);
    }

    // Copies under the lock that the window's handler takes, so the caller can compare the result
    // without holding it.
    std::vector<Posted> Posts() {
        std::lock_guard guard(postedLock);
        return posted;
    }

    std::unique_ptr<MidiBuffer> ring;
    HWND window = 0;
    HMIDIIN device = 0;
    MIDIHDR header{};
    std::uint8_t data[1024];
    std::mutex postedLock;
    std::vector<Posted> posted;
};

// Values count up from first modulo 256: Bytes(300, 0x10) reaches 0xFF at index 239 and goes on
// with 0x00 at index 240.
std::vector<std::uint8_t> Bytes(std::size_t count, std::uint8_t first = 0) {
    std::vector<std::uint8_t> bytes(count);
    for (std::size_t i = 0; i < count; ++i)
        bytes[i] = static_cast<std::uint8_t>(first + i);
    return bytes;
}

TEST_F(Callbacks, ALongDataNoticeAppendsEveryByteAndPutsTheBufferBack) {
    Deliver({0xF0, 0x43, 0x00, 0x7E, 0xF7});
    EXPECT_EQ(ring->count.load(), 5);
    EXPECT_EQ(ring->writeIndex.load(), 5);
    EXPECT_EQ(ring->readIndex.load(), 0);
    EXPECT_EQ(RingBytes(0, 5), (std::vector<std::uint8_t>{0xF0, 0x43, 0x00, 0x7E, 0xF7}));
    EXPECT_TRUE(PutBack());
    // The open notice inside TakeBack also empties the ring, which is why the next two bytes land
    // in slots 0 and 1 again.
    TakeBack();
    Deliver({0x01, 0x02});  // stored as they come, without looking at them
    EXPECT_EQ(RingBytes(0, 2), (std::vector<std::uint8_t>{0x01, 0x02}));
}

TEST_F(Callbacks, WriteIndexWrapsAfterTheLastSlot) {
    // Equal indices with count 0 mean an empty ring. The first byte takes slot 10239, the index
    // goes to 0, and the second byte takes slot 0 and leaves the index at 1.
    ring->readIndex = 10239;
    ring->writeIndex = 10239;
    ring->count = 0;
    Deliver({0xAA, 0xBB});
    EXPECT_EQ(ring->ring[10239], 0xAA);
    EXPECT_EQ(ring->ring[0], 0xBB);
    EXPECT_EQ(ring->writeIndex.load(), 1);
    EXPECT_EQ(ring->count.load(), 2);
}

TEST_F(Callbacks, AFullRingDropsTheRestOfADeliveryAndStillPutsTheBufferBack) {
    // Room for 240 more: of the 300 bytes, 240 fill slots 10000 to 10239, the write index wraps to
    // 0, and the last 60 are dropped.
    ring->readIndex = 0;
    ring->writeIndex = 10000;
    ring->count = 10000;
    const std::vector<std::uint8_t> delivery = Bytes(300, 0x10);
    Deliver(delivery);
    EXPECT_EQ(ring->count.load(), 10240);
    EXPECT_EQ(ring->writeIndex.load(), 0) << "full: the indices are equal";
    EXPECT_EQ(RingBytes(10000, 240),
              std::vector<std::uint8_t>(delivery.begin(), delivery.begin() + 240));
    EXPECT_TRUE(PutBack());
    TakeBack();
    // A ring that is already full takes nothing and keeps what it holds.
    ring->readIndex = 5;
    // The indices are equal here as in an empty ring; only count tells the two apart. A callback
    // that went by the indices would overwrite the marker in slot 5.
    ring->writeIndex = 5;
    ring->count = 10240;
    ring->ring[5] = 0x77;
    Deliver({0x01, 0x02, 0x03});
    EXPECT_EQ(ring->count.load(), 10240);
    EXPECT_EQ(ring->writeIndex.load(), 5);
    EXPECT_EQ(ring->ring[5], 0x77);
    EXPECT_TRUE(PutBack());
}

TEST_F(Callbacks, TheOpenNoticeEmptiesTheRingAndClearsTheCloseRequest) {
    Deliver(Bytes(10));
    TakeBack();
    Deliver(Bytes(10));
    // Made while the header is still queued, so that the reset below shows whether the request
    // outlived the open notice: if it had, the header would come back and stay out.
    miRequestClose();
    MIHANDLER(device, MIM_OPEN, window, 0, 0);
    EXPECT_EQ(ring->readIndex.load(), 0);
    EXPECT_EQ(ring->writeIndex.load(), 0);
    EXPECT_EQ(ring->count.load(), 0);
    EXPECT_EQ(miIsOpen(), 1);
    midiInReset(device);  // the header, still queued, comes back and goes in again
    EXPECT_TRUE(PutBack()) << "the close request was cleared by the open notice";
    TakeBack();
}

TEST_F(Callbacks, AfterACloseRequestDeliveriesAreCopiedButNotPutBack) {
    miRequestClose();
    Deliver({0xF0, 0x01, 0xF7});
    EXPECT_EQ(ring->count.load(), 3);
    EXPECT_FALSE(PutBack());
    // The request holds until the next open notice, through a close notice.
    MIHANDLER(device, MIM_CLOSE, window, 0, 0);
    EXPECT_EQ(miIsOpen(), 0);
    Deliver({0x02});
    EXPECT_FALSE(PutBack());
    // The device itself was never closed, only the notice was given by hand; this brings the
    // library's state back in line with it before TearDown.
    MIHANDLER(device, MIM_OPEN, window, 0, 0);
}

TEST_F(Callbacks, WithoutARingDeliveriesLeaveNoTraceButBuffersStillGoBack) {
    // A known background: a byte stored through the uninstalled pointer would show up against the
    // zeros.
    std::memset(ring->ring, 0, sizeof ring->ring);
    miSetBuffer(nullptr);
    Deliver({0xF0, 0x01, 0xF7});
    EXPECT_TRUE(PutBack());
    TakeBack();
    Deliver({0xF0, 0x02, 0xF7});
    EXPECT_TRUE(PutBack());
    EXPECT_EQ(ring->count.load(), 0);
    EXPECT_EQ(ring->writeIndex.load(), 0);
    EXPECT_EQ(RingBytes(0, 3), (std::vector<std::uint8_t>{0, 0, 0}));
    miSetBuffer(ring.get());
}

TEST_F(Callbacks, SetBufferZeroesTheCountersButNotTheBytes) {
    Deliver({0x11, 0x22, 0x33});
    TakeBack();
    Deliver({0x11, 0x22, 0x33});
    // Moved by hand so that all three counters are nonzero (1, 3 and 3) before the same ring is
    // installed again.
    ring->readIndex = 1;
    miSetBuffer(ring.get());
    EXPECT_EQ(ring->readIndex.load(), 0);
    EXPECT_EQ(ring->writeIndex.load(), 0);
    EXPECT_EQ(ring->count.load(), 0);
    EXPECT_EQ(RingBytes(0, 3), (std::vector<std::uint8_t>{0x11, 0x22, 0x33}));
}

TEST_F(Callbacks, ErrorNoticesAreIgnored) {
    Deliver({0x01});
    // With the header out of the queue, a set in-queue flag in the loop could only be the work of
    // the notice under test.
    TakeBack();
    std::uint16_t count = ring->count.load();
    for (std::uint16_t message :
         {MIM_ERROR, MIM_LONGERROR, std::uint16_t{0x3C0}, std::uint16_t{0x3CA}}) {
        MIHANDLER(device, message, window, reinterpret_cast<std::uintptr_t>(&header), 0);
        EXPECT_EQ(ring->count.load(), count) << message;
        EXPECT_FALSE(PutBack()) << "a buffer handed back with an error is not put back";
        EXPECT_EQ(miIsOpen(), 1);
    }
    EXPECT_TRUE(Posts().empty());
}

TEST_F(Callbacks, KeyReleasesOnAnyChannelPostTheRemoteControlCommands) {
    struct Case {
        std::uint8_t status, key, velocity;
        WPARAM command;  // 0: nothing posted
    };
    // The first six rows are releases on various channels. The others each miss one condition: a
    // nonzero velocity, a true note-off status (0x8n), a key next to the range (93, 97), or
    // another kind of message (0xBn, 0xAn).
    const Case cases[] = {
        {0x95, 95, 0, 1006}, {0x9F, 96, 0, 1005}, {0x90, 94, 0, 202},    {0x93, 94, 0, 202},
        {0x90, 96, 0, 1005}, {0x9A, 95, 0, 1006}, {0x90, 95, 64, 0},     {0x90, 96, 1, 0},
        {0x85, 95, 0, 0},    {0x80, 96, 0, 0},    {0x90, 93, 0, 0},      {0x90, 97, 0, 0},
        {0xB0, 94, 0, 0},    {0xA0, 96, 0, 0},    {0x90, 0x5E, 0x7F, 0},
    };
    for (const Case& c : cases) {
        {
            std::lock_guard guard(postedLock);
            posted.clear();
        }
        // Status in bits 0-7, key in bits 8-15, velocity in bits 16-23: the first case, 0x95 with
        // key 95 and velocity 0, packs to 0x5F95.
        std::uintptr_t packed =
            c.status | (std::uintptr_t{c.key} << 8) | (std::uintptr_t{c.velocity} << 16);
        MIHANDLER(device, MIM_DATA, window, packed, 0);
        // Stays empty for command 0. Comparing the whole list also catches a command posted twice.
        std::vector<Posted> expected;
        if (c.command)
            expected.push_back({window, WM_REMOTECONTROL, c.command, 0});
        EXPECT_EQ(Posts(), expected) << std::hex << "status " << int(c.status) << std::dec
                                     << " key " << int(c.key) << " velocity " << int(c.velocity);
    }
}

TEST_F(Callbacks, TheRemoteControlWindowIsTheLowHalfOfTheInstanceValue) {
    // The high half is filled with other bits, so a callback that used the whole value as the
    // handle would miss the window.
    std::uintptr_t instance = 0xABCD0000u | window;
    MIHANDLER(device, MIM_DATA, instance, 0x00006090u, 0);  // key 96 released, channel 1
    ASSERT_EQ(Posts().size(), 1u);
    EXPECT_EQ(Posts()[0].window, window);
    EXPECT_EQ(Posts()[0].wparam, 1005u);
}

TEST_F(Callbacks, AnUnregisteredWindowLosesTheKeyWithoutHarm) {
    // A handle that was valid once and now belongs to no window. The key sent to it is 0x5E (94),
    // released, which would post command 202 to a live one.
    HWND gone = RegisterWindow([](HWND, unsigned, WPARAM, LPARAM) { return true; });
    UnregisterWindow(gone);
    MIHANDLER(device, MIM_DATA, gone, 0x00005E90u, 0);
    EXPECT_TRUE(Posts().empty());
}

TEST(OutputCallback, OpenCloseAndDoneNotices) {
    // The library's state outlives a single test, so the open flag is remembered here and set
    // again at the end if it was set.
    const std::uint16_t wasOpen = moIsOpen();
    MOHANDLER(0, MOM_OPEN, 0, 0, 0);
    EXPECT_EQ(moIsOpen(), 1);
    // The counter is never reset and earlier tests may have moved it, so the checks are relative
    // to this value.
    std::uint32_t done = moGetLastMsgID();
    MOHANDLER(0, MOM_DONE, 0, 0, 0);
    MOHANDLER(0, MOM_DONE, 0, 0, 0);
    EXPECT_EQ(moGetLastMsgID(), done + 2);
    MOHANDLER(0, MOM_CLOSE, 0, 0, 0);
    EXPECT_EQ(moIsOpen(), 0);
    MOHANDLER(0, MOM_DONE, 0, 0, 0);  // counting goes on across opens and closes
    EXPECT_EQ(moGetLastMsgID(), done + 3);
    MOHANDLER(0, 0x3C1, 0, 0, 0);  // an input notice means nothing here
    MOHANDLER(0, 0x3CA, 0, 0, 0);
    EXPECT_EQ(moIsOpen(), 0);
    EXPECT_EQ(moGetLastMsgID(), done + 3);
    if (wasOpen)
        MOHANDLER(0, MOM_OPEN, 0, 0, 0);
}

TEST(OutputCallback, TheDoneCounterWrapsToZero) {
    // Written straight into the state, since getting here through notices would take 2^32 - 1 of
    // them.
    mtmidi_detail::state.doneCount = 0xFFFFFFFFu;
    ASSERT_EQ(moGetLastMsgID(), 0xFFFFFFFFu);
    MOHANDLER(0, MOM_DONE, 0, 0, 0);
    EXPECT_EQ(moGetLastMsgID(), 0u);
    MOHANDLER(0, MOM_DONE, 0, 0, 0);
    EXPECT_EQ(moGetLastMsgID(), 1u);
}

TEST(Library, ExitProcedureReturnsOne) {
    // Two different exit codes show that the result does not depend on the argument.
    EXPECT_EQ(WEP(0), 1);
    EXPECT_EQ(WEP(1), 1);
}

TEST(Library, SetBufferWaitsForADeliveryInProgress) {
    auto old = std::make_unique<MidiBuffer>();
    miSetBuffer(old.get());
    // Raising the counter by hand plays the part of a callback caught halfway, without needing one
    // that can be stopped there.
    mtmidi_detail::state.deliveries.fetch_add(1);  // a delivery that still has the old ring
    std::atomic<bool> returned{false};
    std::thread uninstall([&] {
        miSetBuffer(nullptr);
        returned = true;
    });
    // Gives the other thread time to return wrongly. If it starts late, the check below still
    // passes, so a slow machine causes no false failure.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(returned.load()) << "returned while the delivery was still running";
    mtmidi_detail::state.deliveries.fetch_sub(1);  // the delivery ends
    uninstall.join();
    EXPECT_TRUE(returned.load());
    EXPECT_EQ(mtmidi_detail::state.installedBuffer.load(), nullptr);
}

TEST(Library, ConcurrentDeliveriesAndReadsKeepTheRingConsistent) {
    // One producer thread delivering numbered bytes, the test thread consuming them the way
    // the input port does: every byte arrives once, in order, while count stays in range.
    auto ring = std::make_unique<MidiBuffer>();
    miSetBuffer(ring.get());
    MIHANDLER(0, MIM_OPEN, 0, 0, 0);
    miRequestClose();  // no device behind the headers: nothing is put back
    // Over 19 times the ring's size, so both indices wrap again and again during the run.
    constexpr std::uint32_t Total = 200000;
    std::thread producer([&] {
        std::uint8_t chunk[100];
        MIDIHDR header{};
        header.lpData = chunk;
        header.dwBufferLength = sizeof chunk;
        std::uint32_t next = 0;
        while (next < Total) {
            // Deliver only what fits, so that nothing is dropped.
            std::uint32_t room = MidiBuffer::Size - ring->count.load();
            std::uint32_t n = std::min<std::uint32_t>({room, sizeof chunk, Total - next});
            if (n == 0) {
                std::this_thread::yield();
                continue;
            }
            // 251 does not divide 10240 (the remainder is 200), so a byte left over from the
            // previous lap of the ring differs from the one expected in its slot.
            for (std::uint32_t i = 0; i < n; ++i)
                chunk[i] = static_cast<std::uint8_t>((next + i) % 251);
            header.dwBytesRecorded = n;
            // The chunk and the header are reused right away, which works because the bytes are
            // copied before the callback returns.
            MIHANDLER(0, MIM_LONGDATA, 0, reinterpret_cast<std::uintptr_t>(&header), 0);
            next += n;
        }
    });
    std::uint32_t received = 0;
    bool inOrder = true;
    while (received < Total) {
        std::uint16_t count = ring->count.load();
        ASSERT_LE(count, MidiBuffer::Size);
        if (count == 0) {
            std::this_thread::yield();
            continue;
        }
        // The byte is read and the index moved before count goes down: the decrement frees the
        // slot, and in a full ring the producer could overwrite a byte not yet read.
        std::uint16_t position = ring->readIndex.load();
        std::uint8_t byte = ring->ring[position];
        ring->readIndex =
            static_cast<std::uint16_t>(position + 1 == MidiBuffer::Size ? 0 : position + 1);
        ring->count.fetch_sub(1);
        inOrder = inOrder && byte == received % 251;
        ++received;
    }
    producer.join();
    EXPECT_TRUE(inOrder);
    EXPECT_EQ(ring->count.load(), 0);
    MIHANDLER(0, MIM_CLOSE, 0, 0, 0);
    miSetBuffer(nullptr);
}

}  // namespace
