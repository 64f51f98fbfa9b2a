#include "lockfree/spsc_queue.h"

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <memory>
#include <thread>
#include <vector>

namespace {

// An item larger than a word, so that a slot read while it is written shows as a mixed one.
struct Numbered {
    int number = -1;
    std::array<int, 15> copies{};  // each equal to number

    static Numbered Of(int n) {
        Numbered item;
        item.number = n;
        item.copies.fill(n);
        return item;
    }
    bool Whole() const {
        for (int copy : copies)
            if (copy != number)
                return false;
        return true;
    }
};

TEST(SpscQueue, EmptyRefusesPopAndLeavesTheItemAlone) {
    lockfree::SpscQueue<Numbered, 4> queue;
    EXPECT_TRUE(queue.Empty());
    Numbered item = Numbered::Of(7);
    EXPECT_FALSE(queue.Pop(item));
    EXPECT_EQ(item.number, 7);

    // Emptied again after an item has gone through.
    ASSERT_TRUE(queue.Push(Numbered::Of(1)));
    EXPECT_FALSE(queue.Empty());
    ASSERT_TRUE(queue.Pop(item));
    EXPECT_TRUE(queue.Empty());
    EXPECT_FALSE(queue.Pop(item));
    EXPECT_EQ(item.number, 1);
}

TEST(SpscQueue, FullRefusesPushUntilAnItemIsPopped) {
    auto queue = std::make_unique<lockfree::SpscQueue<Numbered, 256>>();
    // Full: Capacity items fit, the next is refused.
    for (int i = 0; i < 256; ++i)
        ASSERT_TRUE(queue->Push(Numbered::Of(i))) << i;
    EXPECT_FALSE(queue->Push(Numbered::Of(256)));
    // One popped makes room for one, behind the others.
    Numbered item;
    ASSERT_TRUE(queue->Pop(item));
    EXPECT_EQ(item.number, 0);
    EXPECT_TRUE(queue->Push(Numbered::Of(256)));
    EXPECT_FALSE(queue->Push(Numbered::Of(257)));
    for (int i = 1; i <= 256; ++i) {
        ASSERT_TRUE(queue->Pop(item));
        EXPECT_EQ(item.number, i);
    }
    EXPECT_FALSE(queue->Pop(item));
}

TEST(SpscQueue, RefusedMoveKeepsTheItem) {
    lockfree::SpscQueue<std::vector<int>, 1> queue;
    ASSERT_TRUE(queue.Push(std::vector<int>{1}));
    std::vector<int> refused{2, 3};
    EXPECT_FALSE(queue.Push(std::move(refused)));
    EXPECT_EQ(refused, (std::vector<int>{2, 3}));
}

// Items keep their order while the positions go round the slots many times, at every fill.
template <std::size_t Capacity> void GoRound(std::size_t batch) {
    lockfree::SpscQueue<Numbered, Capacity> queue;
    int pushed = 0, popped = 0;
    for (int round = 0; round < 20; ++round) {
        for (std::size_t i = 0; i < batch; ++i)
            ASSERT_TRUE(queue.Push(Numbered::Of(pushed++))) << "capacity " << Capacity;
        for (std::size_t i = 0; i < batch; ++i) {
            Numbered item;
            ASSERT_TRUE(queue.Pop(item));
            EXPECT_EQ(item.number, popped++) << "capacity " << Capacity << ", batch " << batch;
        }
        EXPECT_TRUE(queue.Empty());
    }
}

TEST(SpscQueue, WrapsAroundInOrder) {
    struct Case {
        void (*run)(std::size_t);
        std::size_t batch;
    };
    const Case cases[] = {
        {GoRound<1>, 1}, {GoRound<3>, 1}, {GoRound<3>, 2},   {GoRound<3>, 3},
        {GoRound<8>, 5}, {GoRound<8>, 8}, {GoRound<256>, 3}, {GoRound<256>, 255},
    };
    for (const Case& c : cases)
        c.run(c.batch);
}

TEST(SpscQueue, MovesOwningItemsThrough) {
    lockfree::SpscQueue<std::vector<int>, 2> queue;
    std::vector<int> message{1, 2, 3};
    const int* storage = message.data();
    ASSERT_TRUE(queue.Push(std::move(message)));
    std::vector<int> taken;
    ASSERT_TRUE(queue.Pop(taken));
    EXPECT_EQ(taken, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(taken.data(), storage);  // moved in and out, not copied
}

TEST(SpscQueue, CarriesItemsFromAProducerThreadInOrder) {
    // A producer thread pushes 100 000 numbered items into a small queue, so that it is often
    // full and often empty; the consumer sees each once, whole and in order.
    auto queue = std::make_unique<lockfree::SpscQueue<Numbered, 16>>();
    constexpr int Count = 100000;
    std::thread producer([&] {
        for (int i = 0; i < Count;)
            if (queue->Push(Numbered::Of(i)))
                ++i;
    });
    int expected = 0, mismatches = 0, torn = 0;
    Numbered item;
    while (expected < Count) {
        if (queue->Pop(item)) {
            mismatches += item.number != expected ? 1 : 0;
            torn += item.Whole() ? 0 : 1;
            ++expected;
        }
    }
    producer.join();
    EXPECT_EQ(mismatches, 0);
    EXPECT_EQ(torn, 0);
    EXPECT_FALSE(queue->Pop(item));
}

}  // namespace
