// Opens an archive of one or more volumes held in memory behind the engine's file-system
// seam, then extracts and tests every entry into memory: no input may crash, hang, read
// out of bounds or allocate without bound, whatever the volumes hold or lack.
//
// Byte 0 picks the naming of the set (bits 0 and 1): name.z01 ... name.zip with the end
// record in the last part, name.zip followed by name.z01 ..., or pieces name.zip.001 ....
// The rest is the volumes in disk order, separated by "VoL|".
#include "FuzzSupport.h"

#include <cstdio>
#include <exception>

namespace {

std::string VolumeName(int naming, size_t index, size_t count) {
    std::string base = std::string(TMemoryVolumes::kFolder) + "set";
    char suffix[16];
    if (naming == 2) {
        std::snprintf(suffix, sizeof suffix, ".zip.%03zu", index + 1);
        return base + suffix;
    }
    size_t zipIndex = naming == 0 ? count - 1 : 0;
    if (index == zipIndex) return base + ".zip";
    std::snprintf(suffix, sizeof suffix, ".z%02zu", naming == 0 ? index + 1 : index);
    return base + suffix;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const int naming = data[0] % 3;
    auto volumes = SplitAt(data + 1, size - 1, "VoL|", 8);
    auto files = std::make_shared<TMemoryVolumes>();
    for (size_t i = 0; i < volumes.size(); ++i)
        files->Add(VolumeName(naming, i, volumes.size()), std::move(volumes[i]));
    std::string opened = naming == 2 ? VolumeName(2, 0, volumes.size())
                                     : std::string(TMemoryVolumes::kFolder) + "set.zip";
    SetFileSystem(files);
    try {
        TAbZipArchive archive(opened, fmOpenRead | fmShareDenyNone);
        ReadEveryEntry(archive);
    } catch (const std::exception&) {}
    SetFileSystem(nullptr);
    return 0;
}
