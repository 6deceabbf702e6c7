#include "unzip/methods/LzmaStream.h"

#include "base/Exceptions.h"

#include <new>

void TLzmaStream::Check(lzma_ret result) {
    if (result == LZMA_OK) return;
    if (result == LZMA_MEM_ERROR) throw std::bad_alloc();
    if (result == LZMA_MEMLIMIT_ERROR)
        throw EAbZipMemoryLimit(lzma_memusage(&stream), TDecoderMemoryBudget::kLimit);
    // Corrupt data, a truncated stream, options no decoder accepts: the data cannot be read.
    throw EAbZipDamagedData();
}

lzma_ret TLzmaStream::Code(lzma_action action) {
    for (;;) {
        const lzma_ret result = lzma_code(&stream, action);
        if (result != LZMA_MEMLIMIT_ERROR) return result;
        const uint64_t needed = lzma_memusage(&stream);
        // A decoder asking for no more than it has would stop again: the data is bad.
        if (needed <= share_.Bytes()) throw EAbZipDamagedData();
        share_.Grow(needed);
        Check(lzma_memlimit_set(&stream, needed));
    }
}

void TLzmaStream::Run(TAbUnzipHelper& helper) {
    for (;;) {
        helper.TakeInput();
        const auto available = static_cast<size_t>(helper.run_.Input.Available());
        stream.next_in = helper.run_.Input.Data();
        stream.avail_in = available;
        int32_t room;
        stream.next_out = helper.OutputRoom(room);
        stream.avail_out = static_cast<size_t>(room);
        const lzma_action action = helper.InputLeft() ? LZMA_RUN : LZMA_FINISH;
        const lzma_ret result = Code(action);
        const auto consumed = static_cast<int32_t>(available - stream.avail_in);
        const auto produced = static_cast<int32_t>(room - static_cast<int32_t>(stream.avail_out));
        helper.run_.Input.Advance(consumed);
        helper.OutputProduced(produced);
        if (result == LZMA_STREAM_END) return;
        // No progress is reported as LZMA_BUF_ERROR, judged below.
        if (result != LZMA_BUF_ERROR) Check(result);
        // Neither input taken nor output given: the data ends inside the stream.
        if (consumed == 0 && produced == 0) throw EAbZipDamagedData();
    }
}
