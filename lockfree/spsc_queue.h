#pragma once
// lockfree::SpscQueue<T, Capacity>: a fixed-capacity queue from one producer thread to one
// consumer thread, for items that cross to or from a real-time thread. Push and Pop never lock,
// allocate or make a system call; the slots are part of the object, made with it.
//
//   call          thread     when it refuses           what it does
//   Push(item)    producer   false: Capacity waiting   copies (or moves) item into the next slot
//   Pop(item)     consumer   false: nothing waiting    moves the oldest item out into `item`
//   Empty()       consumer   -                         whether nothing is waiting now
//
// `pushed_` and `popped_` count items since the start; an item's slot is its count modulo
// Capacity, so every slot is used and `pushed_ - popped_` is the number waiting. The producer
// alone moves `pushed_`, the consumer alone `popped_`; each publishes its slot with a release
// store that the other side's acquire load sees before it touches the slot. A refused Push
// drops nothing of what waits: the item stays the caller's.
//
// T must be default-constructible and assignable. An item that owns memory (a std::vector)
// moves through without the queue allocating, but the producer's copy or the consumer's
// release of it is then its own allocation: on a real-time side, use items of fixed size.

#include <array>
#include <atomic>
#include <cstddef>
#include <utility>

namespace lockfree {

template <class T, std::size_t Capacity> class SpscQueue {
    static_assert(Capacity > 0, "a queue holds at least one item");

public:
    static constexpr std::size_t Size = Capacity;  // items waiting at most

    // Producer: false when Capacity items are waiting (the item is not taken).
    bool Push(const T& item) { return Emplace(item); }
    bool Push(T&& item) { return Emplace(std::move(item)); }

    // Consumer: false when nothing is waiting (`item` is left as it is).
    bool Pop(T& item) {
        const std::size_t popped = popped_.load(std::memory_order_relaxed);
        if (popped == pushed_.load(std::memory_order_acquire))
            return false;
        item = std::move(slots_[popped % Capacity]);
        popped_.store(popped + 1, std::memory_order_release);
        return true;
    }

    // Consumer: nothing is waiting now (the producer may push right after).
    bool Empty() const {
        return popped_.load(std::memory_order_relaxed) == pushed_.load(std::memory_order_acquire);
    }

private:
    template <class Item> bool Emplace(Item&& item) {
        const std::size_t pushed = pushed_.load(std::memory_order_relaxed);
        if (pushed - popped_.load(std::memory_order_acquire) == Capacity)
            return false;
        slots_[pushed % Capacity] = std::forward<Item>(item);
        pushed_.store(pushed + 1, std::memory_order_release);
        return true;
    }

    std::array<T, Capacity> slots_{};                 // item n in slot n % Capacity
    alignas(64) std::atomic<std::size_t> pushed_{0};  // items pushed so far (producer writes)
    alignas(64) std::atomic<std::size_t> popped_{0};  // items popped so far (consumer writes)
};

}  // namespace lockfree
