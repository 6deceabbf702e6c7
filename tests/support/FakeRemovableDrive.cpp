#include "FakeRemovableDrive.h"

#include "platform/Exceptions.h"

namespace testing_support {

namespace {
const std::string kDrive = "A:\\";
}

TFakeRemovableDrive::TFakeRemovableDrive(std::filesystem::path folder, int64_t freeBytes)
    : folder_(std::move(folder)), freeBytes_(freeBytes) {}

bool TFakeRemovableDrive::OnDrive(const std::string& path) {
    return path.rfind(kDrive, 0) == 0;
}

std::filesystem::path TFakeRemovableDrive::DiskFile(int disk, const std::string& name) const {
    return folder_ / ("disk" + std::to_string(disk) + "_" + name);
}

std::string TFakeRemovableDrive::HostPath(const std::string& path) const {
    if (!OnDrive(path)) return TFileSystem::HostPath(path);
    return DiskFile(inserted_, path.substr(kDrive.size())).string();
}

bool TFakeRemovableDrive::FileExists(const std::string& path) {
    if (OnDrive(path) && inserted_ == kNoDisk) return false;
    return TFileSystem::FileExists(path);
}

std::unique_ptr<TStream> TFakeRemovableDrive::OpenFile(const std::string& path, uint16_t mode) {
    if (OnDrive(path) && inserted_ == kNoDisk) throw EFOpenError("no disk in drive A:");
    return TFileSystem::OpenFile(path, mode);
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
