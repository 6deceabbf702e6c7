// Output of the decompressors that copy earlier output (methods 2 to 6).
//
// Copied bytes come from a private history of the last 16 KB of output instead of being
// read back through the window stream one seek at a time; the longest distance of these
// methods is 8192. What the frame shows stays the same as with a read-back per copied byte:
// before each copied byte that does not lie before the start, the output would be flushed
// and a changed percentage reported, so the flush is made exactly when a report is due.
// (Flushing without a report has no visible effect: the target receives its 8 KB chunks at
// the same points of the output either way.) This relies on the frame's own DoProgress.
#pragma once

#include "unzip/UnzipHelper.h"

#include <cstdint>
#include <memory>

class TAbBackReferenceOutput {
  public:
    static constexpr int32_t kMaxDistance = 8192;

    explicit TAbBackReferenceOutput(TAbUnzipHelper& helper);

    int32_t Produced() const { return h_.BytesWritten() + h_.OutCount(); }

    void Put(uint8_t value) {
        history_[Produced() & kHistoryMask] = value;
        h_.PutByte(value);
    }

    // Appends length bytes starting distance (1..kMaxDistance) bytes back; positions
    // before the start of the output give zeros. May overlap the bytes it produces.
    void Copy(int32_t distance, int32_t length);

  private:
    static constexpr int32_t kHistorySize = 16384;
    static constexpr int32_t kHistoryMask = kHistorySize - 1;
    static_assert(kHistorySize >= kMaxDistance && (kHistorySize & kHistoryMask) == 0);

    bool ReportDue();
    // Appends n bytes of history from position from at position to, into out as well;
    // no flush or report can fall inside.
    void CopyRun(uint8_t* out, int32_t from, int32_t to, int32_t n);
    // Below this distance a copy goes byte by byte.
    static constexpr int32_t kBlockCopyDistance = 16;

    TAbUnzipHelper& h_;
    std::unique_ptr<uint8_t[]> history_;
    // No report can be due below this output size for the percentage last reported.
    int32_t reportDueAt_ = 0;
    uint8_t dueFor_ = 0;
    bool dueKnown_ = false;
};
