// Opens an archive held in memory, lists it and extracts and tests every entry into
// memory: no input may crash, hang, read out of bounds or allocate without bound.
#include "FuzzSupport.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto stream = std::make_unique<TMemoryStream>();
    stream->Data().assign(data, data + size);
    try {
        TAbZipArchive archive(std::move(stream), "fuzz.zip");
        ReadEveryEntry(archive);
    } catch (const std::exception&) {}
    return 0;
}
