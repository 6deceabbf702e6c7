// The frame's input buffer and the position of the next unread byte in it.
//
// A fill replaces the content; the decoders then take bytes one at a time (Next) or look at
// the unread run directly (Data, Available) and step over what they used (Advance, MoveTo).
// Sanitizer builds mark the bytes past the last fill as unreadable, so a fast loop that
// reads beyond what it was given is caught even inside the buffer.
#pragma once

#include "platform/Stream.h"

#include <cstdint>
#include <memory>

// The step in which input is read, as a reader taking a byte at a time would read it.
constexpr int32_t kUnzipInBufferSize = 4096;
// The most one fill may take when whole steps join it (see TAbUnzipHelper::RefillInput):
// small enough to stay in the first-level cache beside a decoder's tables (64 KB fills
// slowed unshrink, whose tables take 72 KB, by a tenth).
constexpr int32_t kUnzipLargestFill = 4 * kUnzipInBufferSize;

class TInputCursor {
  public:
    TInputCursor();
    ~TInputCursor();
    TInputCursor(const TInputCursor&) = delete;
    TInputCursor& operator=(const TInputCursor&) = delete;

    // Replaces the content with up to count (at most kUnzipLargestFill) bytes of in, all
    // unread; returns what the stream's Read returned.
    int32_t Fill(TStream& in, int32_t count);
    // No content at all: nothing to read and no last byte.
    void Clear() { count_ = next_ = 0; }
    // Everything filled counts as read.
    void Exhaust() { next_ = count_; }

    // The bytes of the last fill, for the steps that work on a whole fill (decryption,
    // stored data).
    uint8_t* Filled() { return buffer_; }
    int32_t FilledCount() const { return count_; }
    // The last byte of the last fill; only when FilledCount() > 0.
    uint8_t LastFilled() const { return buffer_[count_ - 1]; }

    int32_t Available() const { return count_ - next_; }
    bool Exhausted() const { return next_ >= count_; }
    // Takes the next byte; only when not Exhausted().
    uint8_t Next() { return buffer_[next_++]; }
    // The unread bytes, Available() of them.
    const uint8_t* Data() const { return buffer_ + next_; }
    void Advance(int32_t n) { next_ += n; }
    // Continues at position, a pointer into the unread bytes (or just past them) taken
    // from Data() and moved on by the caller.
    void MoveTo(const uint8_t* position) { next_ = static_cast<int32_t>(position - buffer_); }
    // Read position within the fill, for comparing two readers.
    int32_t Position() const { return next_; }

  private:
    // Fills of a step go to the buffer inside the cursor; larger ones to one taken when
    // first needed, so that small entries allocate nothing.
    uint8_t step_[kUnzipInBufferSize];
    std::unique_ptr<uint8_t[]> large_;
    uint8_t* buffer_ = step_;
    int32_t count_ = 0;
    int32_t next_ = 0;
};
