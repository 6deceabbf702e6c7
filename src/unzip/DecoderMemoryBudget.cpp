#include "unzip/DecoderMemoryBudget.h"

#include "base/Exceptions.h"

TDecoderMemoryBudget& TDecoderMemoryBudget::Shared() {
    static TDecoderMemoryBudget budget(kLimit);
    return budget;
}

uint64_t TDecoderMemoryBudget::InUse() {
    std::lock_guard<std::mutex> lock(mutex_);
    return inUse_;
}

void TDecoderMemoryBudget::GiveBack(uint64_t bytes) {
    if (bytes == 0) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        inUse_ -= bytes;
    }
    changed_.notify_all();
}

void TDecoderMemoryBudget::TShare::Grow(uint64_t bytes) {
    if (bytes <= bytes_) return;
    TDecoderMemoryBudget& budget = budget_;
    if (bytes > budget.limit_) throw EAbZipMemoryLimit(bytes, budget.limit_);
    std::unique_lock<std::mutex> lock(budget.mutex_);
    // Grown in place when it fits and nobody waits before it.
    if (budget.serving_ == budget.nextTicket_ && budget.inUse_ - bytes_ + bytes <= budget.limit_) {
        budget.inUse_ += bytes - bytes_;
        bytes_ = bytes;
        return;
    }
    // Otherwise the share is given back while it waits, so that two growing shares never
    // wait for each other.
    budget.inUse_ -= bytes_;
    bytes_ = 0;
    budget.changed_.notify_all();
    const uint64_t ticket = budget.nextTicket_++;
    budget.changed_.wait(
        lock, [&] { return budget.serving_ == ticket && budget.inUse_ + bytes <= budget.limit_; });
    ++budget.serving_;
    budget.inUse_ += bytes;
    bytes_ = bytes;
    lock.unlock();
    // The next in line may fit beside this one.
    budget.changed_.notify_all();
}
