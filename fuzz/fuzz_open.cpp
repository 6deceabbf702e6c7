// Opens an archive held in memory, lists it and extracts and tests every entry into
// memory: no input may crash, hang, read out of bounds or allocate without bound.
#include "base/Exceptions.h"
#include "unzip/UnzipHelper.h"
#include "zip/ZipArchive.h"
#include "zip/ZipExtract.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto stream = std::make_unique<TMemoryStream>();
    stream->Data().assign(data, data + size);
    try {
        TAbZipArchive archive(std::move(stream), "fuzz.zip");
        archive.Password = "password";
        archive.LoadItems();
        for (int32_t i = 0; i < archive.Count() && i < 64; ++i) {
            TAbZipItem* item = archive.ZipItem(i);
            std::string name = item->StoredName();
            (void)item->NameMatches("*.txt");
            try {
                TMemoryStream out;
                ExtractEntryToStream(&archive, item, &out);
            } catch (const std::exception&) {}
            try {
                TestEntry(&archive, item);
            } catch (const std::exception&) {}
        }
    } catch (const std::exception&) {}
    return 0;
}
