// Memory that the library decoders whose need a header sets (LZMA and XZ dictionaries,
// Zstandard windows, bzip2 blocks) hold at a time, summed over every thread of the
// process: the workers that decode ahead and the calling thread alike. The budget is the
// most one decoder could take alone, so running several at once never costs more than
// running one. The legacy methods and inflate keep at most a 64 KB window each and are
// not counted.
//
// A decoder takes its share before it allocates and gives it back when its decoding
// ends. A share that does not fit waits, in the order asked, for others to be given
// back; a thread waits holding nothing, so it never waits for itself. A need larger than
// the whole budget is refused at once (EAbZipMemoryLimit, naming both figures).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

class TDecoderMemoryBudget {
  public:
    static constexpr uint64_t kLimit = uint64_t{1} << 30;

    explicit TDecoderMemoryBudget(uint64_t limit) : limit_(limit) {}
    // The one the decoders of the process share.
    static TDecoderMemoryBudget& Shared();

    uint64_t Limit() const { return limit_; }
    // What the shares taken add up to now.
    uint64_t InUse();

    // One decoder's share: empty at first, given back when it goes.
    class TShare {
      public:
        explicit TShare(TDecoderMemoryBudget& budget = Shared()) : budget_(budget) {}
        ~TShare() { budget_.GiveBack(bytes_); }
        TShare(const TShare&) = delete;
        TShare& operator=(const TShare&) = delete;

        // Makes the share bytes, waiting while the others hold too much of the budget; a
        // smaller value changes nothing. Raises EAbZipMemoryLimit when bytes alone exceed
        // the budget.
        void Grow(uint64_t bytes);
        uint64_t Bytes() const { return bytes_; }

      private:
        TDecoderMemoryBudget& budget_;
        uint64_t bytes_ = 0;
    };

  private:
    void GiveBack(uint64_t bytes);

    const uint64_t limit_;
    std::mutex mutex_;
    std::condition_variable changed_;
    uint64_t inUse_ = 0;
    // Tickets of the shares waiting, served in order: a large share is not passed over
    // forever by small ones.
    uint64_t nextTicket_ = 0;
    uint64_t serving_ = 0;
};
