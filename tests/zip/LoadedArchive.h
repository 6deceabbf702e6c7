// A zip archive on disk, opened and its catalogue read, as most zip tests start.
#pragma once

#include "platform/FileSystem.h"
#include "zip/ZipArchive.h"

#include <filesystem>
#include <memory>

inline std::unique_ptr<TAbZipArchive> LoadedArchive(const std::filesystem::path& path,
                                                    uint16_t mode = fmOpenRead | fmShareDenyNone) {
    auto archive = std::make_unique<TAbZipArchive>(TFileSystem::FromHostPath(path.string()), mode);
    archive->LoadItems();
    return archive;
}
