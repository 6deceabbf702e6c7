/*
 * Maps paths on A: to files in a host folder by the number of the inserted disk, and leaves other
 * paths to TFileSystem.
 */
#include "FakeRemovableDrive.h"

namespace testing_support {

namespace {
const std::string kDriveRoot = "A:\\";
}

TFakeRemovableDrive::TFakeRemovableDrive(std::filesystem::path folder, int64_t freeBytes)
    : folder_(std::move(folder)), freeBytes_(freeBytes) {}

std::filesystem::path TFakeRemovableDrive::DiskFile(int disk, const std::string& name) const {
    return folder_ / ("disk" + std::to_string(disk) + "_" + name);
}

std::string TFakeRemovableDrive::HostPath(const std::string& path) const {
    // Only paths that start with the root and its backslash are redirected: with disk 2 inserted,
    // A:\X.ZIP becomes disk2_X.ZIP in the folder.
    if (path.rfind(kDriveRoot, 0) != 0) return TFileSystem::HostPath(path);
    return DiskFile(inserted_, path.substr(kDriveRoot.size())).string();
}

bool TFakeRemovableDrive::IsRemovableDrive(const std::string& path) {
    return path.rfind("A:", 0) == 0;
}

int64_t TFakeRemovableDrive::DriveFreeBytes(const std::string&) {
    return freeBytes_;
}

int TFakeRemovableDrive::SetVolumeLabel(const std::string& label, char drive) {
    labels.push_back(std::string(1, drive) + ":" + label);
    return 0;
}

} // namespace testing_support
