// The decoder memory budget: a share that does not fit waits for others to be given back,
// in the order asked, never for itself; a need beyond the whole budget is refused at once.
#include "base/Exceptions.h"
#include "unzip/DecoderMemoryBudget.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

namespace {

using namespace std::chrono_literals;

TEST(DecoderMemoryBudget, AShareThatDoesNotFitWaitsForAnotherToBeGivenBack) {
    TDecoderMemoryBudget budget(100);
    auto held = std::make_unique<TDecoderMemoryBudget::TShare>(budget);
    held->Grow(60);
    std::atomic<bool> granted{false};
    std::thread waiter([&] {
        TDecoderMemoryBudget::TShare share(budget);
        share.Grow(50);
        granted = true;
        EXPECT_LE(budget.InUse(), 100u);
    });
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(granted);
    held.reset();
    waiter.join();
    EXPECT_TRUE(granted);
    EXPECT_EQ(budget.InUse(), 0u);
}

TEST(DecoderMemoryBudget, TwoGrowingSharesNeverWaitForEachOther) {
    // Each holds 50 and grows to 90: waiting while holding would deadlock both.
    TDecoderMemoryBudget budget(100);
    std::promise<void> bothHold;
    std::shared_future<void> ready = bothHold.get_future().share();
    std::atomic<int> holding{0};
    auto grow = [&] {
        TDecoderMemoryBudget::TShare share(budget);
        share.Grow(50);
        if (++holding == 2) bothHold.set_value();
        ready.wait();
        share.Grow(90);
        EXPECT_EQ(share.Bytes(), 90u);
        EXPECT_LE(budget.InUse(), 100u);
    };
    auto first = std::async(std::launch::async, grow);
    auto second = std::async(std::launch::async, grow);
    ASSERT_EQ(first.wait_for(10s), std::future_status::ready);
    ASSERT_EQ(second.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(budget.InUse(), 0u);
}

TEST(DecoderMemoryBudget, ALargeShareIsNotPassedOverBySmallOnes) {
    TDecoderMemoryBudget budget(100);
    auto small = std::make_unique<TDecoderMemoryBudget::TShare>(budget);
    small->Grow(10);
    std::atomic<bool> largeGranted{false};
    std::thread large([&] {
        TDecoderMemoryBudget::TShare share(budget);
        share.Grow(100);
        largeGranted = true;
    });
    std::this_thread::sleep_for(50ms);
    // A newcomer that would fit waits behind the large share already waiting.
    std::atomic<bool> newcomerGranted{false};
    std::thread newcomer([&] {
        TDecoderMemoryBudget::TShare share(budget);
        share.Grow(10);
        newcomerGranted = true;
        EXPECT_TRUE(largeGranted);
    });
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(newcomerGranted);
    small.reset();
    large.join();
    newcomer.join();
    EXPECT_TRUE(newcomerGranted);
}

TEST(DecoderMemoryBudget, ANeedBeyondTheWholeBudgetIsRefusedWithBothFigures) {
    TDecoderMemoryBudget budget(uint64_t{1} << 30);
    TDecoderMemoryBudget::TShare share(budget);
    // One byte over is refused; exactly the budget is not.
    try {
        share.Grow((uint64_t{1} << 30) + 1);
        FAIL() << "not refused";
    } catch (const EAbZipMemoryLimit& e) {
        EXPECT_STREQ(e.what(), "Cannot extract file - the compressed data asks for 1025 MiB of "
                               "memory, more than the limit of 1024 MiB");
        EXPECT_EQ(e.ErrorCode, MessageId::MemoryLimit);
    }
    EXPECT_EQ(budget.InUse(), 0u);
    share.Grow(uint64_t{1} << 30);
    EXPECT_EQ(budget.InUse(), uint64_t{1} << 30);
}

} // namespace
