// The output window of methods 2 to 6: keeps the last 32 to 40 KB of output readable and
// passes older output on to the target in 8 KB chunks, each at its own offset.
//
// Output is accepted only at the end. Positions from 32768 bytes before the start are
// readable and hold zeros until real output replaces them; those chunks never reach the
// target. Failures are plain Exception objects with fixed texts.
#pragma once

#include "platform/Stream.h"

#include <array>
#include <cstdint>
#include <memory>

class TabSlidingWindowStream : public TStream {
  public:
    // Moves the target to offset 0: the output always starts there.
    explicit TabSlidingWindowStream(TStream& target);
    // Writes back the retained chunks if Release() has not; never throws.
    ~TabSlidingWindowStream() override;
    TabSlidingWindowStream(const TabSlidingWindowStream&) = delete;
    TabSlidingWindowStream& operator=(const TabSlidingWindowStream&) = delete;

    int32_t Read(void* buffer, int32_t count) override;
    int32_t Write(const void* buffer, int32_t count) override;
    int64_t Seek(int64_t offset, int origin) override;

    // The final write-back of the chunks still in the window; raises on failure.
    void Release();

    static constexpr int32_t kChunkSize = 8192;
    static constexpr int kChunkCount = 5;
    static constexpr int32_t kMaxTransfer = 32768;

  private:
    void WriteChunk(int index);
    void RotateChunks();
    void WriteAllChunks();

    std::array<std::unique_ptr<uint8_t[]>, kChunkCount> bsChunks;
    int32_t bsWindowStart = -32768;
    int32_t bsTailFill = 0;
    int32_t bsChunkIndex = 4;
    int32_t bsChunkOffset = 0;
    int32_t bsOffset = 32768;
    int32_t bsLength = 0;
    bool bsModified = false;
    TStream& bsTarget;
};
