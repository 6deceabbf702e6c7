// Feeds arbitrary bytes to inflate as a deflated entry. The first two bytes choose the
// expected size and, by the top bit of the second, method 9 (the 64 KB variant) instead of
// 8; the rest is the entry's data, in a buffer that ends exactly where it does.
// No input may crash, hang, read out of bounds, or decode without reaching an end.
#include "base/Exceptions.h"
#include "unzip/UnzipHelper.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    auto input = std::make_unique<TMemoryStream>();
    input->Data().assign(data + 2, data + size);
    std::unique_ptr<TStream> in = std::move(input);
    TMemoryStream out;
    TAbUnzipHelper helper(in, &out, nullptr);
    helper.SetCompressionMethod(data[1] & 0x80 ? 9 : 8);
    helper.SetCompressedSize(static_cast<int32_t>(size - 2));
    helper.SetUncompressedSize((data[0] | (data[1] & 0x7F) << 8) * 17);
    int flushes = 0;
    helper.SetProgressHandler(
        [&](uint8_t, bool& abort) { abort = data[0] == 0xA5 && ++flushes == 2; });
    try {
        helper.Decompress();
    } catch (const EAbException&) {}
    // Each block ends by its end code or once the data is used up, so the output is bounded
    // by the longest expansion of the input: a match per 29 bits of at most 65538 bytes, or
    // a stored block's length of the repeated last byte per 3 bits.
    if (out.Data().size() > (size * 8 + 8) * 65535) __builtin_trap();
    return 0;
}
