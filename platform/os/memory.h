#pragma once
// Memory blocks that the MIDI layer and the driver callbacks touch: the receive ring, the
// buffer headers and the buffers handed to the devices. Allocation may fail, and then the
// caller gets no block and must not go on; tests make allocation fail on purpose.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

// False when the block about to be allocated is to fail (see FailBlockAllocation).
bool BlockAllocationAllowed();

// Makes the n-th following block allocation fail (1: the next one); 0 cancels. Counted over
// the whole process; for tests.
void FailBlockAllocation(unsigned n);

// A block for one T, default-initialised (no zero fill for plain bytes), or null.
template <class T> std::unique_ptr<T> AllocateBlock() {
    if (!BlockAllocationAllowed())
        return nullptr;
    return std::unique_ptr<T>(new (std::nothrow) T);
}

// A block of `count` bytes, not zero-filled, or null.
inline std::unique_ptr<std::uint8_t[]> AllocateBytes(std::size_t count) {
    if (!BlockAllocationAllowed())
        return nullptr;
    return std::unique_ptr<std::uint8_t[]>(new (std::nothrow) std::uint8_t[count]);
}
