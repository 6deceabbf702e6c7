// Zstandard (method 93) through libzstd: one or more frames, decoded as a stream.
#include "base/Exceptions.h"
#include "unzip/DecoderMemoryBudget.h"
#include "unzip/UnzipHelper.h"

#define ZSTD_STATIC_LINKING_ONLY // the frame header, the window limit, the memory estimate
#include <zstd.h>
#include <zstd_errors.h>

#include <algorithm>
#include <new>

namespace {

class TZstdStream {
  public:
    TZstdStream() : stream(ZSTD_createDStream()) {
        if (stream == nullptr) throw std::bad_alloc();
    }
    ~TZstdStream() { ZSTD_freeDStream(stream); }
    TZstdStream(const TZstdStream&) = delete;
    TZstdStream& operator=(const TZstdStream&) = delete;

    ZSTD_DStream* stream;
};

// The decoder's default bound on a frame's window, which a hostile header cannot raise.
constexpr uint64_t kZstdWindowLimit = uint64_t{1} << ZSTD_WINDOWLOG_LIMIT_DEFAULT;

// A frame that asks for a larger window: its header is where this input began, unless it
// began within an earlier one, and then only the damage can be told.
[[noreturn]] void RefuseWindow(const ZSTD_inBuffer& input) {
    ZSTD_frameHeader header{};
    if (ZSTD_getFrameHeader(&header, static_cast<const uint8_t*>(input.src) + input.pos,
                            input.size - input.pos) == 0 &&
        header.windowSize > kZstdWindowLimit)
        throw EAbZipMemoryLimit(header.windowSize, kZstdWindowLimit);
    throw EAbZipDamagedData();
}

// What the decoder will hold for the frame that begins at data: from its header when the
// input holds it whole, else, and at most, for the largest window the decoder accepts (it
// refuses a frame asking more).
uint64_t FrameMemory(const uint8_t* data, int32_t available) {
    const size_t most = ZSTD_estimateDStreamSize(size_t{1} << ZSTD_WINDOWLOG_LIMIT_DEFAULT);
    const size_t estimate =
        ZSTD_estimateDStreamSize_fromFrame(data, static_cast<size_t>(available));
    return ZSTD_isError(estimate) ? most : std::min(estimate, most);
}

} // namespace

void UnZstd(TAbUnzipHelper& helper) {
    // Taken before the decoder allocates, given back after it is freed.
    TDecoderMemoryBudget::TShare share;
    TZstdStream zstd;
    bool frameStarts = true;
    for (;;) {
        helper.TakeInput();
        TInputCursor& input = helper.run_.Input;
        if (frameStarts) share.Grow(FrameMemory(input.Data(), input.Available()));
        ZSTD_inBuffer in{input.Data(), static_cast<size_t>(input.Available()), 0};
        const ZSTD_inBuffer before = in;
        int32_t room;
        ZSTD_outBuffer out{helper.OutputRoom(room), static_cast<size_t>(room), 0};
        const size_t result = ZSTD_decompressStream(zstd.stream, &out, &in);
        helper.run_.Input.Advance(static_cast<int32_t>(in.pos));
        helper.OutputProduced(static_cast<int32_t>(out.pos));
        if (ZSTD_isError(result)) {
            if (ZSTD_getErrorCode(result) == ZSTD_error_memory_allocation) throw std::bad_alloc();
            if (ZSTD_getErrorCode(result) == ZSTD_error_frameParameter_windowTooLarge)
                RefuseWindow(before);
            throw EAbZipDamagedData();
        }
        // A frame is complete and flushed; more data would be another frame.
        frameStarts = result == 0;
        if (frameStarts && !helper.InputLeft()) return;
        // Neither input taken nor output given: the data ends inside a frame.
        if (in.pos == 0 && out.pos == 0) throw EAbZipDamagedData();
    }
}
