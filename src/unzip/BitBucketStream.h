// A destination that keeps only the newest bytes written, in a ring of fixed size: an entry
// can be tested without a file and in bounded memory. Writes always append at the end; reads
// and seeks reach back at most the ring's size.
#pragma once

#include "platform/Stream.h"

#include <cstdint>
#include <memory>

class TAbBitBucketStream : public TStream {
  public:
    // bufSize 4096, 8192 or 32768 (anything else means 32768); the ring holds 1024 more.
    explicit TAbBitBucketStream(int32_t bufSize);

    int32_t Read(void* buffer, int32_t count) override;
    int32_t Write(const void* buffer, int32_t count) override;
    int64_t Seek(int64_t offset, int origin) override;

    int32_t RingSize() const { return ringSize_; }

  private:
    std::unique_ptr<uint8_t[]> ring_;
    int32_t ringSize_;
    int32_t readIndex_ = 0;
    int32_t currentPos_ = 0;
    int32_t totalSize_ = 0;
    int32_t writeIndex_ = 0;
};
