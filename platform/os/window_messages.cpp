/*
 * Hands posted messages to the poster registered for a window handle, either directly or through a
 * queue. Outside a MidiThreadScope, PostMessage looks the handle up and runs the poster under the
 * registry's lock. Inside one it pushes into PostQueue and wakes the carrier, a detached thread
 * that pops each message and calls PostMessage again, this time outside a scope.
 * StartMessageCarrier must have run for queued messages to move on; FlushMidiThreadMessages
 * compares the queued and delivered counts to know when they have.
 */
#include "platform/os/window_messages.h"

#include <array>
#include <atomic>
#include <mutex>
#include <semaphore>
#include <thread>
#include <unordered_map>
#include <utility>

namespace {

struct WindowRegistry {
    std::mutex lock;
    std::unordered_map<HWND, WindowPoster> posters;
    HWND lastHandle = 0;  // handles are handed out in turn, 0 skipped
};

WindowRegistry& Registry() {
    static WindowRegistry registry;
    return registry;
}

thread_local int midiThreadDepth = 0;  // MidiThreadScopes open on this thread

// The messages posted on MIDI threads, on their way to the carrier: a bounded queue for many
// producers and one consumer, each cell with a sequence number (Vyukov's bounded queue).
class PostQueue {
public:
    struct Message {
        HWND window;
        unsigned message;
        WPARAM wparam;
        LPARAM lparam;
    };
    static constexpr std::size_t Size = 1024;  // messages waiting at most; a power of two

    PostQueue() {
        for (std::size_t i = 0; i < Size; ++i)
            cells_[i].sequence.store(i, std::memory_order_relaxed);
    }

    // A cell's sequence tells whose turn it is: equal to the position, the cell is free for that
    // push; at position + 1 it holds a message. In a fresh queue cell 5 has sequence 5, and after
    // the push at position 5 it has 6.
    bool Push(const Message& message) {
        std::size_t position = enqueue_.load(std::memory_order_relaxed);
        for (;;) {
            Cell& cell = cells_[position & (Size - 1)];
            const std::size_t sequence = cell.sequence.load(std::memory_order_acquire);
            const auto difference =
                static_cast<std::intptr_t>(sequence) - static_cast<std::intptr_t>(position);
            if (difference == 0) {
                if (enqueue_.compare_exchange_weak(position, position + 1,
                                                   std::memory_order_relaxed)) {
                    // Winning the position shows the consumer nothing yet; the release store below
                    // does, so the message must be written before it.
                    cell.message = message;
                    cell.sequence.store(position + 1, std::memory_order_release);
                    return true;
                }
            } else if (difference < 0) {
                return false;  // full: the message is lost, as with a full window queue
            } else {
                // Another producer took this position first, so the search goes on from the
                // current end.
                position = enqueue_.load(std::memory_order_relaxed);
            }
        }
    }

    // False also when a producer has claimed the cell but not filled it yet; that producer
    // releases the semaphore afterwards, so the carrier looks again. Only one thread may call
    // this, as dequeue_ moves without a compare-and-swap.
    bool Pop(Message& message) {
        const std::size_t position = dequeue_.load(std::memory_order_relaxed);
        Cell& cell = cells_[position & (Size - 1)];
        if (cell.sequence.load(std::memory_order_acquire) != position + 1)
            return false;
        message = cell.message;
        // Frees the cell for the push one lap later: the cell popped at position 5 gets 5 + 1024 =
        // 1029.
        cell.sequence.store(position + Size, std::memory_order_release);
        dequeue_.store(position + 1, std::memory_order_relaxed);
        return true;
    }

private:
    struct Cell {
        std::atomic<std::size_t> sequence;
        Message message;
    };
    std::array<Cell, Size> cells_;
    std::atomic<std::size_t> enqueue_{0};
    std::atomic<std::size_t> dequeue_{0};  // moved by the carrier only
};

struct MessageCarrier {
    PostQueue queue;
    std::counting_semaphore<> wake{0};
    std::atomic<std::uint64_t> queued{0};     // messages pushed so far
    std::atomic<std::uint64_t> delivered{0};  // messages handed on (or dropped) so far
    std::once_flag started;
    std::thread thread;

    void Run() {
        for (;;) {
            wake.acquire();
            PostQueue::Message message;
            while (queue.Pop(message)) {
                PostMessage(message.window, message.message, message.wparam, message.lparam);
                delivered.fetch_add(1);
            }
        }
    }
};

MessageCarrier& Carrier() {
    static MessageCarrier* carrier = new MessageCarrier;  // lives as long as the process
    return *carrier;
}

}  // namespace

MidiThreadScope::MidiThreadScope() {
    ++midiThreadDepth;
}

MidiThreadScope::~MidiThreadScope() {
    --midiThreadDepth;
}

bool OnMidiThread() {
    return midiThreadDepth > 0;
}

void StartMessageCarrier() {
    MessageCarrier& carrier = Carrier();
    std::call_once(carrier.started, [&carrier] {
        carrier.thread = std::thread([&carrier] { carrier.Run(); });
        carrier.thread.detach();
    });
}

void FlushMidiThreadMessages() {
    // Without a running carrier the loop below would not end while messages are queued.
    StartMessageCarrier();
    MessageCarrier& carrier = Carrier();
    const std::uint64_t target = carrier.queued.load();
    while (carrier.delivered.load() < target)
        std::this_thread::yield();
}

HWND RegisterWindow(WindowPoster poster) {
    WindowRegistry& registry = Registry();
    std::lock_guard guard(registry.lock);
    // One try for each nonzero handle; 65535 + 1 wraps to 0 in 16 bits and becomes 1.
    for (unsigned tries = 0; tries < 0xFFFF; ++tries) {
        registry.lastHandle = static_cast<HWND>(registry.lastHandle + 1);
        if (registry.lastHandle == 0)
            registry.lastHandle = 1;
        if (registry.posters.find(registry.lastHandle) == registry.posters.end()) {
            registry.posters.emplace(registry.lastHandle, std::move(poster));
            return registry.lastHandle;
        }
    }
    return 0;
}

void UnregisterWindow(HWND window) {
    WindowRegistry& registry = Registry();
    std::lock_guard guard(registry.lock);
    registry.posters.erase(window);
}

bool PostMessage(HWND window, unsigned message, WPARAM wparam, LPARAM lparam) {
    if (OnMidiThread()) {
        MessageCarrier& carrier = Carrier();
        if (!carrier.queue.Push({window, message, wparam, lparam}))
            return false;
        // Counted only after the push succeeded: a message counted but refused would leave
        // FlushMidiThreadMessages waiting for a delivery that never comes.
        carrier.queued.fetch_add(1);
        carrier.wake.release();
        return true;
    }
    WindowRegistry& registry = Registry();
    std::lock_guard guard(registry.lock);
    auto found = registry.posters.find(window);
    if (found == registry.posters.end() || !found->second)
        return false;
    return found->second(window, message, wparam, lparam);
}
