// LZMA (method 14) through liblzma. The entry's data starts with a header of its own:
// two bytes of encoder version, the length of the properties (two bytes, little-endian,
// always 5), then the properties; the raw LZMA data follows. The properties, with the
// declared size, make the header of the classic .lzma format that liblzma reads; with
// the size known the data may end with or without an end marker.
#include "base/Exceptions.h"
#include "unzip/methods/LzmaStream.h"

#include <array>
#include <cstdint>

namespace {

constexpr int kPropertiesSize = 5;

} // namespace

void UnLzma(TAbUnzipHelper& helper) {
    auto TakeHeaderByte = [](TAbUnzipHelper& helper) {
        if (!helper.TakeInput()) throw EAbZipDamagedData();
        uint8_t byte = *helper.run_.Input.Data();
        helper.run_.Input.Advance(1);
        return byte;
    };
    std::array<uint8_t, 4> zipHeader;
    for (auto& byte : zipHeader) byte = TakeHeaderByte(helper);
    if ((zipHeader[2] | zipHeader[3] << 8) != kPropertiesSize) throw EAbZipDamagedData();
    // Properties, then the uncompressed size as 64 bits little-endian.
    std::array<uint8_t, kPropertiesSize + 8> header;
    for (int i = 0; i < kPropertiesSize; ++i) header[i] = TakeHeaderByte(helper);
    // A negative size is an unknown one, written as all ones.
    const uint64_t size = helper.UncompressedSize() < 0
                              ? UINT64_MAX
                              : static_cast<uint64_t>(helper.UncompressedSize());
    for (int i = 0; i < 8; ++i) header[kPropertiesSize + i] = static_cast<uint8_t>(size >> (8 * i));

    TLzmaStream lzma;
    lzma.Check(lzma_alone_decoder(&lzma.stream, kLzmaStartLimit));
    // The decoder takes input only with room for output; a header gives none.
    uint8_t unused;
    lzma.stream.next_in = header.data();
    lzma.stream.avail_in = header.size();
    lzma.stream.next_out = &unused;
    lzma.stream.avail_out = 1;
    lzma.Check(lzma.Code(LZMA_RUN));
    if (lzma.stream.avail_in != 0 || lzma.stream.avail_out != 1) throw EAbZipDamagedData();
    lzma.Run(helper);
}
