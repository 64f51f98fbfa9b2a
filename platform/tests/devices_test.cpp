// The MIDI device layer over the test device, seen through a recording callback: device lists
// and capabilities, argument checks, the input stream's parsing into buffers and short
// messages, the buffer queue, and output messages with their done notices.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <span>
#include <vector>

#include "platform/midi_devices.h"
#include "testing/test_midi_device.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Notices compare by value, so a test can hold a whole list of them against an expected one and
// check count, order and content at once. For a short message param1 keeps the packed bytes; where
// it would be an address, Record stores 0 instead.
struct Notice {
    std::uint16_t message;
    std::uintptr_t param1;
    Bytes data;  // MIM_LONGDATA: what the buffer recorded
    bool operator==(const Notice&) const = default;
};

// Record and TakeNotices hold this whenever they touch notices.
std::mutex noticesLock;
std::vector<Notice> notices;
std::uintptr_t lastInstance = 0;

// The callback every successful open here is given. It copies the recorded bytes at once, because
// the buffer belongs to the test and is filled again after it is requeued; a notice that kept only
// the pointer would change afterwards.
void Record(std::uint16_t, std::uint16_t message, std::uintptr_t instance, std::uintptr_t param1,
            std::uintptr_t) {
    std::lock_guard guard(noticesLock);
    lastInstance = instance;
    Notice notice{message, param1, {}};
    if (message == MIM_LONGDATA) {
        auto* header = reinterpret_cast<MIDIHDR*>(param1);
        notice.data.assign(header->lpData, header->lpData + header->dwBytesRecorded);
        // The header's address differs from run to run, so it is replaced by 0 and expected lists
        // can be written as constants.
        notice.param1 = 0;
    }
    if (message == MOM_DONE)
        notice.param1 = 0;
    notices.push_back(notice);
}

// Swapping with an empty vector hands over the notices and clears the list in one locked step.
// Each call therefore returns only what came since the last one, and a call whose result is
// ignored simply discards them.
std::vector<Notice> TakeNotices() {
    std::lock_guard guard(noticesLock);
    std::vector<Notice> taken;
    taken.swap(notices);
    return taken;
}

TestMidiDevice& Device() {
    return TestMidiDevice::Instance();
}

class Devices : public ::testing::Test {
protected:
    void SetUp() override {
        UseTestMidiDevice();
        Device().Reset();
        // The list is global and outlives a test, so leftovers of the test before are thrown away
        // here.
        TakeNotices();
    }
};

TEST_F(Devices, ListsAndCapabilities) {
    EXPECT_EQ(CurrentMidiSystem(), MidiSystem::Test);
    Device().SetInputDevices({"Keyboard", std::string(100, 'x')});
    Device().SetOutputDevices({{"Synth", MOD_MIDIPORT}, {"Wavetable", MOD_SYNTH}});
    ASSERT_EQ(midiInGetNumDevs(), 2u);
    ASSERT_EQ(midiOutGetNumDevs(), 2u);
    MIDIINCAPS in{};
    ASSERT_EQ(midiInGetDevCaps(0, &in, sizeof in), MMSYSERR_NOERROR);
    EXPECT_STREQ(in.szPname, "Keyboard");
    ASSERT_EQ(midiInGetDevCaps(1, &in, sizeof in), MMSYSERR_NOERROR);
    // One of the MAXPNAMELEN characters is the terminating null, so the name of 100 characters
    // keeps one less than that.
    EXPECT_EQ(std::strlen(in.szPname), MAXPNAMELEN - 1) << "long names are cut";
    // With two devices the valid ids are 0 and 1, so 2 is the first one out of range.
    EXPECT_EQ(midiInGetDevCaps(2, &in, sizeof in), MMSYSERR_BADDEVICEID);
    EXPECT_EQ(midiInGetDevCaps(0, nullptr, sizeof in), MMSYSERR_INVALPARAM);
    MIDIOUTCAPS out{};
    ASSERT_EQ(midiOutGetDevCaps(1, &out, sizeof out), MMSYSERR_NOERROR);
    EXPECT_STREQ(out.szPname, "Wavetable");
    EXPECT_EQ(out.wTechnology, MOD_SYNTH);
    EXPECT_EQ(midiOutGetDevCaps(2, &out, sizeof out), MMSYSERR_BADDEVICEID);
}

TEST_F(Devices, OpenChecksItsArguments) {
    HMIDIIN in = 0;
    // Each open here has one thing wrong with it, so the result code shows which check refused it:
    // no place for the handle, no callback, no callback flag, no such device.
    EXPECT_EQ(midiInOpen(nullptr, 0, Record, 0, CALLBACK_FUNCTION), MMSYSERR_INVALPARAM);
    EXPECT_EQ(midiInOpen(&in, 0, nullptr, 0, CALLBACK_FUNCTION), MMSYSERR_INVALPARAM);
    EXPECT_EQ(midiInOpen(&in, 0, Record, 0, 0), MMSYSERR_INVALFLAG);
    EXPECT_EQ(midiInOpen(&in, 7, Record, 0, CALLBACK_FUNCTION), MMSYSERR_BADDEVICEID);
    EXPECT_NE(MidiLastErrorText().find("MIDI input device 7 does not exist"), std::string::npos)
        << MidiLastErrorText();
    HMIDIOUT out = 0;
    EXPECT_EQ(midiOutOpen(&out, 7, Record, 0, CALLBACK_FUNCTION), MMSYSERR_BADDEVICEID);
    // No open has succeeded in this test, so no handle number can be valid.
    EXPECT_EQ(midiInStart(12345), MMSYSERR_INVALHANDLE);
    EXPECT_EQ(midiOutClose(12345), MMSYSERR_INVALHANDLE);
    EXPECT_TRUE(TakeNotices().empty()) << "no notice for a failed open";
}

// Input and output handles are passed for one another below without a cast, so the compiler does
// not catch a mix-up and the device layer has to refuse it at run time.
TEST_F(Devices, AHandleWorksOnlyInItsOwnDirection) {
    HMIDIIN in = 0;
    HMIDIOUT out = 0;
    ASSERT_EQ(midiInOpen(&in, 0, Record, 0, CALLBACK_FUNCTION), MMSYSERR_NOERROR);
    ASSERT_EQ(midiOutOpen(&out, 0, Record, 0, CALLBACK_FUNCTION), MMSYSERR_NOERROR);
    EXPECT_NE(in, out) << "handles are unique over both directions";
    Bytes bytes = {0xF0, 0xF7};
    MIDIHDR header{};
    header.lpData = bytes.data();
    header.dwBufferLength = 2;
    // The flag is set by hand so that a missing preparation cannot be the reason for a refusal;
    // what is left to object to is the handle.
    header.dwFlags = MHDR_PREPARED;
    EXPECT_EQ(midiOutPrepareHeader(in, &header, MidiHeaderSize), MMSYSERR_INVALHANDLE);
    EXPECT_EQ(midiOutLongMsg(in, &header, MidiHeaderSize), MMSYSERR_INVALHANDLE);
    EXPECT_EQ(midiOutClose(in), MMSYSERR_INVALHANDLE);
    EXPECT_EQ(midiInAddBuffer(out, &header, MidiHeaderSize), MMSYSERR_INVALHANDLE);
    EXPECT_EQ(midiInUnprepareHeader(out, &header, MidiHeaderSize), MMSYSERR_INVALHANDLE);
    EXPECT_EQ(midiInClose(out), MMSYSERR_INVALHANDLE);
    // The refused closes must have left both devices open, and the refused send must not have
    // reached the device.
    EXPECT_EQ(Device().OpenInputCount(), 1u);
    EXPECT_EQ(Device().OpenOutputCount(), 1u);
    EXPECT_TRUE(Device().SentMessages().empty());
    EXPECT_EQ(midiInClose(in), MMSYSERR_NOERROR);
    EXPECT_EQ(midiOutClose(out), MMSYSERR_NOERROR);
    EXPECT_EQ(TakeNotices(),
              (std::vector<Notice>{
                  {MIM_OPEN, 0, {}}, {MOM_OPEN, 0, {}}, {MIM_CLOSE, 0, {}}, {MOM_CLOSE, 0, {}}}));
}

// An open input device with one queued buffer of `size` bytes.
class Input : public Devices {
protected:
    // Called by each test itself, not from SetUp, so that it can choose the buffer size. The order
    // is fixed: a header must be prepared before it can be queued, and it is queued before the
    // input starts. A failed ASSERT leaves only this function, not the test that called it.
    void Open(std::uint32_t size = 16) {
        ASSERT_EQ(midiInOpen(&handle, 0, Record, 0x1234, CALLBACK_FUNCTION), MMSYSERR_NOERROR);
        EXPECT_EQ(TakeNotices(), (std::vector<Notice>{{MIM_OPEN, 0, {}}}))
            << "the open notice comes during midiInOpen";
        EXPECT_EQ(lastInstance, 0x1234u);
        buffer.assign(size, 0);
        header = MIDIHDR{};
        header.lpData = buffer.data();
        header.dwBufferLength = size;
        ASSERT_EQ(midiInAddBuffer(handle, &header, MidiHeaderSize), MIDIERR_UNPREPARED);
        ASSERT_EQ(midiInPrepareHeader(handle, &header, MidiHeaderSize), MMSYSERR_NOERROR);
        ASSERT_EQ(midiInAddBuffer(handle, &header, MidiHeaderSize), MMSYSERR_NOERROR);
        ASSERT_EQ(midiInStart(handle), MMSYSERR_NOERROR);
    }
    // The reset comes first because it hands back a queued buffer; while one is queued,
    // unpreparing and closing both answer MIDIERR_STILLPLAYING. Notices the test did not take are
    // still in the list, so only the last is checked.
    void TearDown() override {
        if (!handle)
            return;
        midiInReset(handle);
        midiInUnprepareHeader(handle, &header, MidiHeaderSize);
        EXPECT_EQ(midiInClose(handle), MMSYSERR_NOERROR);
        std::vector<Notice> last = TakeNotices();
        ASSERT_FALSE(last.empty());
        EXPECT_EQ(last.back().message, MIM_CLOSE);
    }
    // A header handed back stays prepared, so it can be queued again as it is.
    void Requeue() {
        ASSERT_EQ(midiInAddBuffer(handle, &header, MidiHeaderSize), MMSYSERR_NOERROR);
    }

    HMIDIIN handle = 0;
    MIDIHDR header{};
    Bytes buffer;
};

TEST_F(Input, SystemExclusiveGoesIntoTheBufferUntilItsEnd) {
    Open();
    Device().DeliverInput(Bytes{0xF0, 0x43, 0x01}, 1);
    EXPECT_TRUE(TakeNotices().empty()) << "not handed back before the end byte";
    // The end byte comes in a separate delivery, so the parser has to keep the unfinished message
    // from one delivery to the next.
    Device().DeliverInput(Bytes{0x02, 0xF7});
    EXPECT_EQ(TakeNotices(),
              (std::vector<Notice>{{MIM_LONGDATA, 0, {0xF0, 0x43, 0x01, 0x02, 0xF7}}}));
    EXPECT_TRUE(header.dwFlags & MHDR_DONE);
    EXPECT_FALSE(header.dwFlags & MHDR_INQUEUE);
}

TEST_F(Input, AFullBufferIsHandedBackAndTheRestGoesToTheNext) {
    Open(4);
    Bytes second(4, 0);
    MIDIHDR next{};
    next.lpData = second.data();
    next.dwBufferLength = 4;
    ASSERT_EQ(midiInPrepareHeader(handle, &next, MidiHeaderSize), MMSYSERR_NOERROR);
    ASSERT_EQ(midiInAddBuffer(handle, &next, MidiHeaderSize), MMSYSERR_NOERROR);
    // Nine bytes for two buffers of 4: F0 1 2 3 fills the first, 4 5 F7 goes into the second,
    // which is handed back with 3 bytes because the message ends there, and F0 9 finds no buffer.
    Device().DeliverInput(Bytes{0xF0, 1, 2, 3, 4, 5, 0xF7, 0xF0, 9});
    EXPECT_EQ(TakeNotices(), (std::vector<Notice>{{MIM_LONGDATA, 0, {0xF0, 1, 2, 3}},
                                                  {MIM_LONGDATA, 0, {4, 5, 0xF7}}}));
    // No buffer left: the next message is dropped.
    EXPECT_TRUE(TakeNotices().empty());
    midiInReset(handle);
    EXPECT_TRUE(TakeNotices().empty()) << "nothing was queued";
    // This header and its bytes are locals, and TearDown knows only the fixture's own header, so
    // it is unprepared before they go out of scope.
    midiInUnprepareHeader(handle, &next, MidiHeaderSize);
}

TEST_F(Input, WithNoBufferQueuedSystemExclusiveIsDropped) {
    Open();
    Device().DeliverInput(Bytes{0xF0, 0x01, 0xF7});
    TakeNotices();
    Device().DeliverInput(Bytes{0xF0, 0x02, 0xF7});  // the buffer was not put back
    EXPECT_TRUE(TakeNotices().empty());
    Requeue();
    // This message arrives whole and without the 0x02 of the dropped one: nothing is kept back for
    // a later buffer.
    Device().DeliverInput(Bytes{0xF0, 0x03, 0xF7});
    EXPECT_EQ(TakeNotices(), (std::vector<Notice>{{MIM_LONGDATA, 0, {0xF0, 0x03, 0xF7}}}));
}

TEST_F(Input, ShortMessagesArrivePacked) {
    Open();
    struct Case {
        const char* what;
        Bytes stream;
        // The status is in the lowest byte, then the first and the second data byte: 0x95, 95
        // (0x5F), 0 becomes 0x005F95. With running status the second note leaves its status out,
        // so 94 (0x5E), 0 after 0x9F becomes 0x005E9F. Song position takes two data bytes and ends
        // running status, so the 3 after it gives nothing.
        std::vector<std::uintptr_t> packed;
    };
    const Case cases[] = {
        {"note-on", {0x95, 95, 0}, {0x005F95}},
        {"running status", {0x9F, 96, 0, 94, 0}, {0x00609F, 0x005E9F}},
        {"program change, one data byte", {0xC3, 0x05}, {0x05C3}},
        {"pitch bend", {0xE0, 0x7F, 0x40}, {0x407FE0}},
        {"song position, no running status after it", {0xF2, 1, 2, 3}, {0x0201F2}},
        {"tune request", {0xF6}, {0xF6}},
        {"data without status", {0x10, 0x20}, {}},
        {"a stray end byte", {0xF7, 0x40, 0x40}, {}},
    };
    for (const Case& c : cases) {
        Device().DeliverInput(c.stream, 1);
        std::vector<std::uintptr_t> packed;
        for (const Notice& notice : TakeNotices()) {
            EXPECT_EQ(notice.message, MIM_DATA) << c.what;
            packed.push_back(notice.param1);
        }
        EXPECT_EQ(packed, c.packed) << c.what;
        // Without this, a case that starts with a data byte could be read as going on with the
        // status of the case before. The tune request gives a notice of its own, which the next
        // line discards.
        Device().DeliverInput(Bytes{0xF6});  // ends any running status
        TakeNotices();
    }
}

TEST_F(Input, RealTimeBytesInsideSystemExclusiveStayOutOfIt) {
    Open();
    Device().DeliverInput(Bytes{0xF0, 0x01, 0xF8, 0x02, 0xF7});
    // The clock byte is reported first, since it is passed on at once while the buffer around it
    // waits for F7.
    EXPECT_EQ(TakeNotices(), (std::vector<Notice>{{MIM_DATA, 0xF8, {}},
                                                  {MIM_LONGDATA, 0, {0xF0, 0x01, 0x02, 0xF7}}}));
}

TEST_F(Input, AMessageCutShortByAnotherStatusIsDropped) {
    Open();
    // The 0x90 cuts the first message short, and no buffer comes back for it. The single buffer
    // stays queued and is filled again from its start, which is why F0 03 F7 arrives without a
    // requeue and without 01 02.
    Device().DeliverInput(Bytes{0xF0, 0x01, 0x02, 0x90, 94, 0, 0xF0, 0x03, 0xF7});
    EXPECT_EQ(TakeNotices(), (std::vector<Notice>{{MIM_DATA, 0x005E90, {}},
                                                  {MIM_LONGDATA, 0, {0xF0, 0x03, 0xF7}}}));
}

TEST_F(Input, AMessageLongerThanTheLimitIsCutOffUpToTheNextStatusByte) {
    Open(1024);
    struct Case {
        const char* what;
        std::uint8_t ending;  // the byte after the endless data
    };
    for (const Case& c : {Case{"ended by F7", 0xF7}, Case{"ended by the next message", 0xF0}}) {
        // 20000 bytes and the ending make 20 deliveries, the last of 545 bytes. The first eight
        // fill a buffer each, 8 * 1024 = 8192, and the rest is discarded although a buffer is
        // queued.
        Bytes endless(20000, 0x55);
        endless.front() = 0xF0;
        endless.push_back(c.ending);
        std::size_t taken = 0;
        for (std::size_t at = 0; at < endless.size(); at += 1024) {  // a buffer's worth each
            const std::size_t count = std::min<std::size_t>(1024, endless.size() - at);
            Device().DeliverInput(std::span(endless).subspan(at, count));
            for (const Notice& notice : TakeNotices()) {  // the program puts each one back
                // This also shows that the final F7 hands back no short or empty buffer for the
                // message that was cut off.
                EXPECT_EQ(notice.data.size(), 1024u) << c.what << ": only full buffers come back";
                taken += notice.data.size();
                Requeue();
            }
        }
        EXPECT_EQ(taken, 8192u) << c.what << ": up to the limit, no further";
        // The next message arrives whole, with nothing of the long one.
        const Bytes good = {0xF0, 0x43, 0x00, 0x7E, 0xF7};
        // When the ending was F0, that byte has already begun the next message, so only the rest
        // of it is sent; after F7 the message is sent from its own F0.
        Device().DeliverInput(c.ending == 0xF0 ? Bytes(good.begin() + 1, good.end()) : good);
        EXPECT_EQ(TakeNotices(), (std::vector<Notice>{{MIM_LONGDATA, 0, good}})) << c.what;
        Requeue();
    }
}

TEST_F(Input, StopAndResetHandBackWhatWasRecorded) {
    Open();
    Device().DeliverInput(Bytes{0xF0, 0x01});
    // A refused close changes nothing: the handle and the queued buffer go on being used below.
    EXPECT_EQ(midiInClose(handle), MIDIERR_STILLPLAYING) << "a buffer is still queued";
    EXPECT_EQ(midiInUnprepareHeader(handle, &header, MidiHeaderSize), MIDIERR_STILLPLAYING);
    ASSERT_EQ(midiInStop(handle), MMSYSERR_NOERROR);
    EXPECT_EQ(TakeNotices(), (std::vector<Notice>{{MIM_LONGDATA, 0, {0xF0, 0x01}}}));
    // A buffer may be queued while the input is stopped; it stays empty until the reset returns it
    // with 0 bytes recorded.
    Requeue();
    Device().DeliverInput(Bytes{0xF0, 0x05, 0xF7});
    EXPECT_TRUE(TakeNotices().empty()) << "stopped: nothing arrives";
    ASSERT_EQ(midiInReset(handle), MMSYSERR_NOERROR);
    EXPECT_EQ(TakeNotices(), (std::vector<Notice>{{MIM_LONGDATA, 0, {}}}))
        << "the reset returns the empty queued buffer";
}

// What the buffer at the head holds is told before it comes back: a message on its way is seen
// to grow, and the count falls to 0 when the buffer is handed back or its message cut short.
TEST_F(Input, BytesRecordedTellsWhatTheHeadBufferHoldsSoFar) {
    Open(8);
    struct Step {
        const char* what;
        Bytes input;
        std::uint32_t recorded;
    };
    // The steps build on each other. The clock byte does not count, so 3 stays 3, and two more
    // data bytes make 5. The note drops the message, so the head buffer counts 0 again. Of the
    // last ten bytes, 8 fill that buffer, which goes back, and 2 are in the second, now at the
    // head.
    const Step steps[] = {
        {"nothing yet", {}, 0},
        {"a message begun, a byte at a time", {0xF0, 0x43, 0x01}, 3},
        {"a clock byte amid it", {0xF8}, 3},
        {"more of it", {0x02, 0x03}, 5},
        {"cut short by a note", {0x90, 60, 100}, 0},
        {"the next message, past one buffer full", {0xF0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 2},
    };
    Bytes second(8, 0);
    MIDIHDR next{};
    next.lpData = second.data();
    next.dwBufferLength = 8;
    ASSERT_EQ(midiInPrepareHeader(handle, &next, MidiHeaderSize), MMSYSERR_NOERROR);
    ASSERT_EQ(midiInAddBuffer(handle, &next, MidiHeaderSize), MMSYSERR_NOERROR);
    for (const Step& step : steps) {
        Device().DeliverInput(step.input, 1);
        // Starts at a value no step expects, so a call that succeeds without writing the count is
        // noticed.
        std::uint32_t recorded = 99;
        EXPECT_EQ(midiInGetBytesRecorded(handle, &recorded), MMSYSERR_NOERROR) << step.what;
        EXPECT_EQ(recorded, step.recorded) << step.what;
    }
    // The loop takes no notices, so the clock and the note are in the list too; the full buffer
    // came last, as the two bytes after it are still waiting in the second.
    EXPECT_EQ(TakeNotices().back(), (Notice{MIM_LONGDATA, 0, {0xF0, 1, 2, 3, 4, 5, 6, 7}}));
    ASSERT_EQ(midiInStop(handle), MMSYSERR_NOERROR);  // hands back the second, partly filled
    std::uint32_t recorded = 99;
    EXPECT_EQ(midiInGetBytesRecorded(handle, &recorded), MMSYSERR_NOERROR);
    EXPECT_EQ(recorded, 0u) << "no buffer queued";
    EXPECT_EQ(midiInGetBytesRecorded(handle, nullptr), MMSYSERR_INVALPARAM);
    EXPECT_EQ(midiInGetBytesRecorded(12345, &recorded), MMSYSERR_INVALHANDLE);
    midiInReset(handle);
    midiInUnprepareHeader(handle, &next, MidiHeaderSize);
}

// An open output device.
class Output : public Devices {
protected:
    // The base SetUp must run first, as it selects and resets the test device this opens. The
    // header is filled in but not prepared; each test does that itself.
    void SetUp() override {
        Devices::SetUp();
        ASSERT_EQ(midiOutOpen(&handle, 1, Record, 0, CALLBACK_FUNCTION), MMSYSERR_NOERROR);
        EXPECT_EQ(TakeNotices(), (std::vector<Notice>{{MOM_OPEN, 0, {}}}));
        header.lpData = message;
        header.dwBufferLength = sizeof message;
    }
    // A message whose done notice is withheld would make the close answer MIDIERR_STILLPLAYING, so
    // the fault is lifted and the notices let out before the header is unprepared and the device
    // closed.
    void TearDown() override {
        Device().SetFaults({});
        Device().ReleaseWithheldNotices();
        midiOutUnprepareHeader(handle, &header, MidiHeaderSize);
        EXPECT_EQ(midiOutClose(handle), MMSYSERR_NOERROR);
        std::vector<Notice> last = TakeNotices();
        ASSERT_FALSE(last.empty());
        EXPECT_EQ(last.back().message, MOM_CLOSE);
    }

    HMIDIOUT handle = 0;
    MIDIHDR header{};
    std::uint8_t message[3] = {0xF0, 0x7D, 0xF7};
};

TEST_F(Output, ALongMessageIsSentAndDone) {
    EXPECT_EQ(midiOutLongMsg(handle, &header, MidiHeaderSize), MIDIERR_UNPREPARED);
    ASSERT_EQ(midiOutPrepareHeader(handle, &header, MidiHeaderSize), MMSYSERR_NOERROR);
    ASSERT_EQ(midiOutLongMsg(handle, &header, MidiHeaderSize), MMSYSERR_NOERROR);
    // One message only: the send refused for the unprepared header did not reach the device.
    EXPECT_EQ(Device().SentMessages(), (std::vector<Bytes>{{0xF0, 0x7D, 0xF7}}));
    EXPECT_EQ(TakeNotices(), (std::vector<Notice>{{MOM_DONE, 0, {}}}));
    EXPECT_TRUE(header.dwFlags & MHDR_DONE);
    // The copy keeps the prepared flag, so the length of 0 is what gets refused.
    MIDIHDR empty = header;
    empty.dwBufferLength = 0;
    EXPECT_EQ(midiOutLongMsg(handle, &empty, MidiHeaderSize), MMSYSERR_INVALPARAM);
    EXPECT_EQ(midiOutLongMsg(handle, &header, 10), MMSYSERR_INVALPARAM);
}

TEST_F(Output, ResetWithdrawsAPendingMessage) {
    Device().SetFaults({.withholdDone = true});
    ASSERT_EQ(midiOutPrepareHeader(handle, &header, MidiHeaderSize), MMSYSERR_NOERROR);
    ASSERT_EQ(midiOutLongMsg(handle, &header, MidiHeaderSize), MMSYSERR_NOERROR);
    EXPECT_TRUE(TakeNotices().empty());
    // While the message is pending its header can be neither sent again nor unprepared, and the
    // device cannot be closed; the reset ends this by giving the done notice itself.
    EXPECT_EQ(midiOutLongMsg(handle, &header, MidiHeaderSize), MIDIERR_STILLPLAYING);
    EXPECT_EQ(midiOutUnprepareHeader(handle, &header, MidiHeaderSize), MIDIERR_STILLPLAYING);
    EXPECT_EQ(midiOutClose(handle), MIDIERR_STILLPLAYING);
    ASSERT_EQ(midiOutReset(handle), MMSYSERR_NOERROR);
    EXPECT_EQ(TakeNotices(), (std::vector<Notice>{{MOM_DONE, 0, {}}}));
    // The withheld notice, once it comes, is for a message that is done already.
    Device().ReleaseWithheldNotices();
    EXPECT_TRUE(TakeNotices().empty());
    // The same header, sent again, gets its own done notice only.
    Device().SetFaults({.withholdDone = true});
    // The header is still prepared after the reset. Were the late notice of the first send counted
    // for this one, a done notice would show before the release or twice after it.
    ASSERT_EQ(midiOutLongMsg(handle, &header, MidiHeaderSize), MMSYSERR_NOERROR);
    // Lifting the fault does not let out a notice already withheld; that takes the release below.
    Device().SetFaults({});
    EXPECT_TRUE(TakeNotices().empty());
    Device().ReleaseWithheldNotices();
    EXPECT_EQ(TakeNotices(), (std::vector<Notice>{{MOM_DONE, 0, {}}}));
}

}  // namespace
