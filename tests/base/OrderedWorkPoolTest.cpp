// The pool behind decoding ahead: results come back in the list's order whatever order the
// jobs end in, the workers stay a bounded number of jobs ahead of the consumer, and the
// results passed over or never taken are dropped.
#include "base/OrderedWorkPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <thread>

namespace {

// Counts the live results, so that a dropped one shows.
struct TCounted {
    explicit TCounted(int v, std::atomic<int>& live) : value(v), live_(live) { ++live_; }
    ~TCounted() { --live_; }
    int value;
    std::atomic<int>& live_;
};
using TResult = std::unique_ptr<TCounted>;

} // namespace

TEST(OrderedWorkPool, ResultsComeInOrderAndTheWorkersStayBoundedAhead) {
    std::atomic<int> live{0};
    std::atomic<int> started{0};
    std::atomic<int> mostAhead{0};
    std::atomic<int> taken{0};
    std::vector<int32_t> indices;
    for (int32_t i = 0; i < 200; i += 2) indices.push_back(i);
    {
        TOrderedWorkPool<TResult> pool(
            indices,
            [&](int32_t index, unsigned) {
                const int ahead = ++started - taken;
                for (int seen = mostAhead; ahead > seen && !mostAhead.compare_exchange_weak(seen, ahead);) {
                }
                // Later jobs often end first.
                std::this_thread::sleep_for(std::chrono::microseconds((index * 37) % 300));
                if (index == 10) throw std::runtime_error("job failed");
                return std::make_unique<TCounted>(index, live);
            },
            3, 4);
        for (int32_t index : indices) {
            std::optional<TResult> result = pool.Take(index);
            ++taken;
            if (index == 10) {
                EXPECT_FALSE(result) << "a job that raised has no result";
                continue;
            }
            ASSERT_TRUE(result && *result);
            EXPECT_EQ((*result)->value, index);
        }
        EXPECT_FALSE(pool.Take(500));
    }
    // The one waited for, the ones it may run ahead, and those the workers were starting.
    EXPECT_LE(mostAhead, 1 + 4 + 3);
    EXPECT_EQ(live, 0);
}

TEST(OrderedWorkPool, PassedOverAndUntakenResultsAreDropped) {
    std::atomic<int> live{0};
    std::atomic<int> runs{0};
    {
        TOrderedWorkPool<TResult> pool(
            {1, 2, 3, 4, 5, 6, 7, 8, 9},
            [&](int32_t index, unsigned) {
                ++runs;
                return std::make_unique<TCounted>(index, live);
            },
            2, 2);
        EXPECT_FALSE(pool.Take(0)) << "not listed";
        std::optional<TResult> five = pool.Take(5);
        ASSERT_TRUE(five && *five);
        EXPECT_EQ((*five)->value, 5);
        EXPECT_FALSE(pool.Take(3)) << "passed over";
        // Waiting for 9 lets the workers reach it.
        std::optional<TResult> nine = pool.Take(9);
        ASSERT_TRUE(nine && *nine);
        EXPECT_EQ((*nine)->value, 9);
    }
    EXPECT_EQ(live, 0);
    EXPECT_LE(runs, 9);
}

// Batches go to one worker whole and the window counts batches: a worker never starts a
// batch more than `ahead` batches beyond the one the consumer waits for.
TEST(OrderedWorkPool, BatchesGoWholeToOneWorkerAndTheWindowCountsBatches) {
    std::atomic<int> live{0};
    std::vector<int32_t> indices;
    for (int32_t i = 0; i < 100; ++i) indices.push_back(i);
    // Batches of 1, 2, 3, ... positions.
    std::vector<size_t> starts;
    std::vector<int> batchOf(100);
    for (size_t start = 0, length = 1, batch = 0; start < 100; start += length++, ++batch) {
        starts.push_back(start);
        for (size_t p = start; p < std::min<size_t>(start + length, 100); ++p) batchOf[p] = batch;
    }
    std::vector<unsigned> workerOf(100);
    std::atomic<int> takenBatch{0};
    std::atomic<int> mostAhead{0};
    {
        TOrderedWorkPool<TResult> pool(
            indices,
            [&](int32_t index, unsigned worker) {
                workerOf[index] = worker;
                const int ahead = batchOf[index] - takenBatch;
                for (int seen = mostAhead; ahead > seen && !mostAhead.compare_exchange_weak(seen, ahead);) {
                }
                std::this_thread::sleep_for(std::chrono::microseconds((index * 53) % 200));
                return std::make_unique<TCounted>(index, live);
            },
            3, 2, starts);
        for (int32_t index : indices) {
            takenBatch = batchOf[index];
            std::optional<TResult> result = pool.Take(index);
            ASSERT_TRUE(result && *result);
            EXPECT_EQ((*result)->value, index);
        }
    }
    for (int32_t i = 1; i < 100; ++i) {
        if (batchOf[i] == batchOf[i - 1]) {
            EXPECT_EQ(workerOf[i], workerOf[i - 1]) << i;
        }
    }
    // The batch waited for, the two it may run ahead, and those the workers were starting.
    EXPECT_LE(mostAhead, 2 + 3);
    EXPECT_EQ(live, 0);
}
