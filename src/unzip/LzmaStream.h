// A liblzma decoder fed from the frame's input and writing to its output: what the LZMA
// (method 14) and XZ (method 95) adapters share.
#pragma once

#include "unzip/UnzipHelper.h"

#include <lzma.h>

// Memory a hostile header may ask of the decoder at most; real archives' dictionaries
// stay far below it.
constexpr uint64_t kLzmaMemoryLimit = uint64_t{1} << 30;

class TLzmaStream {
  public:
    TLzmaStream() = default;
    ~TLzmaStream() { lzma_end(&stream); }
    TLzmaStream(const TLzmaStream&) = delete;
    TLzmaStream& operator=(const TLzmaStream&) = delete;

    // Raises the engine's failure for a liblzma result other than LZMA_OK: a header that
    // asks for more memory than kLzmaMemoryLimit says what it asked for.
    void Check(lzma_ret result);
    // Decodes the rest of the entry's data into the frame's output, up to the stream's end.
    void Run(TAbUnzipHelper& helper);

    lzma_stream stream = LZMA_STREAM_INIT;
};
