/*
 * Replaces global operator new and delete with malloc and free. Both counters rise before the
 * allocation is tried, so a failed one counts too.
 */
#include "testing/count_allocations.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<long> allocations{0};     // on every thread
thread_local long threadAllocations;  // on this thread; zero-initialized, so no constructor
}  // namespace

long Allocations() {
    return allocations.load();
}

long ThreadAllocations() {
    return threadAllocations;
}

void* operator new(std::size_t size) {
    ++allocations;
    ++threadAllocations;
    // malloc(0) may return null, which would pass for a failure here.
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
