// Runs one job per index of a list on a few threads and hands the results back in the
// list's order. The workers keep at most `ahead` jobs started beyond the one the consumer
// waits for, so what the pool holds at a time is bounded whatever the list's length. A
// worker that found the window full waits until half of it is free again, so that a slow
// consumer wakes the workers once per few results rather than once per result. Jobs may
// come in batches of neighbours, which a worker takes and hands over at once: for jobs so
// short that waking a thread per result would cost more than the jobs.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

template <typename TResult> class TOrderedWorkPool {
  public:
    // Runs on a worker thread; worker (0 .. workers - 1) names the thread, for state of its
    // own. An exception leaves the index without a result.
    using TJob = std::function<TResult(int32_t index, unsigned worker)>;

    // indices must ascend. batchStarts, ascending, are the positions in indices where a
    // batch begins (every position when empty); ahead counts batches.
    TOrderedWorkPool(std::vector<int32_t> indices, TJob job, unsigned workers, size_t ahead,
                     const std::vector<size_t>& batchStarts = {})
        : indices_(std::move(indices)), job_(std::move(job)), ahead_(std::max<size_t>(ahead, 1)),
          refill_(std::max<size_t>(ahead_ / 2, 1)) {
        NumberBatches(batchStarts);
        for (unsigned w = 0; w < workers; ++w) threads_.emplace_back([this, w] { Work(w); });
    }

    // Stops the workers after their current job; results not taken are dropped.
    ~TOrderedWorkPool() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        startable_.notify_all();
        for (auto& thread : threads_) thread.join();
    }

    TOrderedWorkPool(const TOrderedWorkPool&) = delete;
    TOrderedWorkPool& operator=(const TOrderedWorkPool&) = delete;

    // The result for index, once its job is done. Indices are asked in ascending order;
    // asking passes over the listed ones below it, whose results are dropped. Empty when
    // index is not listed or its job raised.
    std::optional<TResult> Take(int32_t index) {
        std::map<size_t, std::optional<TResult>> dropped;
        std::optional<TResult> result;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            const size_t position = static_cast<size_t>(
                std::lower_bound(indices_.begin() + static_cast<std::ptrdiff_t>(taken_),
                                 indices_.end(), index) -
                indices_.begin());
            // Dropped outside the lock: a result may own files to remove.
            while (!done_.empty() && done_.begin()->first < position)
                dropped.insert(done_.extract(done_.begin()));
            taken_ = position;
            if (position < indices_.size() && indices_[position] == index) {
                if (Refillable()) startable_.notify_all();
                finished_.wait(lock, [&] { return done_.count(position) != 0; });
                result = std::move(done_[position]);
                done_.erase(position);
                taken_ = position + 1;
            }
            if (!Refillable()) return result;
        }
        startable_.notify_all();
        return result;
    }

  private:
    void NumberBatches(const std::vector<size_t>& starts) {
        const size_t count = indices_.size();
        std::vector<bool> begins(count, starts.empty());
        for (size_t start : starts)
            if (start < count) begins[start] = true;
        batchOf_.resize(count + 1);
        batchStart_.assign(1, 0);
        for (size_t position = 0, batch = 0; position < count; ++position) {
            if (begins[position] && position > 0) {
                ++batch;
                batchStart_.push_back(static_cast<uint32_t>(position));
            }
            batchOf_[position] = static_cast<uint32_t>(batch);
        }
        batchOf_[count] = count == 0 ? 0 : batchOf_[count - 1] + 1;
        batchStart_.push_back(static_cast<uint32_t>(count));
    }

    size_t BatchEnd(size_t position) const { return batchStart_[batchOf_[position] + 1]; }

    // Batches started beyond the one the consumer waits for.
    size_t BatchesAhead() const {
        return started_ > taken_ ? batchOf_[started_] - batchOf_[taken_] : 0;
    }

    bool Refillable() const {
        return started_ >= indices_.size() || BatchesAhead() + refill_ <= ahead_;
    }

    void Work(unsigned worker) {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            if (!stopping_ && started_ < indices_.size() && BatchesAhead() >= ahead_)
                startable_.wait(lock, [&] { return stopping_ || Refillable(); });
            if (stopping_ || started_ >= indices_.size()) return;
            const size_t first = std::max(started_, taken_);
            const size_t end = BatchEnd(first);
            started_ = end;
            lock.unlock();
            std::vector<std::optional<TResult>> results(end - first);
            for (size_t position = first; position < end; ++position) {
                try {
                    results[position - first] = job_(indices_[position], worker);
                } catch (...) {
                    results[position - first].reset();
                }
            }
            lock.lock();
            // The results passed over while they were made are dropped outside the lock.
            std::vector<std::optional<TResult>> dropped;
            for (size_t position = first; position < end; ++position) {
                if (position >= taken_)
                    done_.emplace(position, std::move(results[position - first]));
                else
                    dropped.push_back(std::move(results[position - first]));
            }
            finished_.notify_all();
            if (!dropped.empty()) {
                lock.unlock();
                dropped.clear();
                lock.lock();
            }
        }
    }

    const std::vector<int32_t> indices_;
    const TJob job_;
    const size_t ahead_;
    const size_t refill_;
    std::mutex mutex_;
    std::condition_variable startable_;
    std::condition_variable finished_;
    size_t started_ = 0;
    size_t taken_ = 0;
    bool stopping_ = false;
    std::map<size_t, std::optional<TResult>> done_;
    // For each position its batch's number (one more number past the last), and where
    // each batch starts (the count past the last): 4 bytes a job, for lists of 100,000s.
    std::vector<uint32_t> batchOf_;
    std::vector<uint32_t> batchStart_;
    std::vector<std::thread> threads_;
};
