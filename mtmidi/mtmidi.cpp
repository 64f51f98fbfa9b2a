// The driver-callback library. Its state is one static record, all zero when the library is
// loaded. The callbacks run on the MIDI layer's thread: each flag is one atomic value, the
// ring's count changes by single atomic steps, and miSetBuffer waits out a delivery that still
// uses the ring it replaces.

#include "mtmidi/mtmidi.h"
#include "mtmidi/mtmidi_state.h"

#include <thread>

#include "platform/os/window_messages.h"

namespace mtmidi_detail {
LibraryState state;
}

namespace {

using mtmidi_detail::state;

// Remote-control keys (released: note-on, velocity 0) and the commands they post.
struct RemoteKey {
    std::uint32_t key;
    WPARAM command;
};
constexpr RemoteKey RemoteKeys[] = {
    {94, 202},   // kill the current individual
    {95, 1006},  // previous individual
    {96, 1005},  // next individual
};

void EmptyRing(MidiBuffer* buffer) {
    buffer->readIndex.store(0, std::memory_order_relaxed);
    buffer->writeIndex.store(0, std::memory_order_relaxed);
    buffer->count.store(0);
}

// Marks a callback that may touch the installed ring, for miSetBuffer to wait on.
class Delivery {
public:
    Delivery() { state.deliveries.fetch_add(1); }
    ~Delivery() { state.deliveries.fetch_sub(1); }
    Delivery(const Delivery&) = delete;
    Delivery& operator=(const Delivery&) = delete;
};

void RemoteControl(std::uintptr_t instance, std::uintptr_t packed) {
    if (((packed >> 4) & 0x0F) != 0x9)
        return;  // not a note-on; the channel is not looked at
    std::uint32_t rest = static_cast<std::uint32_t>(packed) >> 8;  // key, and velocity above it
    for (const RemoteKey& remote : RemoteKeys) {
        if (rest == remote.key) {
            PostMessage(static_cast<HWND>(instance & 0xFFFF), WM_REMOTECONTROL, remote.command, 0);
            return;
        }
    }
}

void StoreDelivery(const MIDIHDR* header) {
    MidiBuffer* buffer = state.installedBuffer.load();
    if (!buffer)
        return;
    std::uint16_t write = buffer->writeIndex.load(std::memory_order_relaxed);
    for (std::uint32_t i = 0; i < header->dwBytesRecorded; ++i) {
        if (buffer->count.load() == MidiBuffer::Size)
            continue;  // ring full: the byte is dropped
        buffer->ring[write] = header->lpData[i];
        if (++write == MidiBuffer::Size)
            write = 0;
        buffer->writeIndex.store(write, std::memory_order_relaxed);
        buffer->count.fetch_add(1);
    }
}

}  // namespace

extern "C" {

std::int16_t WEP(std::int16_t) {
    return 1;
}

void MIHANDLER(HMIDIIN device, std::uint16_t message, std::uintptr_t instance,
               std::uintptr_t param1, std::uintptr_t) {
    switch (message) {
    case MIM_OPEN: {
        Delivery delivery;
        if (MidiBuffer* buffer = state.installedBuffer.load())
            EmptyRing(buffer);  // bytes left from an earlier opening are discarded
        state.inputOpen.store(1);
        state.closeRequested.store(0);
        break;
    }
    case MIM_CLOSE:
        state.inputOpen.store(0);
        break;
    case MIM_DATA:
        RemoteControl(instance, param1);
        break;
    case MIM_LONGDATA: {
        auto* header = reinterpret_cast<MIDIHDR*>(param1);
        {
            Delivery delivery;
            StoreDelivery(header);
        }
        if (state.closeRequested.load() != 1)
            midiInAddBuffer(device, header, MidiHeaderSize);
        break;
    }
    default:
        break;  // MIM_ERROR, MIM_LONGERROR and anything else
    }
}

void miSetBuffer(MidiBuffer* buffer) {
    state.installedBuffer.store(buffer);
    if (buffer)
        EmptyRing(buffer);
    // A delivery that loaded the previous ring before the store above may still be writing it.
    while (state.deliveries.load() != 0)
        std::this_thread::yield();
}

std::uint16_t miIsOpen() {
    return state.inputOpen.load();
}

void miRequestClose() {
    state.closeRequested.store(1);
}

void MOHANDLER(HMIDIOUT, std::uint16_t message, std::uintptr_t, std::uintptr_t, std::uintptr_t) {
    switch (message) {
    case MOM_OPEN:
        state.outputOpen.store(1);
        break;
    case MOM_CLOSE:
        state.outputOpen.store(0);
        break;
    case MOM_DONE:
        state.doneCount.fetch_add(1);  // wraps modulo 2^32
        break;
    default:
        break;
    }
}

std::uint32_t moGetLastMsgID() {
    return state.doneCount.load();
}

std::uint16_t moIsOpen() {
    return state.outputOpen.load();
}
}
