// The installed packs' records and the backups of the files they replaced, in a hidden
// folder of the game's Data folder: ".skarnveil-maps/packs/NAME.record" and
// ".skarnveil-maps/backups/SHA256". Every file here is written under a temporary name
// and renamed when complete.
#pragma once

#include "install/PackRecord.h"

#include <optional>
#include <string>
#include <vector>

inline const char* const kStoreFolder = ".skarnveil-maps";

class TPackStore {
  public:
    // dataFolder: the host path of the game's Data folder.
    explicit TPackStore(std::string dataFolder);

    const std::string& DataFolder() const { return dataFolder_; }
    // The host path of a file given below the Data folder.
    std::string HostPathOf(const std::string& relative) const;

    // Every record, newest install first; a record that cannot be read is skipped.
    std::vector<TPackRecord> Records() const;
    // The record of a pack by its file name, given with or without ".zip".
    std::optional<TPackRecord> Find(const std::string& pack) const;
    uint64_t NextSequence() const;
    void Save(const TPackRecord& record);
    void Remove(const std::string& pack);

    // Copies the file at relative into the backups; returns its SHA-256.
    std::string KeepBackup(const std::string& relative);
    // Replaces the file at relative by the backup of that digest.
    void PutBack(const std::string& sha256, const std::string& relative);
    // Removes the backups no record names.
    void DropUnusedBackups();

  private:
    std::string StoreFolder(const std::string& sub) const;

    std::string dataFolder_;
};
