/*
 * Keeps the newest output in a ring, with one index for writing, one for reading, and a running
 * total that gives positions in the whole output. Write appends and moves the read position to the
 * end, so a caller must seek back before it can read what was written. Seek turns a position into
 * a ring index by its distance from the end.
 */
#include "unzip/BitBucketStream.h"

#include "base/Exceptions.h"

#include <algorithm>
#include <cstring>

namespace {

int32_t RingSizeFor(int32_t bufSize) {
    int32_t capacity = (bufSize == 4096 || bufSize == 8192 || bufSize == 32768) ? bufSize : 32768;
    return capacity + 1024;
}

} // namespace

// Zero-filled so that positions before the first byte, which a seek may reach while the
// ring is not yet full, read as zeros rather than as stale memory.
TAbBitBucketStream::TAbBitBucketStream(int32_t bufSize)
    : ring_(new uint8_t[RingSizeFor(bufSize)]()), ringSize_(RingSizeFor(bufSize)) {}

int32_t TAbBitBucketStream::Write(const void* buffer, int32_t count) {
    if (count > ringSize_) throw EAbBBSWriteTooManyBytes(count);
    if (count <= 0) return 0;
    const auto* source = static_cast<const uint8_t*>(buffer);
    // In a ring of 5120 with writeIndex_ 5000, 200 bytes split into 120 at the end and 80 at the
    // front. A write that just fills the ring leaves writeIndex_ at ringSize_; the next then has
    // first 0 and goes wholly to the front.
    int32_t first = ringSize_ - writeIndex_;
    int32_t second = 0;
    if (count < first)
        first = count;
    else
        second = count - first;
    std::memcpy(ring_.get() + writeIndex_, source, static_cast<size_t>(first));
    writeIndex_ += first;
    if (second > 0) {
        std::memcpy(ring_.get(), source + first, static_cast<size_t>(second));
        writeIndex_ = second;
    }
    totalSize_ += count;
    currentPos_ = totalSize_;
    readIndex_ = writeIndex_;
    return count;
}

int32_t TAbBitBucketStream::Read(void* buffer, int32_t count) {
    if (count > ringSize_) throw EAbBBSReadTooManyBytes(count);
    if (count <= 0) return 0;
    int32_t first;
    int32_t second = 0;
    // The unread bytes lie in one stretch up to writeIndex_, or else run to the ring's end and go
    // on from the front.
    if (writeIndex_ >= readIndex_) {
        first = std::min(writeIndex_ - readIndex_, count);
    } else {
        first = ringSize_ - readIndex_;
        if (count < first)
            first = count;
        else
            second = std::min(writeIndex_, count - first);
    }
    // All or nothing: a request for more than is unread throws before anything is copied or moved.
    if (first + second < count) throw EAbBBSReadTooManyBytes(count);
    auto* target = static_cast<uint8_t*>(buffer);
    std::memcpy(target, ring_.get() + readIndex_, static_cast<size_t>(first));
    readIndex_ += first;
    currentPos_ += first;
    if (second > 0) {
        std::memcpy(target + first, ring_.get(), static_cast<size_t>(second));
        readIndex_ = second;
        currentPos_ += second;
    }
    return count;
}

int64_t TAbBitBucketStream::Seek(int64_t offset, int origin) {
    if (origin == soEnd && offset == 0) {
        readIndex_ = writeIndex_;
        currentPos_ = totalSize_;
        return totalSize_;
    }
    int64_t next;
    switch (origin) {
    case soBeginning: next = offset; break;
    case soCurrent: next = int64_t{currentPos_} + offset; break;
    case soEnd: next = int64_t{totalSize_} + offset; break;
    default: throw EAbBBSInvalidOrigin();
    }
    // The lower bound is exclusive: a full ring back, the read index would generally fall on
    // writeIndex_, which Read takes as nothing left.
    if (next <= int64_t{totalSize_} - ringSize_ || next > totalSize_)
        throw EAbBBSSeekOutsideBuffer();
    currentPos_ = static_cast<int32_t>(next);
    int32_t distance = totalSize_ - currentPos_;
    // With writeIndex_ 80 in a ring of 5120, a distance of 200 wraps to 80 + 5120 - 200 = 5000.
    readIndex_ =
        distance <= writeIndex_ ? writeIndex_ - distance : writeIndex_ + ringSize_ - distance;
    return next;
}
