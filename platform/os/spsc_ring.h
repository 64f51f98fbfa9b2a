#pragma once
// A lock-free ring of bytes for one producer thread and one consumer thread, for data that
// crosses to or from a real-time thread: pushing and taking never lock, allocate or call the
// system. Messages go in whole, each behind a 16-bit length, or not at all.
//
//   [len lo][len hi][byte 0] ... [byte len-1][len lo][len hi] ...   circular, capacity 2^k

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

class SpscMessageRing {
public:
    static constexpr std::size_t MaxMessage = 0xFFFF;  // bytes in one message

    // `capacity` is rounded up to a power of two; allocates (call it off the real-time thread).
    explicit SpscMessageRing(std::size_t capacity) {
        size_ = 16;
        while (size_ < capacity)
            size_ *= 2;
        bytes_ = std::make_unique<std::uint8_t[]>(size_);
    }

    // Producer: appends one message of 1 .. MaxMessage bytes; false when it does not fit now.
    bool Push(const std::uint8_t* data, std::size_t count) { return Push(data, count, nullptr, 0); }

    // Producer: the same, for one message given in two pieces.
    bool Push(const std::uint8_t* first, std::size_t firstCount, const std::uint8_t* second,
              std::size_t secondCount) {
        const std::size_t count = firstCount + secondCount;
        if (count == 0 || count > MaxMessage)
            return false;
        const std::size_t head = head_.load(std::memory_order_relaxed);
        const std::size_t tail = tail_.load(std::memory_order_acquire);
        if (size_ - (head - tail) < count + 2)
            return false;
        const std::uint8_t length[2] = {static_cast<std::uint8_t>(count & 0xFF),
                                        static_cast<std::uint8_t>(count >> 8)};
        Copy(head, length, 2);
        Copy(head + 2, first, firstCount);
        Copy(head + 2 + firstCount, second, secondCount);
        head_.store(head + 2 + count, std::memory_order_release);
        return true;
    }

    // Consumer: the length of the next message, 0 when the ring is empty.
    std::size_t PeekLength() const {
        const std::size_t tail = tail_.load(std::memory_order_relaxed);
        if (head_.load(std::memory_order_acquire) == tail)
            return 0;
        return bytes_[tail & (size_ - 1)] | std::size_t{bytes_[(tail + 1) & (size_ - 1)]} << 8;
    }

    // Consumer: copies the next message (PeekLength() bytes) to `target` and takes it out.
    void Pop(std::uint8_t* target) {
        const std::size_t length = PeekLength();
        const std::size_t tail = tail_.load(std::memory_order_relaxed);
        for (std::size_t i = 0; i < length; ++i)
            target[i] = bytes_[(tail + 2 + i) & (size_ - 1)];
        tail_.store(tail + 2 + length, std::memory_order_release);
    }

    // Consumer: takes the next message out unread.
    void Drop() {
        const std::size_t length = PeekLength();
        const std::size_t tail = tail_.load(std::memory_order_relaxed);
        if (head_.load(std::memory_order_acquire) != tail)
            tail_.store(tail + 2 + length, std::memory_order_release);
    }

    bool Empty() const {
        return head_.load(std::memory_order_acquire) == tail_.load(std::memory_order_acquire);
    }

private:
    void Copy(std::size_t at, const std::uint8_t* data, std::size_t count) {
        if (count == 0)
            return;
        const std::size_t start = at & (size_ - 1);
        const std::size_t first = count < size_ - start ? count : size_ - start;
        std::memcpy(bytes_.get() + start, data, first);
        std::memcpy(bytes_.get(), data + first, count - first);
    }

    std::size_t size_;  // bytes the ring holds, a power of two
    std::unique_ptr<std::uint8_t[]> bytes_;
    std::atomic<std::size_t> head_{0};  // bytes ever pushed; moved by the producer only
    std::atomic<std::size_t> tail_{0};  // bytes ever taken; moved by the consumer only
};
