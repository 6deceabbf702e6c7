// A liblzma decoder fed from the frame's input and writing to its output: what the LZMA
// (method 14) and XZ (method 95) adapters share.
#pragma once

#include "unzip/DecoderMemoryBudget.h"
#include "unzip/UnzipHelper.h"

#include <lzma.h>

// The decoders start with a memory limit of one byte, so that liblzma stops with
// LZMA_MEMLIMIT_ERROR before it allocates what a header asks; Code takes that from the
// decoder memory budget and goes on.
constexpr uint64_t kLzmaStartLimit = 1;

class TLzmaStream {
  public:
    TLzmaStream() = default;
    ~TLzmaStream() { lzma_end(&stream); }
    TLzmaStream(const TLzmaStream&) = delete;
    TLzmaStream& operator=(const TLzmaStream&) = delete;

    // Raises the engine's failure for a liblzma result other than LZMA_OK: a header that
    // asks for more memory than the whole decoder budget says what it asked for.
    void Check(lzma_ret result);
    // lzma_code, with the memory the decoder asks for taken from the budget first.
    lzma_ret Code(lzma_action action);
    // Decodes the rest of the entry's data into the frame's output, up to the stream's end.
    void Run(TAbUnzipHelper& helper);

    lzma_stream stream = LZMA_STREAM_INIT;

  private:
    TDecoderMemoryBudget::TShare share_;
};
