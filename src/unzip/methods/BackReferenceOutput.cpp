#include "unzip/methods/BackReferenceOutput.h"

#include "base/Utilities.h"

#include <algorithm>
#include <cstring>
#include <limits>

TAbBackReferenceOutput::TAbBackReferenceOutput(TAbUnzipHelper& helper)
    : h_(helper), history_(new uint8_t[kHistorySize]()) {}

bool TAbBackReferenceOutput::ReportDue() {
    if (!h_.settings_.ProgressHandler) {
        reportDueAt_ = std::numeric_limits<int32_t>::max();
        return false;
    }
    if (!dueKnown_ || dueFor_ != h_.run_.LastProgress) {
        // The percentage only grows with the output: find the first size past the one last
        // reported.
        dueFor_ = h_.run_.LastProgress;
        dueKnown_ = true;
        int32_t total = h_.UncompressedSize();
        if (total <= 0 || PercentDone(total, total) <= dueFor_) {
            reportDueAt_ = std::numeric_limits<int32_t>::max();
        } else {
            int32_t low = 0, high = total;
            while (low < high) {
                int32_t middle = low + (high - low) / 2;
                if (PercentDone(middle, total) > dueFor_)
                    high = middle;
                else
                    low = middle + 1;
            }
            reportDueAt_ = low;
        }
    }
    return Produced() >= reportDueAt_;
}

void TAbBackReferenceOutput::CopyRun(uint8_t* out, int32_t from, int32_t to, int32_t n) {
    uint8_t* history = history_.get();
    const int32_t distance = to - from;
    if (distance < kBlockCopyDistance) {
        // Short distances repeat a pattern: byte by byte is what overlapping copies mean.
        for (int32_t i = 0; i < n; ++i) {
            uint8_t value = history[(from + i) & kHistoryMask];
            history[(to + i) & kHistoryMask] = value;
            out[i] = value;
        }
        return;
    }
    // Pieces no longer than the distance, so each reads only bytes written before it, and
    // cut where either end wraps around the history.
    while (n > 0) {
        const int32_t source = from & kHistoryMask, target = to & kHistoryMask;
        const int32_t piece =
            std::min({n, distance, kHistorySize - source, kHistorySize - target});
        std::memcpy(out, history + source, static_cast<size_t>(piece));
        std::memcpy(history + target, out, static_cast<size_t>(piece));
        out += piece;
        from += piece;
        to += piece;
        n -= piece;
    }
}

void TAbBackReferenceOutput::Copy(int32_t distance, int32_t length) {
    int32_t from = Produced() - distance;
    while (length > 0) {
        if (from < 0) {
            Put(0);
            ++from;
            --length;
            continue;
        }
        int32_t produced = Produced();
        if (produced >= reportDueAt_ && ReportDue()) {
            h_.FlushOutput();
            ReportDue(); // the next report is due further on
        }
        // A run of bytes that needs no check inside: it ends at the latest where the output
        // buffer fills, where the expected size is reached (both flush, as PutByte does) or
        // where the next report falls due.
        int32_t n = std::min(length, kUnzipOutBufferSize - h_.OutCount());
        if (produced < h_.UncompressedSize())
            n = static_cast<int32_t>(std::min<int64_t>(n, h_.UncompressedSize() - produced));
        n = reportDueAt_ > produced ? std::min(n, reportDueAt_ - produced) : 1;
        CopyRun(h_.run_.OutBuffer.get() + h_.OutCount(), from, produced, n);
        h_.run_.OutCount += n;
        from += n;
        length -= n;
        if (h_.OutCount() == kUnzipOutBufferSize || Produced() == h_.UncompressedSize())
            h_.FlushOutput();
    }
}
