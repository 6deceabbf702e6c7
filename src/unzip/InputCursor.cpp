/*
 * Loads the buffer from a stream; in AddressSanitizer builds a fill unpoisons the whole buffer,
 * reads, then poisons the unused tail.
 */
#include "unzip/InputCursor.h"

#include <algorithm>
#include <cstring>

#if defined(__SANITIZE_ADDRESS__)
#define SKARNVEIL_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SKARNVEIL_ASAN 1
#endif
#endif
#ifdef SKARNVEIL_ASAN
#include <sanitizer/asan_interface.h>
#endif

namespace {

void MarkReadable(const uint8_t* buffer, int32_t from, int32_t to) {
#ifdef SKARNVEIL_ASAN
    ASAN_UNPOISON_MEMORY_REGION(buffer + from, static_cast<size_t>(to - from));
#else
    (void)buffer, (void)from, (void)to;
#endif
}

void MarkUnreadable(const uint8_t* buffer, int32_t from, int32_t to) {
#ifdef SKARNVEIL_ASAN
    ASAN_POISON_MEMORY_REGION(buffer + from, static_cast<size_t>(to - from));
#else
    (void)buffer, (void)from, (void)to;
#endif
}

} // namespace

TInputCursor::TInputCursor() {
    std::memset(buffer_, 0, sizeof buffer_);
}

TInputCursor::~TInputCursor() {
    // The cursor often lives on the stack, which must be left readable.
    MarkReadable(buffer_, 0, kUnzipInBufferSize);
}

int32_t TInputCursor::Fill(TStream& in, int32_t count) {
    // The previous fill may have left a poisoned tail, which Read could now write into.
    MarkReadable(buffer_, 0, kUnzipInBufferSize);
    int32_t got = in.Read(buffer_, count);
    // A negative result counts as an empty fill, yet the caller still gets it unchanged.
    count_ = std::max(got, 0);
    next_ = 0;
    // After a fill of 100 bytes, offsets 100 to 4095 are poisoned; after 4096 the range is empty.
    MarkUnreadable(buffer_, count_, kUnzipInBufferSize);
    return got;
}
