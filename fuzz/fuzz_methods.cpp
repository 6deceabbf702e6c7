// Feeds arbitrary bytes to the library-decoded methods as an entry's data. The first byte
// chooses the method (its low two bits: bzip2, LZMA, Zstandard, XZ) and, with its high
// bit, AES decryption in front of it (key strength from bits 2-3, password "password");
// the next two bytes choose the expected size; the rest is the entry's data, in a buffer
// that ends exactly where it does. No input may crash, hang or read out of bounds, and
// output never passes the expected size.
#include "base/Exceptions.h"
#include "unzip/crypto/AesDecryptor.h"
#include "unzip/UnzipHelper.h"

#include <cstddef>
#include <cstdint>
#include <new>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    constexpr uint16_t kMethods[] = {12, 14, 93, 95};
    auto input = std::make_unique<TMemoryStream>();
    input->Data().assign(data + 3, data + size);
    std::unique_ptr<TStream> in = std::move(input);
    std::unique_ptr<TAbAesDecryptor> aes;
    if (data[0] & 0x80) {
        const int strength = 1 + (data[0] >> 2 & 3) % 3;
        aes = std::make_unique<TAbAesDecryptor>("password", in, strength);
        aes->PasswordRetries = 1;
    }
    TMemoryStream out;
    TAbUnzipHelper helper(in, &out, aes.get());
    helper.SetCompressionMethod(kMethods[data[0] & 3]);
    helper.SetCompressedSize(static_cast<int32_t>(size - 3));
    helper.SetUncompressedSize((data[1] | data[2] << 8) * 17);
    try {
        helper.Decompress();
    } catch (const EAbException&) {
    } catch (const std::bad_alloc&) {}
    if (out.Data().size() > static_cast<size_t>(helper.UncompressedSize())) __builtin_trap();
    return 0;
}
