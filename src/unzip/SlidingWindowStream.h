// The output window of methods 2 to 6: keeps the last 32 to 40 KB of output readable and
// passes older output on to the target in 8 KB chunks.
#pragma once

#include "platform/Stream.h"

#include <array>
#include <cstdint>
#include <memory>

class TabSlidingWindowStream : public TStream {
public:
    explicit TabSlidingWindowStream(TStream& target);
    // Writes back the retained chunks; use Release() to see a failure of that write-back.
    ~TabSlidingWindowStream() override;

    int32_t Read(void* buffer, int32_t count) override;
    int32_t Write(const void* buffer, int32_t count) override;
    int64_t Seek(int64_t offset, int origin) override;

    // The final write-back of the chunks still in the window; raises on failure.
    void Release();

    // Single-byte access for decompressors that read back one byte at a time.
    uint8_t ByteAt(int32_t position);

private:
    void RotateChunks();
    void WriteChunk(int index, int32_t count);

    std::array<std::unique_ptr<uint8_t[]>, 5> bsChunks;
    int32_t bsWindowStart = -32768;
    int32_t bsTailFill = 0;
    int32_t bsChunkIndex = 4;
    int32_t bsChunkOffset = 0;
    int32_t bsOffset = 32768;
    int32_t bsLength = 0;
    bool bsModified = false;
    bool released_ = false;
    TStream& bsTarget;
};
