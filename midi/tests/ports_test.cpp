// The input and output ports against the in-process test device, with driven time: open,
// close and switch, their time-outs, reading the ring, and how bytes become long messages.

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <vector>

#include "midi/midi_in.h"
#include "midi/midi_out.h"
#include "platform/os/memory.h"
#include "platform/os/ticks.h"
#include "platform/os/window_messages.h"
#include "testing/test_midi_device.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Each call gives the same process-wide device, so faults, sent messages and open counts set in
// one test would carry into the next. That is why the fixtures reset it before a test begins.
TestMidiDevice& Device() {
    return TestMidiDevice::Instance();
}

// Driven time: every reading of the tick counter advances it by 1 ms, starting close to the
// wrap of the 32-bit counter so that every wait also crosses it. Elapsed() says how much
// time the code under test has waited.
class DrivenTime {
public:
    // The default start lies 4096 ms below the wrap, so a wait of 5000 ms runs from 0xFFFFF000
    // over zero to 904. The lambda keeps its own share of the counter. It returns the value before
    // the increment, so the first reading equals the start.
    explicit DrivenTime(std::uint32_t start = 0xFFFFF000u)
        : start_(start), now_(std::make_shared<std::uint32_t>(start)),
          source_([now = now_] { return (*now)++; }) {}
    // Unsigned subtraction stays right across the wrap: a counter at 0x10 with the default start
    // gives 0x1010, or 4112 ms. It looks at the counter directly and not through the tick source,
    // so asking costs no time.
    std::uint32_t Elapsed() const { return *now_ - start_; }
    // Moves the start up to the counter and leaves the counter alone, so the code under test sees
    // time run on without a jump.
    void Restart() { start_ = *now_; }

private:
    std::uint32_t start_;
    std::shared_ptr<std::uint32_t> now_;
    // Declared last because members are initialised in this order and its lambda copies now_. It
    // is also destroyed first, which ends the driven time before the counter is given up.
    ScopedTickSource source_;
};

// Common ground for the input and the output tests. Ports made inside a test body are gone before
// TearDown runs, so the open counts checked there show what their Close() or destructor left
// behind.
class Ports : public ::testing::Test {
protected:
    void SetUp() override {
        UseTestMidiDevice();
        Device().Reset();
        // Four devices each way make 0 to 3 the numbers that exist. The tests for a missing device
        // use 9 for input and 7 for output.
        Device().SetInputDevices({"In A", "In B", "In C", "In D"});
        Device().SetOutputDevices({{"Out A"}, {"Out B"}, {"Out C"}, {"Out D"}});
        // The open state asked for here is not tied to one port object. A port left open by an
        // earlier test would make the results below meaningless, so the test stops here.
        ASSERT_EQ(miIsOpen(), 0);
        ASSERT_EQ(moIsOpen(), 0);
    }
    void TearDown() override {
        // The faults go first and the kept-back notices follow, so that a close still waiting for
        // its notice can end before the devices are counted. An allocation failure that was armed
        // but not used up is switched off too.
        Device().SetFaults({});
        Device().ReleaseWithheldNotices();
        FailBlockAllocation(0);
        EXPECT_EQ(Device().OpenInputCount(), 0u) << "a test left an input device open";
        EXPECT_EQ(Device().OpenOutputCount(), 0u) << "a test left an output device open";
    }
};

// ---------------------------------------------------------------------------------------------
// Input port.

using InputPort = Ports;

TEST_F(InputPort, OpenWithNoDeviceFailsAndOpensNothing) {
    OMidiIn in(NoDevice);
    EXPECT_FALSE(in.Open());
    EXPECT_EQ(Device().OpenInputCount(), 0u);
    EXPECT_EQ(in.Header(), nullptr);
    EXPECT_EQ(in.InputData(), nullptr);
}

// A device can record long input only into a buffer it has been given, so a successful open must
// already have prepared one header and queued it.
TEST_F(InputPort, OpenQueuesOneBufferOfTheDevice) {
    OMidiIn in(2);
    ASSERT_TRUE(in.Open());
    EXPECT_EQ(miIsOpen(), 1);
    EXPECT_EQ(Device().OpenInputDevices(), std::vector<unsigned>{2});
    ASSERT_NE(in.Header(), nullptr);
    EXPECT_EQ(in.Header()->lpData, in.InputData());
    EXPECT_EQ(in.Header()->dwBufferLength, 1024u);
    EXPECT_EQ(in.Header()->dwUser, 0u);
    // While this flag is set the buffer belongs to the device, and the port must neither free nor
    // reuse it.
    EXPECT_TRUE(in.Header()->dwFlags & MHDR_INQUEUE);
    EXPECT_TRUE(in.Header()->dwFlags & MHDR_PREPARED);
    // Open again: nothing more is done.
    const MIDIHDR* header = in.Header();
    EXPECT_TRUE(in.Open());
    // The same pointer shows that the second Open() allocated and queued nothing. A second buffer
    // would also leave the first without an owner.
    EXPECT_EQ(in.Header(), header);
    EXPECT_EQ(Device().OpenInputCount(), 1u);
    EXPECT_TRUE(in.Close());
    EXPECT_EQ(in.Header(), nullptr);
    EXPECT_EQ(in.InputData(), nullptr);
    EXPECT_EQ(miIsOpen(), 0);
}

// A failed open is not final: the device may still answer later. The test follows the port from
// the time-out through the late notice and a failed retry to input that flows.
TEST_F(InputPort, OpenTimesOutWhenTheOpenNoticeDoesNotCome) {
    OMidiIn in(0);
    Device().SetFaults({.withholdInputOpen = true});
    {
        DrivenTime time;
        EXPECT_FALSE(in.Open());
        EXPECT_GT(time.Elapsed(), 5000u);
        // Each reading of the clock costs 1 ms, so the small margin also bounds how many readings
        // may follow once the time-out has passed.
        EXPECT_LE(time.Elapsed(), 5003u);
    }
    EXPECT_EQ(in.Header(), nullptr) << "nothing is kept after a failed open";
    // The port remembers that a notice is still due, which lets a later Open() take over the
    // device that opened late.
    EXPECT_EQ(in.PortState(), OMidiIn::State::AwaitingOpen);
    EXPECT_EQ(in.InputData(), nullptr);
    // The late notice opens it after all. The next Open() gives the device its buffer, so
    // that input flows.
    Device().ReleaseWithheldNotices();
    EXPECT_EQ(miIsOpen(), 1);
    // Without the blocks the device cannot deliver: that Open() fails, and a later one retries.
    FailBlockAllocation(1);
    // The armed failure hits the first allocation of this call and is then used up, so the Open()
    // below succeeds without its being switched off.
    EXPECT_FALSE(in.Open());
    EXPECT_EQ(in.Header(), nullptr);
    ASSERT_TRUE(in.Open());
    ASSERT_NE(in.Header(), nullptr);
    Device().DeliverInput(Bytes{0xF0, 0x01, 0xF7});
    std::uint8_t byte = 0;
    EXPECT_TRUE(in.TryReadByte(byte));
    // Still one device: the retries finished the late open and did not open the device a second
    // time.
    EXPECT_EQ(Device().OpenInputCount(), 1u);
    EXPECT_TRUE(in.Close());
}

TEST_F(InputPort, OpenOfADeviceThatDoesNotExistFailsAtOnceAndSaysWhy) {
    OMidiIn in(9);
    // With driven time, a wait for the notice would show here as more than 5000 ms, though the
    // test itself would take next to no real time.
    DrivenTime time;
    EXPECT_FALSE(in.Open());
    EXPECT_LT(time.Elapsed(), 100u) << "no notice can come: the open does not wait for one";
    EXPECT_EQ(Device().OpenInputCount(), 0u);
    EXPECT_NE(MidiLastErrorText().find("does not exist"), std::string::npos);
    EXPECT_EQ(in.LastFailure(), MidiLastErrorText());
    EXPECT_EQ(miIsOpen(), 0);
    // The same port opens another device at once, and forgets the reason.
    in.ChangeDevice(1);
    EXPECT_TRUE(in.Open());
    // A successful open clears the stored reason, so a text found here belongs to the latest
    // attempt.
    EXPECT_EQ(in.LastFailure(), "");
    EXPECT_TRUE(in.Close());
}

// Both ports fail one after the other here, so a reason shared between them would show up as the
// input's text on the output port.
TEST_F(Ports, WithoutAnyMidiSystemBothOpensFailAtOnceWithThatReason) {
    UseNoMidiSystem("no ALSA sequencer; no JACK server");
    {
        OMidiIn in(0);
        OMidiOut out(0);
        DrivenTime time;
        EXPECT_FALSE(in.Open());
        EXPECT_FALSE(out.Open());
        EXPECT_LT(time.Elapsed(), 100u);
        EXPECT_EQ(
            in.LastFailure(),
            "MIDI input device 0: no MIDI system reachable (no ALSA sequencer; no JACK server)");
        EXPECT_EQ(out.LastFailure(), "MIDI output device 0: no MIDI system reachable (no ALSA "
                                     "sequencer; no JACK server)")
            << "the reason is the system's, not the input's failure before it";
    }
    // Both ports have left their scope by now, so neither of them lives on into the time when the
    // test device is back.
    UseTestMidiDevice();
}

// Three causes, each with its own text: no number chosen, no answer in time, and no memory. The
// middle block also shows that both ports recover once their notices arrive.
TEST_F(Ports, EachFailedOpenSaysWhy) {
    {
        OMidiIn in(NoDevice);
        OMidiOut out(NoDevice);
        EXPECT_FALSE(in.Open());
        EXPECT_FALSE(out.Open());
        EXPECT_EQ(in.LastFailure(), "no device chosen");
        EXPECT_EQ(out.LastFailure(), "no device chosen");
    }
    {
        OMidiIn in(0);
        OMidiOut out(0);
        // Both notices are held back together, so each Open() runs through its full 5000 ms of
        // driven time. One release below then answers both.
        Device().SetFaults({.withholdInputOpen = true, .withholdOutputOpen = true});
        DrivenTime time;
        EXPECT_FALSE(in.Open());
        EXPECT_FALSE(out.Open());
        EXPECT_EQ(in.LastFailure(), "no answer from the device within 5000 ms");
        EXPECT_EQ(out.LastFailure(), "no answer from the device within 5000 ms");
        Device().ReleaseWithheldNotices();
        EXPECT_TRUE(in.Open());
        EXPECT_TRUE(out.Open());
        EXPECT_TRUE(in.Close());
        EXPECT_TRUE(out.Close());
    }
    {
        OMidiOut out(0);
        FailBlockAllocation(1);
        EXPECT_FALSE(out.Open());
        EXPECT_EQ(out.LastFailure(), "no memory for the send buffer");
    }
}

// Allocating before opening means that a failure needs no device to be closed again. The number
// passed counts allocations from that moment: 1 fails the next one, 2 the one after it.
TEST_F(InputPort, BlocksThatCannotBeHadFailTheOpenBeforeTheDeviceIsTouched) {
    for (unsigned failing : {1u, 2u}) {  // the input buffer, then the header
        OMidiIn in(0);
        // Armed after the port is made, because its constructor already takes a block for the ring
        // and would use up the count.
        FailBlockAllocation(failing);
        EXPECT_FALSE(in.Open()) << failing;
        EXPECT_EQ(Device().OpenInputCount(), 0u) << failing;
        EXPECT_EQ(miIsOpen(), 0);
        FailBlockAllocation(0);
        EXPECT_TRUE(in.Open()) << "the next open works";
        EXPECT_TRUE(in.Close());
    }
    FailBlockAllocation(1);  // the ring itself
    // The constructor cannot report the failure, so the port exists without a ring. Opening,
    // reading and clearing must each cope with that.
    OMidiIn noRing(0);
    EXPECT_EQ(noRing.Ring(), nullptr);
    EXPECT_FALSE(noRing.Open());
    std::uint8_t byte;
    EXPECT_FALSE(noRing.TryReadByte(byte));
    noRing.ClearBuffer();
}

// The message has 2002 bytes: it fills the 1024-byte input buffer more than once, yet fits the
// ring of 10240 slots. Its data stays below 128, so no byte in the middle can be taken for a
// status byte.
TEST_F(InputPort, ReceivedBytesAreReadInArrivalOrderWhateverTheChunks) {
    Bytes message = {0xF0};
    for (int i = 0; i < 2000; ++i)  // longer than the input buffer
        message.push_back(static_cast<std::uint8_t>(i % 128));
    message.push_back(0xF7);
    // 1023, 1024 and 1025 lie on both sides of the input buffer's size, where a byte could be lost
    // or doubled as one buffer is handed back and the next begins. Each size gets a new port and
    // so an empty ring.
    for (std::size_t chunk : {0u, 1u, 3u, 64u, 1023u, 1024u, 1025u}) {
        OMidiIn in(0);
        ASSERT_TRUE(in.Open());
        Device().DeliverInput(message, chunk);
        Bytes read;
        std::uint8_t byte;
        while (in.TryReadByte(byte))
            read.push_back(byte);
        EXPECT_EQ(read, message) << "chunks of " << chunk;
        EXPECT_TRUE(in.Close());
    }
}

TEST_F(InputPort, ReadByteWaitsTenSecondsForEachByte) {
    OMidiIn in(0);
    ASSERT_TRUE(in.Open());
    Device().DeliverInput(Bytes{0xF0, 0x01, 0xF7});
    DrivenTime time;
    std::uint8_t byte = 0;
    for (std::uint8_t expected : {0xF0, 0x01, 0xF7}) {
        ASSERT_TRUE(in.ReadByte(byte));
        EXPECT_EQ(byte, expected);
    }
    EXPECT_LT(time.Elapsed(), 10u) << "bytes that are there are read at once";
    // The three bytes are used up. Starting the count again here makes the limits below measure
    // the wait for the fourth byte alone.
    time.Restart();
    EXPECT_FALSE(in.ReadByte(byte));
    EXPECT_GT(time.Elapsed(), 10000u);
    EXPECT_LE(time.Elapsed(), 10003u);
    EXPECT_TRUE(in.Close());
}

TEST_F(InputPort, ReadByteTakesAByteThatArrivesWhileItWaits) {
    OMidiIn in(0);
    ASSERT_TRUE(in.Open());
    // The byte comes 9000 ms into the wait: the tick source delivers it.
    auto now = std::make_shared<std::uint32_t>(100);
    // The waiting code drives its own event: its reading number 9000 delivers the message. The
    // counter moves on before the delivery, so clock readings made during it see later values and
    // cannot deliver twice.
    ScopedTickSource time([now] {
        if (++*now == 9100)
            Device().DeliverInput(Bytes{0xF0, 0x42, 0xF7});
        return *now;
    });
    std::uint8_t byte = 0;
    ASSERT_TRUE(in.ReadByte(byte));
    EXPECT_EQ(byte, 0xF0);
    EXPECT_TRUE(in.Close());
}

// Starts at the last slot: F0 goes into slot 10239 and F7 into slot 0, so both the writing and the
// reading have to wrap.
TEST_F(InputPort, TryReadByteWrapsTheReadIndex) {
    OMidiIn in(0);
    ASSERT_TRUE(in.Open());
    // Equal indexes mean an empty ring, wherever they stand, so the pair can be moved together
    // while nothing is stored.
    in.Ring()->readIndex = 10239;
    in.Ring()->writeIndex = 10239;
    Device().DeliverInput(Bytes{0xF0, 0xF7});
    std::uint8_t byte = 0;
    ASSERT_TRUE(in.TryReadByte(byte));
    EXPECT_EQ(byte, 0xF0);
    EXPECT_EQ(in.Ring()->readIndex.load(), 0);
    ASSERT_TRUE(in.TryReadByte(byte));
    EXPECT_EQ(byte, 0xF7);
    EXPECT_FALSE(in.TryReadByte(byte));
    EXPECT_TRUE(in.Close());
}

// The ring belongs to the port and not to the open device, so closing keeps its bytes.
// ReopeningEmptiesTheRing shows where they are dropped.
TEST_F(InputPort, BytesThatArrivedBeforeCloseCanBeReadAfterIt) {
    OMidiIn in(0);
    ASSERT_TRUE(in.Open());
    Device().DeliverInput(Bytes{0xF0, 0x01, 0x02});  // unfinished: still in the device's buffer
    Device().DeliverInput(Bytes{0x03});
    ASSERT_TRUE(in.Close());  // the reset hands the buffer back with what it recorded
    Bytes read;
    std::uint8_t byte;
    while (in.TryReadByte(byte))
        read.push_back(byte);
    EXPECT_EQ(read, (Bytes{0xF0, 0x01, 0x02, 0x03}));
}

TEST_F(InputPort, ClearBufferDiscardsWhatTheRingHolds) {
    OMidiIn in(0);
    ASSERT_TRUE(in.Open());
    Device().DeliverInput(Bytes{0xF0, 0x01, 0xF7});
    in.ClearBuffer();
    std::uint8_t byte;
    EXPECT_FALSE(in.TryReadByte(byte));
    // Clearing empties the ring but leaves the device open with its buffer queued, so the next
    // input is stored as before.
    Device().DeliverInput(Bytes{0xF0, 0x02, 0xF7});
    ASSERT_TRUE(in.TryReadByte(byte));
    EXPECT_EQ(byte, 0xF0);
    EXPECT_TRUE(in.Close());
}

TEST_F(InputPort, ReopeningEmptiesTheRing) {
    OMidiIn in(0);
    ASSERT_TRUE(in.Open());
    Device().DeliverInput(Bytes{0xF0, 0x01, 0xF7});
    ASSERT_TRUE(in.Close());
    ASSERT_TRUE(in.Open());
    std::uint8_t byte;
    EXPECT_FALSE(in.TryReadByte(byte));
    EXPECT_TRUE(in.Close());
}

// Until the close notice comes, the device may still write to the buffer. The port therefore keeps
// its blocks through the failed close and frees them in a later Close(), after the notice.
TEST_F(InputPort, CloseTimesOutWhenTheCloseNoticeDoesNotComeAndKeepsTheBlocks) {
    OMidiIn in(0);
    ASSERT_TRUE(in.Open());
    Device().SetFaults({.withholdInputClose = true});
    {
        DrivenTime time;
        EXPECT_FALSE(in.Close());
        EXPECT_GT(time.Elapsed(), 5000u);
        EXPECT_LE(time.Elapsed(), 5003u);
    }
    EXPECT_NE(in.Header(), nullptr) << "kept: the device may still hold them";
    EXPECT_EQ(in.PortState(), OMidiIn::State::Closing);
    EXPECT_NE(in.InputData(), nullptr);
    EXPECT_EQ(miIsOpen(), 1) << "closing";
    {
        DrivenTime time;
        // Switching closes the old device first. As that fails again, the port keeps number 0,
        // which is checked below, and does not go on to device 1.
        EXPECT_FALSE(in.ChangeDevice(1)) << "the close fails again";
    }
    Device().SetFaults({});
    Device().ReleaseWithheldNotices();
    // The late notice alone ends the open state, but the blocks stay until the Close() below
    // releases them.
    EXPECT_EQ(miIsOpen(), 0);
    EXPECT_EQ(in.DeviceId(), 0);
    EXPECT_TRUE(in.Close());
    EXPECT_EQ(in.Header(), nullptr) << "released once the device has let go";
    EXPECT_EQ(in.PortState(), OMidiIn::State::Closed);
}

TEST_F(InputPort, ChangeDevice) {
    {
        SCOPED_TRACE("while closed it only stores the number");
        OMidiIn in(0);
        EXPECT_TRUE(in.ChangeDevice(3));
        EXPECT_EQ(in.DeviceId(), 3);
        EXPECT_EQ(Device().OpenInputCount(), 0u);
        ASSERT_TRUE(in.Open());
        EXPECT_EQ(Device().OpenInputDevices(), std::vector<unsigned>{3});
        EXPECT_TRUE(in.Close());
    }
    {
        SCOPED_TRACE("the same number while open keeps the device and the bytes");
        OMidiIn in(1);
        ASSERT_TRUE(in.Open());
        // These bytes are the proof: a port that closed and opened again for the same number would
        // have emptied its ring.
        Device().DeliverInput(Bytes{0xF0, 0x05, 0xF7});
        EXPECT_TRUE(in.ChangeDevice(1));
        EXPECT_EQ(Device().OpenInputDevices(), std::vector<unsigned>{1});
        std::uint8_t byte;
        EXPECT_TRUE(in.TryReadByte(byte));
        EXPECT_TRUE(in.Close());
    }
    {
        SCOPED_TRACE("another number while open switches the device");
        OMidiIn in(1);
        ASSERT_TRUE(in.Open());
        EXPECT_TRUE(in.ChangeDevice(2));
        EXPECT_EQ(Device().OpenInputDevices(), std::vector<unsigned>{2});
        EXPECT_TRUE(in.Close());
    }
    {
        SCOPED_TRACE("no device while open closes and fails");
        OMidiIn in(1);
        ASSERT_TRUE(in.Open());
        // The close itself succeeds, but the result says whether the port can go on working, and
        // with no device it cannot. The new number is stored all the same.
        EXPECT_FALSE(in.ChangeDevice(NoDevice));
        EXPECT_EQ(in.DeviceId(), NoDevice);
        EXPECT_EQ(Device().OpenInputCount(), 0u);
        EXPECT_EQ(miIsOpen(), 0);
    }
}

TEST_F(InputPort, DestroyingAnOpenPortClosesTheDevice) {
    auto in = std::make_unique<OMidiIn>(0);
    ASSERT_TRUE(in->Open());
    in.reset();
    EXPECT_EQ(miIsOpen(), 0);
    EXPECT_EQ(Device().OpenInputCount(), 0u);
    // Input now finds no ring: nothing is stored anywhere and nothing breaks.
    OMidiIn other(0);
    // Takes the ring away from the input side after the port was made. Open() does not put it
    // back, so what arrives has nowhere to go and the port's own ring stays empty.
    miSetBuffer(nullptr);
    ASSERT_TRUE(other.Open());
    Device().DeliverInput(Bytes{0xF0, 0x01, 0xF7});
    std::uint8_t byte;
    EXPECT_FALSE(other.TryReadByte(byte));
    EXPECT_TRUE(other.Close());
}

// A note-on with velocity 0 counts as a release. In chunks of two the input arrives as 93 94, 00
// 95, 00 60, 100 96, 00, so both the running status and half-read notes must survive from one
// chunk to the next. Notes 94, 95 and 96 post 202, 1006 and 1005 in that order; the press of note
// 60 posts nothing.
TEST_F(InputPort, KeyReleasesReachTheNotifyWindow) {
    std::mutex lock;
    std::vector<std::pair<unsigned, WPARAM>> posted;
    HWND window = RegisterWindow([&](HWND, unsigned message, WPARAM wparam, LPARAM) {
        std::lock_guard guard(lock);
        posted.emplace_back(message, wparam);
        return true;
    });
    OMidiIn in(0);
    in.SetNotifyWindow(window);
    ASSERT_TRUE(in.Open());
    // Running status: one status byte, then three key releases; a real key press between.
    Device().DeliverInput(Bytes{0x93, 94, 0, 95, 0, 60, 100, 96, 0}, 2);
    Device().DeliverInput(Bytes{0x80, 95, 0});  // note-off: nothing
    // The port is closed before its window goes, so no input can be posted to a window that is no
    // longer registered.
    EXPECT_TRUE(in.Close());
    UnregisterWindow(window);
    std::lock_guard guard(lock);
    EXPECT_EQ(posted,
              (std::vector<std::pair<unsigned, WPARAM>>{
                  {WM_REMOTECONTROL, 202}, {WM_REMOTECONTROL, 1006}, {WM_REMOTECONTROL, 1005}}));
}

// ---------------------------------------------------------------------------------------------
// Output port.

using OutputPort = Ports;

// The sizes show where the port cut the byte stream into messages, which the joined bytes alone
// would not.
std::vector<std::size_t> SentLengths() {
    std::vector<std::size_t> lengths;
    for (const Bytes& message : Device().SentMessages())
        lengths.push_back(message.size());
    return lengths;
}

TEST_F(OutputPort, OpenWithNoDeviceFailsAndAllocatesNothing) {
    OMidiOut out(NoDevice);
    EXPECT_FALSE(out.Open());
    EXPECT_EQ(out.SendBuffer(), nullptr);
    EXPECT_EQ(Device().OpenOutputCount(), 0u);
}

TEST_F(OutputPort, OpenAndClose) {
    OMidiOut out(1);
    ASSERT_TRUE(out.Open());
    EXPECT_EQ(moIsOpen(), 1);
    EXPECT_NE(out.SendBuffer(), nullptr);
    EXPECT_EQ(out.Fill(), 0);
    EXPECT_EQ(Device().OpenOutputDevices(), std::vector<unsigned>{1});
    EXPECT_TRUE(out.Open()) << "already open";
    EXPECT_EQ(Device().OpenOutputCount(), 1u);
    EXPECT_TRUE(out.Close());
    EXPECT_EQ(moIsOpen(), 0);
    EXPECT_EQ(out.SendBuffer(), nullptr);
    EXPECT_TRUE(out.Close()) << "already closed";
}

// The output side of the late-open test. The send buffer is allocated only after the open notice,
// so a timed-out open has nothing to free, and the retry after the late notice can still fail for
// want of memory.
TEST_F(OutputPort, OpenAndCloseTimeOutWithoutTheirNotices) {
    OMidiOut out(0);
    Device().SetFaults({.withholdOutputOpen = true});
    {
        DrivenTime time;
        EXPECT_FALSE(out.Open());
        EXPECT_GT(time.Elapsed(), 5000u);
        EXPECT_LE(time.Elapsed(), 5003u);
    }
    EXPECT_EQ(out.SendBuffer(), nullptr) << "nothing is allocated";
    EXPECT_EQ(out.PortState(), OMidiOut::State::AwaitingOpen);
    Device().ReleaseWithheldNotices();
    FailBlockAllocation(1);
    EXPECT_FALSE(out.Open()) << "opened late, but no send buffer to be had";
    EXPECT_EQ(out.SendBuffer(), nullptr);
    ASSERT_TRUE(out.Open()) << "the late notice opened it";
    out.SendSysEx(Bytes{0xF0, 0x01, 0xF7}.data());
    EXPECT_EQ(Device().SentMessages().size(), 1u) << "and the port can send";
    Device().SetFaults({.withholdOutputClose = true});
    {
        DrivenTime time;
        EXPECT_FALSE(out.Close());
        EXPECT_GT(time.Elapsed(), 5000u);
    }
    // The close has not ended, so the block stays until the Close() at the end finds the device
    // gone.
    EXPECT_NE(out.SendBuffer(), nullptr) << "the send buffer stays";
    EXPECT_EQ(out.PortState(), OMidiOut::State::Closing);
    Device().SetFaults({});
    Device().ReleaseWithheldNotices();
    EXPECT_TRUE(out.Close());
}

TEST_F(OutputPort, OpenOfADeviceThatDoesNotExistFailsAtOnceAndSaysWhy) {
    OMidiOut out(7);
    DrivenTime time;
    EXPECT_FALSE(out.Open());
    EXPECT_LT(time.Elapsed(), 100u) << "no notice can come: the open does not wait for one";
    EXPECT_EQ(Device().OpenOutputCount(), 0u);
    EXPECT_NE(out.LastFailure().find("MIDI output device 7 does not exist"), std::string::npos)
        << out.LastFailure();
    EXPECT_EQ(out.SendBuffer(), nullptr) << "nothing kept";
    EXPECT_EQ(moIsOpen(), 0);
}

TEST_F(OutputPort, ASendBufferThatCannotBeHadFailsTheOpen) {
    OMidiOut out(0);
    FailBlockAllocation(1);
    EXPECT_FALSE(out.Open());
    // The failure left no device open, so there is nothing for the caller to close.
    EXPECT_EQ(Device().OpenOutputCount(), 0u);
}

// On an open port F7 would send the buffer. Here the bytes are dropped, and nothing is saved up
// for a later open.
TEST_F(OutputPort, PutByteWhileClosedChangesNothing) {
    OMidiOut out(0);
    out.PutByte(0xF0);
    out.PutByte(0xF7);
    EXPECT_EQ(out.Fill(), 0);
    EXPECT_TRUE(Device().SentMessages().empty());
}

// A message goes out at an end byte or when 1024 bytes are waiting, whichever comes first. The
// 2000-byte message thus leaves as 1024 and then 976 bytes, and 1024 bytes without any F7 still
// go.
TEST_F(OutputPort, HowBytesBecomeLongMessages) {
    struct Case {
        const char* what;
        Bytes bytes;
        std::vector<std::size_t> sent;
        std::uint16_t fillAfter;
    };
    Bytes longMessage(2000, 0x11);
    longMessage.front() = 0xF0;
    longMessage.back() = 0xF7;
    const Case cases[] = {
        {"an end byte into an empty buffer", {0xF7}, {1}, 0},
        {"a 2000-byte message", longMessage, {1024, 976}, 0},
        {"a message without its end", {0xF0, 0x43, 0x00}, {}, 3},
        {"two messages", {0xF0, 0x01, 0xF7, 0xF0, 0x02, 0x03, 0xF7}, {3, 4}, 0},
        {"exactly a buffer", Bytes(1024, 0x22), {1024}, 0},
    };
    for (const Case& c : cases) {
        Device().ClearSentMessages();
        OMidiOut out(0);
        // A new port for each case, because the three bytes left waiting by the unfinished message
        // would otherwise lead the next one.
        ASSERT_TRUE(out.Open());
        for (std::uint8_t byte : c.bytes)
            out.PutByte(byte);
        EXPECT_EQ(SentLengths(), c.sent) << c.what;
        EXPECT_EQ(out.Fill(), c.fillAfter) << c.what;
        EXPECT_EQ(out.Header(), nullptr) << c.what << ": the header lives only during a flush";
        Bytes all;
        for (const Bytes& message : Device().SentMessages())
            all.insert(all.end(), message.begin(), message.end());
        // What was sent must be the front part of the input, unchanged and in order. For the
        // unfinished message that part is empty.
        EXPECT_EQ(all, Bytes(c.bytes.begin(), c.bytes.begin() + static_cast<long>(all.size())))
            << c.what;
        EXPECT_TRUE(out.Close());
    }
}

TEST_F(OutputPort, FlushWithAnEmptyBufferSendsNothing) {
    OMidiOut out(0);
    ASSERT_TRUE(out.Open());
    out.Flush();
    EXPECT_TRUE(Device().SentMessages().empty());
    out.PutByte(0xF0);
    out.PutByte(0x01);
    // An explicit flush sends what is waiting even without an end byte.
    out.Flush();
    EXPECT_EQ(Device().SentMessages(), (std::vector<Bytes>{{0xF0, 0x01}}));
    EXPECT_EQ(out.Fill(), 0);
    EXPECT_TRUE(out.Close());
}

TEST_F(OutputPort, UnfinishedBytesAreLostOnClose) {
    OMidiOut out(0);
    ASSERT_TRUE(out.Open());
    out.PutByte(0xF0);
    out.PutByte(0x01);
    ASSERT_TRUE(out.Close());
    EXPECT_TRUE(Device().SentMessages().empty());
    ASSERT_TRUE(out.Open());
    EXPECT_EQ(out.Fill(), 0);
    // If the two old bytes had survived the close, this end byte would send three bytes and not
    // one.
    out.PutByte(0xF7);
    EXPECT_EQ(Device().SentMessages(), (std::vector<Bytes>{{0xF7}}));
    EXPECT_TRUE(out.Close());
}

TEST_F(OutputPort, SendSysExStopsAtTheFirstEndByte) {
    OMidiOut out(0);
    ASSERT_TRUE(out.Open());
    // Eighteen bytes: a message of 15 that ends at the first F7, and one of 3 after it. SendSysEx
    // gets no length, so its data must contain an F7.
    const Bytes request = {0xF0, 0x43, 0x20, 0x7E, 'L', 'M',  ' ',  ' ',  '8',
                           '0',  '7',  '3',  'A',  'E', 0xF7, 0xF0, 0x99, 0xF7};
    out.SendSysEx(request.data());
    EXPECT_EQ(Device().SentMessages(),
              (std::vector<Bytes>{Bytes(request.begin(), request.begin() + 15)}));
    Device().ClearSentMessages();
    out.SendSysExSequence(request.data(), 2);
    EXPECT_EQ(SentLengths(), (std::vector<std::size_t>{15, 3}));
    Device().ClearSentMessages();
    out.SendSysExSequence(request.data(), 0);
    EXPECT_TRUE(Device().SentMessages().empty());
    EXPECT_TRUE(out.Close());
    // Without an open port the bytes are still read up to the F7, so the pointer must be valid
    // here too.
    out.SendSysEx(request.data());  // closed: walked and dropped
    EXPECT_TRUE(Device().SentMessages().empty());
}

TEST_F(OutputPort, ChangeDevice) {
    OMidiOut out(0);
    EXPECT_TRUE(out.ChangeDevice(3));
    EXPECT_EQ(Device().OpenOutputCount(), 0u);
    ASSERT_TRUE(out.Open());
    EXPECT_EQ(Device().OpenOutputDevices(), std::vector<unsigned>{3});
    EXPECT_TRUE(out.ChangeDevice(3));
    EXPECT_EQ(Device().OpenOutputDevices(), std::vector<unsigned>{3});
    EXPECT_TRUE(out.ChangeDevice(2));
    EXPECT_EQ(Device().OpenOutputDevices(), std::vector<unsigned>{2});
    Device().SetFaults({.withholdOutputClose = true});
    {
        DrivenTime time;
        EXPECT_FALSE(out.ChangeDevice(1));
    }
    // The number changes only after the old device is closed, so it goes on naming the device that
    // the port still has to deal with.
    EXPECT_EQ(out.DeviceId(), 2) << "a failed close keeps the old number";
    Device().SetFaults({});
    Device().ReleaseWithheldNotices();
    // The late notice has ended the close, so this opens device 2 again, and the switch below has
    // an open device to close.
    EXPECT_TRUE(out.Open());
    EXPECT_FALSE(out.ChangeDevice(NoDevice));
    EXPECT_EQ(moIsOpen(), 0);
}

TEST_F(OutputPort, DestroyingAnOpenPortClosesTheDevice) {
    auto out = std::make_unique<OMidiOut>(0);
    ASSERT_TRUE(out->Open());
    out.reset();
    EXPECT_EQ(moIsOpen(), 0);
    EXPECT_EQ(Device().OpenOutputCount(), 0u);
}

// The responder runs as a message reaches the device, before that message is done. Message one
// therefore sees the old count, message two sees one more, and message three two more.
TEST_F(OutputPort, EachMessageIsDoneBeforeTheNextIsBuffered) {
    OMidiOut out(0);
    ASSERT_TRUE(out.Open());
    std::uint32_t before = moGetLastMsgID();
    std::vector<std::uint32_t> doneAtSend;
    Device().SetResponder([&](const Bytes&) { doneAtSend.push_back(moGetLastMsgID()); });
    out.SendSysExSequence(Bytes{0xF0, 0xF7, 0xF0, 0x01, 0xF7, 0xF7}.data(), 3);
    EXPECT_EQ(doneAtSend, (std::vector<std::uint32_t>{before, before + 1, before + 2}));
    EXPECT_EQ(moGetLastMsgID(), before + 3);
    EXPECT_TRUE(out.Close());
}

// Only the normal done notice is held back; the reset that withdraws the message still yields one.
// The wait is thus 10000 ms and a few readings, with no second wait after it.
TEST_F(OutputPort, AMessageNotDoneInTenSecondsIsWithdrawn) {
    OMidiOut out(0);
    ASSERT_TRUE(out.Open());
    Device().SetFaults({.withholdDone = true});
    std::uint32_t before = moGetLastMsgID();
    {
        DrivenTime time;
        out.SendSysEx(Bytes{0xF0, 0x01, 0xF7}.data());
        EXPECT_GT(time.Elapsed(), 10000u) << "waited the whole time";
        EXPECT_LT(time.Elapsed(), 10010u) << "the withdrawn message was done at once";
    }
    EXPECT_EQ(moGetLastMsgID(), before + 1) << "done through the reset";
    EXPECT_EQ(out.Header(), nullptr) << "released after the device let go";
    EXPECT_NE(out.PortState(), OMidiOut::State::Holding);
    EXPECT_EQ(out.Fill(), 0);
    Device().SetFaults({});
    out.SendSysEx(Bytes{0xF0, 0x02, 0xF7}.data());
    // The withdrawn message had already reached the device, so both are listed.
    EXPECT_EQ(SentLengths(), (std::vector<std::size_t>{3, 3})) << "the port goes on";
    Device().ReleaseWithheldNotices();  // the original done notice, now for nothing
    EXPECT_TRUE(out.Close());
}

TEST_F(OutputPort, AMessageTheDeviceDoesNotLetGoKeepsItsBlocks) {
    OMidiOut out(0);
    ASSERT_TRUE(out.Open());
    // With both notices held back, even the reset brings no release, and the port has to take it
    // that the device still reads the block.
    Device().SetFaults({.withholdDone = true, .withholdDoneOnReset = true});
    {
        DrivenTime time;
        out.SendSysEx(Bytes{0xF0, 0x01, 0xF7}.data());
        EXPECT_GT(time.Elapsed(), 15000u) << "10000 ms, then 5000 ms after the reset";
        EXPECT_LT(time.Elapsed(), 15010u);
    }
    EXPECT_EQ(out.PortState(), OMidiOut::State::Holding);
    ASSERT_NE(out.Header(), nullptr) << "kept while the device may read it";
    // The device reads the port's own buffer and not the caller's bytes, which were gone at the
    // end of the sending statement. That buffer must therefore not be changed or freed.
    EXPECT_EQ(out.Header()->lpData, out.SendBuffer());
    const Bytes held(out.SendBuffer(), out.SendBuffer() + 3);
    // Its second byte is 7F where the held message has 01, so a write into the buffer would show
    // in the comparison.
    out.SendSysEx(Bytes{0xF0, 0x7F, 0x7F, 0xF7}.data());
    EXPECT_EQ(Bytes(out.SendBuffer(), out.SendBuffer() + 3), held) << "the buffer is not written";
    EXPECT_EQ(SentLengths(), (std::vector<std::size_t>{3}));
    {
        DrivenTime time;
        EXPECT_FALSE(out.Close()) << "the device still holds the message";
    }
    EXPECT_EQ(moIsOpen(), 1);
    Device().SetFaults({});
    Device().ReleaseWithheldNotices();
    EXPECT_TRUE(out.Close());
    EXPECT_EQ(out.Header(), nullptr);
    EXPECT_NE(out.PortState(), OMidiOut::State::Holding);
    ASSERT_TRUE(out.Open());
    out.SendSysEx(Bytes{0xF0, 0x03, 0xF7}.data());
    EXPECT_EQ(SentLengths(), (std::vector<std::size_t>{3, 3}));
    EXPECT_TRUE(out.Close());
}

TEST_F(OutputPort, AHeaderThatCannotBeHadDropsTheMessage) {
    OMidiOut out(0);
    ASSERT_TRUE(out.Open());
    // The port already has its send buffer, so the failure meets the header that is allocated for
    // this one message.
    FailBlockAllocation(1);
    out.SendSysEx(Bytes{0xF0, 0x01, 0xF7}.data());
    EXPECT_TRUE(Device().SentMessages().empty());
    // The lost message is also cleared from the buffer. Otherwise the next one would go out as six
    // bytes and not three.
    EXPECT_EQ(out.Fill(), 0);
    out.SendSysEx(Bytes{0xF0, 0x02, 0xF7}.data());
    EXPECT_EQ(SentLengths(), (std::vector<std::size_t>{3}));
    EXPECT_TRUE(out.Close());
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Queued sending: the messages go out one at a time as done notices come, driven by Pump().

// A window that counts the WM_MIDIOUTDONE messages posted to it, and an output port open on
// device 0 that posts them there.
class QueuedOutput : public Ports {
protected:
    void SetUp() override {
        // Must run first: it resets the device, and the port opened below has to be opened on the
        // reset one.
        Ports::SetUp();
        window = RegisterWindow([this](HWND, unsigned message, WPARAM, LPARAM) {
            if (message == WM_MIDIOUTDONE) {
                std::lock_guard guard(lock);
                ++doneMessages;
            }
            return true;
        });
        out.SetNotifyWindow(window);
        // Wake requests are only written down, so nothing pumps unless a test does so itself.
        out.SetWakeHook([this](std::uint32_t ms) { wakes.push_back(ms); });
        ASSERT_TRUE(out.Open());
    }
    void TearDown() override {
        // Driven time has ended with the test body, so a Close() with faults still set would wait
        // in real time. The port is a member that outlives TearDown and must be closed by hand
        // before the base class counts open devices.
        Device().SetFaults({});
        Device().ReleaseWithheldNotices();
        EXPECT_TRUE(out.Close());
        UnregisterWindow(window);
        Ports::TearDown();
    }
    // Pumps as the window's event loop would, once per done message posted, until none is left.
    void RunEventLoop() {
        for (;;) {
            {
                // The lock covers the counter alone and is free again before Pump(). The window's
                // handler takes the same mutex, so a done notice that came in during the pump
                // would otherwise hang.
                std::lock_guard guard(lock);
                if (doneMessages == 0)
                    return;
                --doneMessages;
            }
            out.Pump();
        }
    }
    // Pumps once for each done message posted so far (not those posted meanwhile).
    void PumpPosted() {
        std::size_t posted = 0;
        {
            std::lock_guard guard(lock);
            // Takes the whole count and leaves zero, so notices caused by the pumps below stay for
            // the next call. That lets a test move on one message at a time.
            std::swap(posted, doneMessages);
        }
        for (; posted > 0; --posted)
            out.Pump();
    }
    std::size_t DoneMessages() {
        std::lock_guard guard(lock);
        return doneMessages;
    }

    OMidiOut out{0};
    HWND window = 0;
    std::mutex lock;
    std::size_t doneMessages = 0;
    std::vector<std::uint32_t> wakes;
};

// Four messages of 38, 28, 41 and 101 bytes, the first byte after F0 telling them apart.
Bytes FourMessages(std::uint8_t mark) {
    // The start byte, the mark and the end byte make up three of each length, so 38 bytes hold 35
    // zeros. The four together come to 208 bytes.
    Bytes bytes;
    for (const std::size_t length : {38u, 28u, 41u, 101u}) {
        bytes.push_back(0xF0);
        bytes.push_back(mark);
        bytes.insert(bytes.end(), length - 3, 0x00);
        bytes.push_back(0xF7);
    }
    return bytes;
}

Bytes Joined() {
    Bytes joined;
    for (const Bytes& message : Device().SentMessages())
        joined.insert(joined.end(), message.begin(), message.end());
    return joined;
}

// One mark for each message in the order sent, or -1 for a message too short to have one. Four
// equal marks in a row mean that a send went out whole.
std::vector<int> SentMarks() {
    std::vector<int> marks;
    for (const Bytes& message : Device().SentMessages())
        marks.push_back(message.size() > 1 ? message[1] : -1);
    return marks;
}

TEST_F(QueuedOutput, EachMessageGoesWhenTheOneBeforeIsDone) {
    bool finished = false;
    bool result = false;
    out.Queue(FourMessages(1), 4, true, [&](bool sent) {
        finished = true;
        result = sent;
    });
    EXPECT_EQ(SentLengths(), (std::vector<std::size_t>{38})) << "Queue does not wait";
    EXPECT_TRUE(out.Busy());
    for (std::size_t next = 2; next <= 4; ++next) {
        // Exactly one notice per round shows that a message waits for the one before it. The
        // sending stops when no one pumps.
        ASSERT_EQ(DoneMessages(), 1u) << "each done notice posts one message";
        PumpPosted();
        EXPECT_EQ(SentLengths().size(), next);
    }
    EXPECT_FALSE(finished) << "the last message is not done until its notice is taken";
    PumpPosted();
    EXPECT_TRUE(finished);
    EXPECT_TRUE(result);
    EXPECT_FALSE(out.Busy());
    EXPECT_EQ(SentLengths(), (std::vector<std::size_t>{38, 28, 41, 101}));
    EXPECT_EQ(Joined(), FourMessages(1));
    // One wake request per message, each 1 ms beyond the time-out, so that a pump made on waking
    // finds the time already over.
    EXPECT_EQ(wakes, std::vector<std::uint32_t>(4, OMidiOut::DoneTimeout + 1));
}

TEST_F(QueuedOutput, ANewerAuditionReplacesTheOnesNotStarted) {
    std::vector<std::pair<int, bool>> finished;
    auto note = [&](int mark) {
        return [&finished, mark](bool sent) { finished.push_back({mark, sent}); };
    };
    for (std::uint8_t mark = 1; mark <= 5; ++mark)
        out.Queue(FourMessages(mark), 4, true, note(mark));
    // Send 1 is already under way and stays. Send 3 pushes out 2, 4 pushes out 3 and 5 pushes out
    // 4, which makes three.
    EXPECT_EQ(out.SendsReplaced(), 3u);
    // A request queued now goes after the newest audition; an audition after it waits behind it.
    out.Queue(Bytes{0xF0, 0x60, 0xF7}, 1, false, note(0x60));
    out.Queue(FourMessages(6), 4, true, note(6));
    out.Queue(FourMessages(7), 4, true, note(7));
    while (out.Busy()) {
        // Ends the test if the port is busy with no notice left to pump; the loop would otherwise
        // spin for ever.
        ASSERT_GT(DoneMessages(), 0u) << "stuck";
        RunEventLoop();
    }
    // The one in flight finishes; the newest follows; those between are skipped, each whole.
    const std::vector<int> expected = {1, 1, 1, 1, 5, 5, 5, 5, 0x60, 7, 7, 7, 7};
    // Send 6 does not replace 5, although 5 has not started, because the request 0x60 stands
    // between them. Send 7 replaces 6, which waits behind the same request.
    EXPECT_EQ(SentMarks(), expected);
    // A replaced send reports false at the moment it is pushed out, so 2, 3, 4 and 6 come before
    // 1, which is still on its way.
    EXPECT_EQ(finished, (std::vector<std::pair<int, bool>>{{2, false},
                                                           {3, false},
                                                           {4, false},
                                                           {6, false},
                                                           {1, true},
                                                           {5, true},
                                                           {0x60, true},
                                                           {7, true}}));
}

TEST_F(QueuedOutput, BlockingSendsComeAfterWhatWasQueued) {
    out.Queue(FourMessages(1), 4, true);
    out.Queue(FourMessages(2), 4, true);
    // The blocking call first works off the eight queued messages by itself, without the event
    // loop, and then sends its own. The order of the calls is thus the order on the wire.
    out.SendSysEx(Bytes{0xF0, 0x60, 0xF7}.data());
    EXPECT_EQ(SentMarks(), (std::vector<int>{1, 1, 1, 1, 2, 2, 2, 2, 0x60}));
    EXPECT_FALSE(out.Busy());
    EXPECT_TRUE(out.SendLongMessage(Bytes{0xF0, 0x61, 0xF7}.data(), 3));
    RunEventLoop();  // the done messages posted meanwhile find nothing to do
    EXPECT_EQ(SentMarks().size(), 10u);
}

TEST_F(QueuedOutput, WhatCannotGoEndsAtOnceAsNotSent) {
    std::vector<bool> results;
    auto note = [&](bool sent) { results.push_back(sent); };
    // A send whose start hook refuses it (a receive cancelled meanwhile) is dropped whole.
    out.Queue(FourMessages(1), 4, false, note, [] { return false; });
    // Data that ends before its count of messages: what there is goes, the send is not whole.
    out.Queue(Bytes{0xF0, 0x02, 0xF7}, 2, false, note);
    RunEventLoop();
    // The refused send put nothing out. The second one promised two messages but held one, which
    // went, and so it too reports false.
    EXPECT_EQ(SentMarks(), (std::vector<int>{2}));
    EXPECT_EQ(results, (std::vector<bool>{false, false}));
    // A closed port drops the bytes, as PutByte does.
    ASSERT_TRUE(out.Close());
    out.Queue(FourMessages(3), 4, true, note);
    // On a closed port the callback runs before Queue() returns, so the result can be read here
    // without a pump.
    EXPECT_EQ(results.back(), false);
    EXPECT_FALSE(out.Busy());
    EXPECT_EQ(SentMarks().size(), 1u);
    ASSERT_TRUE(out.Open());
}

TEST_F(QueuedOutput, CloseDropsWhatHasNotStartedAndFinishesTheSendInFlight) {
    out.Queue(FourMessages(1), 4, true);
    out.Queue(Bytes{0xF0, 0x60, 0xF7}, 1, false);
    // Close() sends the remaining three messages of the started send itself, so the device is not
    // left with part of a voice.
    EXPECT_TRUE(out.Close());
    EXPECT_EQ(SentMarks(), (std::vector<int>{1, 1, 1, 1})) << "the request is dropped";
    EXPECT_FALSE(out.Busy());
    // Done messages posted before the close are still waiting. Pumping for them on a closed port
    // must change nothing.
    RunEventLoop();
    ASSERT_TRUE(out.Open());
}

TEST_F(QueuedOutput, AMessageNotDoneInTimeIsWithdrawnAndTheSendGoesOn) {
    Device().SetFaults({.withholdDone = true});
    DrivenTime time;
    // Starts as true, so the false expected at the end can come only from the callback.
    bool result = true;
    out.Queue(FourMessages(1), 4, false, [&](bool sent) { result = sent; });
    EXPECT_EQ(SentMarks().size(), 1u);
    out.Pump();  // no notice yet: the port asks to be woken when the time is up
    EXPECT_EQ(SentMarks().size(), 1u);
    ASSERT_FALSE(wakes.empty());
    // Few readings have passed since the send, so the time asked for is what is left of the
    // time-out and not a new full one.
    EXPECT_GT(wakes.back(), OMidiOut::DoneTimeout - 10);
    // The first message's notice stays withheld, while the messages sent from here on get theirs
    // as usual.
    Device().SetFaults({});
    // Each call in the loop moves the clock by 1 ms; Elapsed() does not. The loop ends with the
    // time-out just passed.
    while (time.Elapsed() <= OMidiOut::DoneTimeout)
        GetTickCount();
    out.Pump();  // withdrawn; the reset gives its done notice at once
    EXPECT_EQ(SentMarks().size(), 2u) << "the next message follows";
    while (out.Busy()) {
        ASSERT_GT(DoneMessages(), 0u);
        RunEventLoop();
    }
    EXPECT_FALSE(result) << "a withdrawn message makes the send incomplete";
    // The withdrawn message is not sent again: four messages in all, with the rest following in
    // order.
    EXPECT_EQ(SentMarks().size(), 4u);
    EXPECT_NE(out.PortState(), OMidiOut::State::Holding);
}

TEST_F(QueuedOutput, AMessageTheDeviceDoesNotLetGoIsHeld) {
    Device().SetFaults({.withholdDone = true, .withholdDoneOnReset = true});
    DrivenTime time;
    out.Queue(FourMessages(1), 4, false);
    out.Queue(FourMessages(2), 4, false);
    // No done notice will come, so time alone moves the port: past the time-out it withdraws the
    // message, and after the second wait it gives up and holds it.
    while (out.Busy()) {
        GetTickCount();
        out.Pump();
    }
    EXPECT_GT(time.Elapsed(), OMidiOut::DoneTimeout + OMidiOut::WithdrawTimeout);
    EXPECT_EQ(out.PortState(), OMidiOut::State::Holding);
    ASSERT_NE(out.Header(), nullptr);
    const Bytes voice = FourMessages(1);
    EXPECT_EQ(Bytes(out.Header()->lpData, out.Header()->lpData + 38),
              Bytes(voice.begin(), voice.begin() + 38))
        << "the bytes the device may still read are kept";
    // The three unsent messages of the first send are dropped along with the second send, because
    // the port has no free buffer while it holds one.
    EXPECT_EQ(SentMarks(), (std::vector<int>{1})) << "the queue is dropped";
    Device().SetFaults({});
    Device().ReleaseWithheldNotices();
}

// Without a notify window nothing would call Pump(), so Queue() has to send all four messages and
// run the callback before it returns. The test uses no fixture and therefore resets the device
// itself.
TEST(QueuedOutputWithoutWindow, BlocksAsASendWould) {
    UseTestMidiDevice();
    Device().Reset();
    OMidiOut out(0);
    ASSERT_TRUE(out.Open());
    bool result = false;
    out.Queue(FourMessages(1), 4, true, [&](bool sent) { result = sent; });
    EXPECT_TRUE(result);
    EXPECT_EQ(SentLengths(), (std::vector<std::size_t>{38, 28, 41, 101}));
    EXPECT_TRUE(out.Close());
}
