// Bzip2 (method 12) through libbz2: the entry's data is one bzip2 stream, header included.
#include "base/Exceptions.h"
#include "unzip/DecoderMemoryBudget.h"
#include "unzip/UnzipHelper.h"

#include <bzlib.h>

#include <new>

namespace {

// What libbz2 holds at most: 100 KB and four times the largest block of 900 KB.
constexpr uint64_t kBzip2Memory = (100 + 4 * 900) * uint64_t{1000};

class TBzip2Stream {
  public:
    TBzip2Stream() {
        if (BZ2_bzDecompressInit(&stream, 0, 0) != BZ_OK) throw std::bad_alloc();
    }
    ~TBzip2Stream() { BZ2_bzDecompressEnd(&stream); }
    TBzip2Stream(const TBzip2Stream&) = delete;
    TBzip2Stream& operator=(const TBzip2Stream&) = delete;

    bz_stream stream{};
};

} // namespace

void UnBzip2(TAbUnzipHelper& helper) {
    TDecoderMemoryBudget::TShare share;
    share.Grow(kBzip2Memory);
    TBzip2Stream bz;
    bz_stream& s = bz.stream;
    for (;;) {
        helper.TakeInput();
        const auto available = static_cast<unsigned>(helper.run_.Input.Available());
        s.next_in = const_cast<char*>(reinterpret_cast<const char*>(helper.run_.Input.Data()));
        s.avail_in = available;
        int32_t room;
        s.next_out = reinterpret_cast<char*>(helper.OutputRoom(room));
        s.avail_out = static_cast<unsigned>(room);
        const int result = BZ2_bzDecompress(&s);
        const auto consumed = static_cast<int32_t>(available - s.avail_in);
        const auto produced = static_cast<int32_t>(room - static_cast<int32_t>(s.avail_out));
        helper.run_.Input.Advance(consumed);
        helper.OutputProduced(produced);
        if (result == BZ_STREAM_END) return;
        if (result == BZ_MEM_ERROR) throw std::bad_alloc();
        if (result != BZ_OK) throw EAbZipDamagedData();
        // Neither input taken nor output given: the stream ends before its end mark.
        if (consumed == 0 && produced == 0) throw EAbZipDamagedData();
    }
}
