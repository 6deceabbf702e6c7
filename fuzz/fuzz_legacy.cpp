// Feeds arbitrary bytes to the decompressors of methods 1 to 6 (and now and then through the
// decryption first): no input may crash, hang or reach outside a buffer.
//
// Byte 0 picks the method (bits 0 to 2), the implode variant (bits 3 and 4) and whether the data
// is encrypted (bit 7); bytes 1 and 2 give the expected size; the rest is the entry's data.
#include "unzip/UnzipHelper.h"
#include "unzip/crypto/ZDecoder.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    uint8_t control = data[0];
    std::unique_ptr<TStream> in = std::make_unique<TMemoryStream>();
    static_cast<TMemoryStream&>(*in).Data().assign(data + 3, data + size);
    TMemoryStream out;
    std::unique_ptr<TAbZDecoder> decoder;
    if (control & 0x80) decoder = std::make_unique<TAbZDecoder>("password", in, 0, true);
    try {
        TAbUnzipHelper helper(in, &out, decoder.get());
        helper.SetCompressionMethod(static_cast<uint8_t>(1 + (control & 7) % 6));
        helper.SetUncompressedSize(data[1] | (data[2] << 8));
        helper.SetImplodeWindowCode((control & 0x08) ? 2 : 1);
        helper.SetImplodeTreeCount((control & 0x10) ? 3 : 2);
        helper.SetProgressHandler([](uint8_t, bool&) {});
        helper.Decompress();
    } catch (const std::exception&) {}
    return 0;
}
