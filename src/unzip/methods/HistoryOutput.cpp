#include "unzip/methods/HistoryOutput.h"

#include "base/Utilities.h"

#include <algorithm>
#include <cstring>
#include <limits>

TAbHistoryOutput::TAbHistoryOutput(TAbUnzipHelper& helper)
    : h_(helper), buffer_(new uint8_t[kCapacity + kSlack]) {
    base_ = h_.BytesWritten() + h_.OutCount();
    SetLimit();
}

void TAbHistoryOutput::SetLimit() {
    // PutByte flushes when its buffer is full or the output reaches the expected size.
    int64_t limit = std::min<int64_t>(flushed_ + int64_t{kUnzipOutBufferSize}, kCapacity);
    if (h_.UncompressedSize() > Produced()) limit = std::min(limit, h_.UncompressedSize() - base_);
    limit_ = static_cast<int32_t>(limit);
}

void TAbHistoryOutput::Flush() {
    const int64_t before = h_.BytesWritten();
    try {
        h_.FlushFrom(buffer_.get() + flushed_, fill_ - flushed_);
    } catch (...) {
        // Output the frame took (a report may fail after the write) is handed over.
        if (h_.BytesWritten() != before) flushed_ = fill_;
        throw;
    }
    flushed_ = fill_;
    SetLimit();
}

void TAbHistoryOutput::Settle() {
    if (fill_ - flushed_ == kUnzipOutBufferSize || Produced() == h_.UncompressedSize()) Flush();
    if (fill_ == kCapacity) Slide();
}

void TAbHistoryOutput::Slide() {
    // At least the longest distance stays, and all that is not flushed yet.
    const int32_t keep = std::max(std::min(fill_, kMaxDistance), fill_ - flushed_);
    std::memmove(buffer_.get(), buffer_.get() + fill_ - keep, static_cast<size_t>(keep));
    base_ += fill_ - keep;
    flushed_ -= fill_ - keep;
    fill_ = keep;
    SetLimit();
}

namespace {

// The first output size whose percentage passes percent (which the whole does). PercentDone
// is done * 100 / total, on sizes scaled down by 256 above 16,384,000 bytes.
int64_t FirstSizePast(uint8_t percent, int64_t total) {
    const int64_t next = percent + 1;
    int64_t size = total > 16384000 ? (next * ((total + 128) >> 8) + 99) / 100 * 256 - 128
                                    : (next * total + 99) / 100;
    size = std::clamp<int64_t>(size, 0, total);
    // Steps to the exact boundary should the rounding above be off.
    while (size > 0 && PercentDone(size - 1, total) > percent) --size;
    while (PercentDone(size, total) <= percent) ++size;
    return size;
}

} // namespace

bool TAbHistoryOutput::ReportDue() {
    if (!h_.settings_.ProgressHandler) {
        reportDueAt_ = std::numeric_limits<int64_t>::max();
        return false;
    }
    if (!dueKnown_ || dueFor_ != h_.run_.LastProgress) {
        // The percentage only grows with the output.
        dueFor_ = h_.run_.LastProgress;
        dueKnown_ = true;
        const int64_t total = h_.UncompressedSize();
        reportDueAt_ = total <= 0 || PercentDone(total, total) <= dueFor_
                           ? std::numeric_limits<int64_t>::max()
                           : FirstSizePast(dueFor_, total);
    }
    return Produced() >= reportDueAt_;
}

void TAbHistoryOutput::CopyForward(uint8_t* target, const uint8_t* source, int32_t distance,
                                   int32_t n) {
    if (distance >= 8) {
        // Each 8-byte step reads only bytes written before it; the last may write past n.
        const uint8_t* end = target + n;
        do {
            std::memcpy(target, source, 8);
            target += 8;
            source += 8;
        } while (target < end);
    } else if (distance == 1) {
        std::memset(target, *source, static_cast<size_t>(n));
    } else {
        // A short pattern repeats: byte by byte is what overlapping copies mean.
        for (int32_t i = 0; i < n; ++i) target[i] = source[i];
    }
}

void TAbHistoryOutput::Copy(int32_t distance, int32_t length) {
    while (length > 0 && Produced() < distance) {
        Put(0);
        --length;
    }
    while (length > 0) {
        if (Produced() >= reportDueAt_ && ReportDue()) {
            Flush();
            ReportDue(); // the next report is due further on
        }
        // A run that needs no check inside: it ends at the latest at the next flush or slide
        // (limit_) or where the next report falls due.
        const int64_t produced = Produced();
        int32_t n = std::min(length, limit_ - fill_);
        n = reportDueAt_ > produced
                ? static_cast<int32_t>(std::min<int64_t>(n, reportDueAt_ - produced))
                : 1;
        CopyForward(buffer_.get() + fill_, buffer_.get() + fill_ - distance, distance, n);
        fill_ += n;
        length -= n;
        if (fill_ == limit_) Settle();
    }
}
