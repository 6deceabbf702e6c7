/*
 * Buffers output in five chunks that rotate like a queue: writes fill the last one, and once it is
 * full the oldest goes to the target and its buffer becomes the new last chunk. Reads, writes and
 * seeks share one position within the retained bytes, so a caller can seek back to read history
 * but has to return to the end before writing again. What is left in the window reaches the target
 * through Release or, with errors swallowed, the destructor.
 */
#include "unzip/SlidingWindowStream.h"

#include "platform/Exceptions.h"

#include <algorithm>
#include <cstring>
#include <utility>

TabSlidingWindowStream::TabSlidingWindowStream(TStream& target) : bsTarget(target) {
    for (auto& chunk : bsChunks) chunk.reset(new uint8_t[kChunkSize]());
    bsTarget.Seek(0, soBeginning);
}

TabSlidingWindowStream::~TabSlidingWindowStream() {
    try {
        WriteAllChunks();
    } catch (...) {
        // A destructor must not throw; callers that care use Release().
    }
}

void TabSlidingWindowStream::Release() {
    WriteAllChunks();
}

void TabSlidingWindowStream::WriteChunk(int index) {
    int32_t position = bsWindowStart + index * kChunkSize;
    // The window start is always a multiple of the chunk size, so a chunk lies either wholly
    // before offset 0 or wholly at or after it.
    if (position < 0) return;
    // Chunks leave in order, so the target is mostly there already; a file stream flushes
    // its gathered writes on every real seek.
    if (bsTarget.Seek(0, soCurrent) != position && bsTarget.Seek(position, soBeginning) == -1)
        throw Exception("TabSlidingWindowStream.bsWriteChunk: seek failed");
    int32_t count = index == kChunkCount - 1 ? bsTailFill : kChunkSize;
    if (bsTarget.Write(bsChunks[index].get(), count) != count)
        throw Exception("TabSlidingWindowStream.bsWriteChunk: write failed");
}

void TabSlidingWindowStream::RotateChunks() {
    WriteChunk(0);
    // The recycled buffer's old bytes lie beyond the end and are overwritten before any
    // read can reach them.
    std::rotate(bsChunks.begin(), bsChunks.begin() + 1, bsChunks.end());
    bsWindowStart += kChunkSize;
    bsChunkOffset = 0;
    // The last chunk begins 32768 bytes into the window, so with the start moved up by 8192 this
    // is still the end of the output.
    bsOffset = 32768;
    bsTailFill = 0;
}

void TabSlidingWindowStream::WriteAllChunks() {
    if (!bsModified) return;
    for (int i = 0; i < kChunkCount; ++i) WriteChunk(i);
    // Cleared only after every chunk is written: if one throws, the flag stays set and the
    // destructor tries again.
    bsModified = false;
}

int32_t TabSlidingWindowStream::Write(const void* buffer, int32_t count) {
    if (bsWindowStart + bsOffset != bsLength)
        throw Exception("TabSlidingWindowStream.Write: Not at end of stream");
    count = std::clamp(count, 0, kMaxTransfer);
    const auto* source = static_cast<const uint8_t*>(buffer);
    int32_t left = count;
    while (left > 0) {
        if (bsTailFill == kChunkSize) RotateChunks();
        int32_t piece = std::min(left, kChunkSize - bsTailFill);
        if (piece == 1)
            bsChunks[4][bsTailFill] = *source;
        else
            std::memcpy(bsChunks[4].get() + bsTailFill, source, static_cast<size_t>(piece));
        bsModified = true;
        source += piece;
        left -= piece;
        bsTailFill += piece;
        bsLength += piece;
    }
    // Rotating now, not at the next write, leaves the tail below 8192 bytes, so a Seek to the end
    // gives chunk index 4 and not 5. Writing 10000 bytes to an empty stream leaves the window
    // start at -24576 and 1808 bytes in the tail.
    if (bsTailFill == kChunkSize) RotateChunks();
    bsChunkIndex = 4;
    bsChunkOffset = bsTailFill;
    bsOffset = 32768 + bsTailFill;
    return count;
}

int32_t TabSlidingWindowStream::Read(void* buffer, int32_t count) {
    int32_t position = bsWindowStart + bsOffset;
    count = std::min(count, kMaxTransfer);
    if (count > bsLength - position) count = bsLength - position;
    if (count <= 0) return 0;
    auto* target = static_cast<uint8_t*>(buffer);
    int32_t left = count;
    while (left > 0) {
        // An earlier read may have stopped exactly at a chunk's end; the step to the next chunk
        // waits until more bytes are wanted.
        if (bsChunkOffset == kChunkSize) {
            ++bsChunkIndex;
            bsChunkOffset = 0;
        }
        int32_t piece = std::min(left, kChunkSize - bsChunkOffset);
        const uint8_t* source = bsChunks[bsChunkIndex].get() + bsChunkOffset;
        if (piece == 1)
            *target = *source;
        else
            std::memcpy(target, source, static_cast<size_t>(piece));
        target += piece;
        left -= piece;
        bsChunkOffset += piece;
    }
    bsOffset += count;
    return count;
}

int64_t TabSlidingWindowStream::Seek(int64_t offset, int origin) {
    int64_t position = int64_t{bsWindowStart} + bsOffset;
    int64_t next;
    switch (origin) {
    case soBeginning: next = offset; break;
    case soCurrent: next = position + offset; break;
    case soEnd: next = bsLength + offset; break;
    default: throw Exception("TabSlidingWindowStream.Seek: invalid origin");
    }
    if (next < bsWindowStart || next > bsLength)
        throw Exception("TabSlidingWindowStream.Seek: invalid new position");
    bsOffset = static_cast<int32_t>(next - bsWindowStart);
    bsChunkIndex = bsOffset / kChunkSize;
    bsChunkOffset = bsOffset % kChunkSize;
    return next;
}
