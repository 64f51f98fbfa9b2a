// Feeds arbitrary byte streams, in arbitrary chunks, through the MIDI-in callback into
// ReceiveVoice, which must never write past its 208-byte block and must only report success
// for four messages of the voice block's lengths that make a well-formed voice block.
//
// Input: byte 0 chooses the path (bit 0: straight into MIHANDLER as long-data buffers, or
// through the device layer's stream parser) and seeds the chunk sizes; byte 1 says how many
// chunks arrive before the first read (the rest arrive one per tick-counter reading, that is,
// while ReceiveVoice waits); the remaining bytes are the stream.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "genetics/voice.h"
#include "midi/voice_exchange.h"
#include "platform/os/ticks.h"
#include "testing/test_midi_device.h"

namespace {

struct Feed {
    const std::uint8_t* bytes = nullptr;
    std::size_t size = 0;
    std::size_t at = 0;
    std::uint32_t seed = 0;
    bool direct = false;
    HMIDIIN device = 0;

    bool delivering = false;  // the device layer reads the clock while it delivers

    // Delivers the next chunk (1..97 bytes); false when the stream is used up.
    bool Next() {
        if (at >= size)
            return false;
        if (delivering)
            return true;
        delivering = true;
        seed = seed * 1103515245u + 12345u;
        std::size_t length = std::min<std::size_t>(1 + (seed >> 16) % 97, size - at);
        if (direct) {
            // A long-data buffer as the device hands it back; the callback does not put it
            // back anywhere useful (its handle is no device), which is all the same to it.
            std::vector<std::uint8_t> data(bytes + at, bytes + at + length);
            MIDIHDR header{};
            header.lpData = data.data();
            header.dwBufferLength = static_cast<std::uint32_t>(length);
            header.dwBytesRecorded = static_cast<std::uint32_t>(length);
            MIHANDLER(0, MIM_LONGDATA, 0, reinterpret_cast<std::uintptr_t>(&header), 0);
        } else {
            TestMidiDevice::Instance().DeliverInput(
                std::span<const std::uint8_t>(bytes + at, length));
        }
        at += length;
        delivering = false;
        return true;
    }
};

Feed feed;

struct Ports {
    OMidiIn in{0};
    OMidiOut out{0};
    Ports() {
        UseTestMidiDevice();
        TestMidiDevice::Instance().Reset();
        if (!in.Open() || !out.Open())
            std::abort();
        // The dump request brings the first chunks.
        TestMidiDevice::Instance().SetResponder([](const std::vector<std::uint8_t>&) {
            TestMidiDevice::Instance().ClearSentMessages();
        });
    }
};

bool RingConsistent(const MidiBuffer& ring) {
    std::uint16_t count = ring.count.load();
    std::uint16_t read = ring.readIndex.load();
    std::uint16_t write = ring.writeIndex.load();
    if (count > MidiBuffer::Size || read >= MidiBuffer::Size || write >= MidiBuffer::Size)
        return false;
    if (count == MidiBuffer::Size)
        return read == write;
    return count == (write + MidiBuffer::Size - read) % MidiBuffer::Size;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Ports ports;
    if (size < 2)
        return 0;
    feed = Feed{data + 2, size - 2, 0, data[0], (data[0] & 1) != 0, ports.in.Handle()};
    unsigned before = data[1];
    TestMidiDevice::Instance().SetResponder([before](const std::vector<std::uint8_t>&) {
        for (unsigned i = 0; i < before && feed.Next(); ++i) {
        }
    });
    // Every reading of the clock delivers a chunk and lets 700 ms pass, so a wait for a byte
    // that never comes ends after a few readings.
    auto now = std::make_shared<std::uint32_t>(0);
    ScopedTickSource clock([now] {
        feed.Next();
        return *now += 700;
    });

    // Exactly 208 bytes on the heap: a write past them is a heap overflow.
    std::unique_ptr<std::uint8_t[]> block(new std::uint8_t[VoiceLength()]);
    bool received = ReceiveVoice(ports.in, ports.out, block.get());
    if (received) {
        if (!CheckVoiceBlock(block.get(), VoiceLength()).Ok())
            __builtin_trap();
        const std::size_t lengths[] = {38, 28, 41, 101};
        std::size_t at = 0;
        for (std::size_t length : lengths) {
            at += length;
            if (block[at - 1] != 0xF7)
                __builtin_trap();
            for (std::size_t i = at - length; i + 1 < at; ++i)
                if (block[i] == 0xF7)
                    __builtin_trap();
        }
    }
    if (!RingConsistent(*ports.in.Ring()))
        __builtin_trap();
    // Whatever is left of the stream goes in now, then the ring is emptied for the next run.
    while (feed.Next()) {
    }
    if (!RingConsistent(*ports.in.Ring()))
        __builtin_trap();
    ports.in.ClearBuffer();
    return 0;
}
