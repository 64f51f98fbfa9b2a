/*
 * Maps 16-bit handles to shared devices under one mutex. A lookup returns a shared pointer, so the
 * device a caller has found outlives an UnregisterDevice on another thread.
 */
#include "platform/midi_handles.h"

#include <mutex>
#include <unordered_map>

namespace {

struct HandleTable {
    std::mutex lock;  // guards what follows
    std::unordered_map<std::uint16_t, std::shared_ptr<MidiDevice>> devices;
    std::uint16_t last = 0;  // the handle given last

    // The caller holds the lock. Counting goes on from the last handle, so after 65535 the cast
    // wraps to 0, which is skipped, and 1 is tried next.
    std::uint16_t NewHandle() {
        do {
            last = static_cast<std::uint16_t>(last + 1);
        } while (last == 0 || devices.count(last));
        return last;
    }
};

HandleTable& Handles() {
    static HandleTable table;
    return table;
}

}  // namespace

void RegisterDevice(const std::shared_ptr<MidiDevice>& device) {
    HandleTable& table = Handles();
    std::lock_guard guard(table.lock);
    device->handle = table.NewHandle();
    table.devices.emplace(device->handle, device);
}

void UnregisterDevice(std::uint16_t handle) {
    HandleTable& table = Handles();
    std::lock_guard guard(table.lock);
    table.devices.erase(handle);
}

std::shared_ptr<MidiDevice> FindDevice(std::uint16_t handle, MidiDevice::Direction direction) {
    HandleTable& table = Handles();
    std::lock_guard guard(table.lock);
    auto found = table.devices.find(handle);
    // A handle of the other direction counts as unknown; the unchecked cast in Find relies on
    // this.
    if (found == table.devices.end() || found->second->direction != direction)
        return nullptr;
    return found->second;
}

std::unique_lock<std::mutex> HoldHandleTableForTests() {
    return std::unique_lock<std::mutex>(Handles().lock);
}
