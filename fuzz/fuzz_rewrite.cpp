// Opens an archive and rewrites it: some entries deleted, the rest copied, either over a
// stream held in memory or, through real files in a private folder, into a spanned set of
// small volumes. No input may crash, hang or read out of bounds; what a rewrite writes
// must read back with the entries it kept (a set is only read back: entry data may hold
// records that pass for the end of a volume, which no reader can tell apart).
//
// Byte 0: bit i (i < 6) deletes entry i; bit 7 writes volumes of at most byte 1 * 64 + 64
// bytes. The rest is the archive.
#include "platform/FileSystem.h"
#include "zip/ZipArchive.h"

#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>

namespace {

void Rewrite(TAbZipArchive& archive, uint8_t control) {
    for (int32_t i = 0; i < archive.Count() && i < 6; ++i)
        if (control & (1u << i)) archive.ZipItem(i)->PendingChange = icDelete;
    archive.Modified = true;
    archive.Commit();
}

void ExpectReadsBack(std::unique_ptr<TAbZipArchive> reread, int32_t count) {
    reread->LoadItems();
    if (count >= 0 && reread->Count() != count) __builtin_trap();
}

void InMemory(const std::vector<uint8_t>& bytes, uint8_t control) {
    auto stream = std::make_unique<TMemoryStream>();
    stream->Data() = bytes;
    TMemoryStream* image = stream.get();
    TAbZipArchive archive(std::move(stream), "fuzz.zip");
    archive.LoadItems();
    Rewrite(archive, control);
    auto copy = std::make_unique<TMemoryStream>();
    copy->Data() = image->Data();
    ExpectReadsBack(std::make_unique<TAbZipArchive>(std::move(copy), "fuzz.zip"),
                    archive.Count());
}

const std::filesystem::path& Folder() {
    static const std::filesystem::path folder = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "fuzz-rewrite-XXXXXX");
        if (!::mkdtemp(pattern.data())) std::abort();
        return std::filesystem::path(pattern);
    }();
    return folder;
}

void IntoVolumes(const std::vector<uint8_t>& bytes, uint8_t control, int32_t volumeSize) {
    const std::filesystem::path file = Folder() / "set.zip";
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    const std::string name = TFileSystem::FromHostPath(file.string());
    {
        TAbZipArchive archive(name, fmOpenReadWrite);
        archive.LoadItems();
        archive.SetSpanLimit(volumeSize);
        Rewrite(archive, control);
    }
    ExpectReadsBack(std::make_unique<TAbZipArchive>(name, fmOpenRead), -1);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const uint8_t control = data[0];
    const std::vector<uint8_t> bytes(data + 2, data + size);
    try {
        if (control & 0x80)
            IntoVolumes(bytes, control, 64 * (data[1] + 1));
        else
            InMemory(bytes, control);
    } catch (const std::exception&) {}
    std::error_code ec;
    for (auto& entry : std::filesystem::directory_iterator(Folder(), ec))
        std::filesystem::remove(entry.path(), ec);
    return 0;
}
