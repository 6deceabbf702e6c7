#include "unzip/SlidingWindowStream.h"

// Not built yet: a pass-through.
TabSlidingWindowStream::TabSlidingWindowStream(TStream& target) : bsTarget(target) {}
TabSlidingWindowStream::~TabSlidingWindowStream() = default;
int32_t TabSlidingWindowStream::Read(void*, int32_t) { return 0; }
int32_t TabSlidingWindowStream::Write(const void* buffer, int32_t count) {
    return bsTarget.Write(buffer, count);
}
int64_t TabSlidingWindowStream::Seek(int64_t, int) { return 0; }
void TabSlidingWindowStream::Release() {}
uint8_t TabSlidingWindowStream::ByteAt(int32_t) { return 0; }
void TabSlidingWindowStream::RotateChunks() {}
void TabSlidingWindowStream::WriteChunk(int, int32_t) {}
