/*
 * Counts block allocations down so that a planned one fails: with n = 2 the first passes, the
 * second fails and later ones pass.
 */
#include "platform/os/memory.h"

#include <atomic>

namespace {
std::atomic<unsigned> failCountdown{0};  // 0: no failure planned; n: the n-th allocation fails
}

bool BlockAllocationAllowed() {
    unsigned expected = failCountdown.load();
    while (expected != 0) {
        if (failCountdown.compare_exchange_weak(expected, expected - 1))
            return expected != 1;
    }
    return true;
}

void FailBlockAllocation(unsigned n) {
    failCountdown.store(n);
}
