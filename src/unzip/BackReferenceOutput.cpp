/*
 * Tells cheaply whether enough output exists for the next progress report: the size at which it
 * falls due is worked out once per reported percentage, then merely compared with Produced().
 */
#include "unzip/BackReferenceOutput.h"

#include "base/Utilities.h"

#include <limits>

TAbBackReferenceOutput::TAbBackReferenceOutput(TAbUnzipHelper& helper)
    : h_(helper), history_(new uint8_t[kHistorySize]()) {}

bool TAbBackReferenceOutput::ReportDue() {
    if (!h_.ProgressHandler) {
        reportDueAt_ = std::numeric_limits<int32_t>::max();
        return false;
    }
    if (!dueKnown_ || dueFor_ != h_.LastProgress) {
        // The percentage only grows with the output: find the first size past the one last
        // reported.
        dueFor_ = h_.LastProgress;
        dueKnown_ = true;
        int32_t total = h_.UncompressedSize;
        // Without a total, or when even the full size gives no higher percentage, the largest
        // int32_t stands for no further report.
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
