#pragma once
// Runs f(0) ... f(n - 1) on up to `threads` threads (this one among them) and returns when all
// are done. Each index runs once; which thread runs it is unspecified, so f must write only
// what belongs to its index.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <thread>
#include <vector>

namespace breeding {

template <typename F> void ParallelFor(std::size_t n, unsigned threads, F f) {
    const std::size_t workers = std::min<std::size_t>(std::max(1u, threads), n);
    if (workers <= 1) {
        for (std::size_t i = 0; i < n; ++i)
            f(i);
        return;
    }
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        for (std::size_t i; (i = next.fetch_add(1)) < n;)
            f(i);
    };
    std::vector<std::jthread> helpers;
    helpers.reserve(workers - 1);
    for (std::size_t t = 1; t < workers; ++t)
        helpers.emplace_back(work);
    work();
}

}  // namespace breeding
