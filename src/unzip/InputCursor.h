// The frame's input buffer and the position of the next unread byte in it.
//
// A fill replaces the content; the decoders then take bytes one at a time (Next) or look at
// the unread run directly (Data, Available) and step over what they used (Advance, MoveTo).
// Sanitizer builds mark the bytes past the last fill as unreadable, so a fast loop that
// reads beyond what it was given is caught even inside the buffer.
#pragma once

#include "platform/Stream.h"

#include <cstdint>

constexpr int32_t kUnzipInBufferSize = 4096;

class TInputCursor {
  public:
    TInputCursor();
    ~TInputCursor();
    TInputCursor(const TInputCursor&) = delete;
    TInputCursor& operator=(const TInputCursor&) = delete;

    // Replaces the content with up to count (at most kUnzipInBufferSize) bytes of in, all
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
    uint8_t buffer_[kUnzipInBufferSize];
    int32_t count_ = 0;
    int32_t next_ = 0;
};
