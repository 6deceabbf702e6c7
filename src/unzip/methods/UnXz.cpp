// XZ (method 95) through liblzma: the entry's data is one .xz stream with its checks.
#include "unzip/methods/LzmaStream.h"

void UnXz(TAbUnzipHelper& helper) {
    TLzmaStream xz;
    xz.Check(lzma_stream_decoder(&xz.stream, kLzmaStartLimit, 0));
    xz.Run(helper);
}
