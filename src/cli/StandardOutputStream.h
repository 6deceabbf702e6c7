// Standard output as a write-only stream (extract -p): bytes as they come, binary-safe.
// A write standard output refuses raises EWriteError; reads and seeks are refused.
#pragma once

#include "platform/Stream.h"

class TStandardOutputStream : public TStream {
  public:
    int32_t Read(void* buffer, int32_t count) override;
    int32_t Write(const void* buffer, int32_t count) override;
    // Only the position can be asked (offset 0 from the current one).
    int64_t Seek(int64_t offset, int origin) override;
    void Flush() override;
    int64_t Size() override { return written_; }

  private:
    int64_t written_ = 0;
};
