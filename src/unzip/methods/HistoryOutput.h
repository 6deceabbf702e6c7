// Output of imploded entries: literals and copies of earlier output, built in one linear
// buffer that also holds the history, so a copy is a forward copy within the buffer (eight
// bytes at a time where the distance allows) and the frame takes the output from there.
//
// What the frame sees is the same as with PutByte per byte and every copied byte read
// back through the window stream: flushes where the output buffer would fill (32 KB) or
// the expected size is reached, and before a copied byte that does not lie before the
// start, a flush whenever the percentage would change (a flush without a report has no
// visible effect: the target receives its 8 KB chunks at the same points either way).
// Finish hands over what is left; callers make it run on every exit.
#pragma once

#include "unzip/UnzipHelper.h"

#include <cstdint>
#include <memory>

class TAbHistoryOutput {
  public:
    static constexpr int32_t kMaxDistance = 8192;

    explicit TAbHistoryOutput(TAbUnzipHelper& helper);

    int64_t Produced() const { return base_ + fill_; }

    void Put(uint8_t value) {
        buffer_[fill_++] = value;
        if (fill_ == limit_) Settle();
    }

    // Appends length bytes starting distance (1..kMaxDistance) bytes back; positions
    // before the start of the output give zeros. May overlap the bytes it produces.
    void Copy(int32_t distance, int32_t length);

    // Hands the output not yet flushed to the frame.
    void Finish() { Flush(); }

  private:
    // Room for the history or for output pending until the frame's next flush (less than
    // 32 KB), and then at least as much again before the next slide.
    static constexpr int32_t kCapacity = 2 * kUnzipOutBufferSize;
    // Copies of 8 bytes may write this far past their end.
    static constexpr int32_t kSlack = 16;

    void Flush();
    // At limit_: flushes where PutByte would, slides when the buffer is full.
    void Settle();
    void SetLimit();
    // Moves the history and the pending output to the front of the buffer.
    void Slide();
    bool ReportDue();
    static void CopyForward(uint8_t* target, const uint8_t* source, int32_t distance, int32_t n);

    TAbUnzipHelper& h_;
    std::unique_ptr<uint8_t[]> buffer_;
    int64_t base_ = 0;   // output position of buffer_[0]
    int32_t fill_ = 0;   // bytes of buffer_ in use
    int32_t flushed_ = 0; // bytes of buffer_ handed to the frame
    // Where Put must stop to flush (a full output buffer, the expected size) or slide.
    int32_t limit_ = 0;
    // No report can be due below this output position for the percentage last reported.
    int64_t reportDueAt_ = 0;
    uint8_t dueFor_ = 0;
    bool dueKnown_ = false;
};
