// Drive A: as a removable drive whose disks the test swaps (playing the user). Each disk is
// a set of files in a folder of the test: the file NAME on disk N is "diskN_NAME" there, so
// a test lays out the disks of a set beforehand or finds what was written on each. Labels
// written to the drive are recorded.
#pragma once

#include "platform/FileSystem.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace testing_support {

class TFakeRemovableDrive : public TFileSystem {
  public:
    // freeBytes: what the drive reports free on every disk.
    explicit TFakeRemovableDrive(std::filesystem::path folder, int64_t freeBytes = 1 << 30);

    // The host file that holds name (a file name without a folder) on disk.
    std::filesystem::path DiskFile(int disk, const std::string& name) const;

    void Insert(int disk) { inserted_ = disk; }
    void InsertNextDisk() { ++inserted_; }

    std::string HostPath(const std::string& path) const override;
    bool IsRemovableDrive(const std::string& path) override;
    int64_t DriveFreeBytes(const std::string& path) override;
    int SetVolumeLabel(const std::string& label, char drive) override;

    // "A:LABEL" for each label written, in order.
    std::vector<std::string> labels;

  private:
    std::filesystem::path folder_;
    int64_t freeBytes_;
    int inserted_ = 0;
};

} // namespace testing_support
