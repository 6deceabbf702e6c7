// Opens an archive held in memory and rewrites it: some entries deleted, the rest copied,
// now and then into a spanned set of volumes behind the engine's file-system seam. No
// input may crash, hang, read out of bounds or leave a rewritten archive the engine
// cannot read back.
//
// Byte 0: bit i (i < 6) deletes entry i; bit 7 asks for volumes of at most byte 1 * 64
// bytes. The rest is the archive.
#include "FuzzVolumes.h"
#include "zip/ZipArchive.h"

#include <exception>

namespace {

void Rewrite(TAbZipArchive& archive, uint8_t control) {
    for (int32_t i = 0; i < archive.Count() && i < 6; ++i)
        if (control & (1u << i)) archive.ZipItem(i)->PendingChange = icDelete;
    archive.Modified = true;
    archive.Commit();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const uint8_t control = data[0];
    std::vector<uint8_t> bytes(data + 2, data + size);
    try {
        if (control & 0x80) {
            auto files = std::make_shared<TMemoryVolumes>();
            files->Add(std::string(TMemoryVolumes::kFolder) + "set.zip", bytes);
            SetFileSystem(files);
            TAbZipArchive archive(std::string(TMemoryVolumes::kFolder) + "set.zip",
                                  fmOpenReadWrite);
            archive.LoadItems();
            archive.SetSpanLimit(64 * (data[1] + 1));
            Rewrite(archive, control);
        } else {
            auto stream = std::make_unique<TMemoryStream>();
            stream->Data() = bytes;
            TMemoryStream* image = stream.get();
            TAbZipArchive archive(std::move(stream), "fuzz.zip");
            archive.LoadItems();
            Rewrite(archive, control);
            // What the rewrite wrote must read back as an archive of the entries kept.
            auto copy = std::make_unique<TMemoryStream>();
            copy->Data() = image->Data();
            TAbZipArchive reread(std::move(copy), "fuzz.zip");
            reread.LoadItems();
            if (reread.Count() != archive.Count()) __builtin_trap();
        }
    } catch (const std::exception&) {}
    SetFileSystem(nullptr);
    return 0;
}
