#include "base/PadLock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

using namespace std::chrono_literals;

// A second thread that engages the lock, notes that it got in, and disengages it.
class Contender {
  public:
    explicit Contender(TAbPadLock& lock)
        : thread_([this, &lock] {
              lock.SetEngaged(true);
              {
                  std::lock_guard<std::mutex> guard(mutex_);
                  entered_ = true;
              }
              changed_.notify_all();
              lock.SetEngaged(false);
          }) {}
    ~Contender() { thread_.join(); }

    // Whether the thread gets in within the given time.
    bool EntersWithin(std::chrono::milliseconds limit) {
        std::unique_lock<std::mutex> guard(mutex_);
        return changed_.wait_for(guard, limit, [this] { return entered_; });
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool entered_ = false;
    std::thread thread_;
};

} // namespace

// Runs first in a fresh process (each test is its own process under ctest); once the flag
// is on it stays on, so the single-threaded rule can only be seen before that.
TEST(PadLock, SingleThreadedProcessNeverEngages) {
    if (IsMultiThread()) GTEST_SKIP() << "a second thread was already noted in this process";
    TAbPadLock lock;
    lock.SetEngaged(true);
    lock.SetEngaged(true);
    EXPECT_EQ(lock.EngageCount(), 0);
    lock.SetEngaged(false);
    EXPECT_EQ(lock.EngageCount(), 0);
}

TEST(PadLock, UnbalancedDisengageOnAFreshLockDoesNothing) {
    NoteSecondThreadStarted();
    TAbPadLock lock;
    lock.SetEngaged(false);
    lock.SetEngaged(false);
    EXPECT_EQ(lock.EngageCount(), 0);
    // The lock still works normally afterwards.
    lock.SetEngaged(true);
    EXPECT_EQ(lock.EngageCount(), 1);
    lock.SetEngaged(false);
    EXPECT_EQ(lock.EngageCount(), 0);
    Contender other(lock);
    EXPECT_TRUE(other.EntersWithin(10s));
}

TEST(PadLock, NestedEngagesNeedAsManyDisengages) {
    NoteSecondThreadStarted();
    ASSERT_TRUE(IsMultiThread());
    TAbPadLock lock;
    lock.SetEngaged(true);
    lock.SetEngaged(true); // re-entrant for the holder: must not block
    EXPECT_EQ(lock.EngageCount(), 2);

    Contender other(lock);
    EXPECT_FALSE(other.EntersWithin(200ms)) << "held twice";
    lock.SetEngaged(false);
    EXPECT_EQ(lock.EngageCount(), 1);
    EXPECT_FALSE(other.EntersWithin(200ms)) << "still held once";
    lock.SetEngaged(false);
    EXPECT_TRUE(other.EntersWithin(10s)) << "released";
}
