// The installed packs' records and the backups of the files they replaced, in a hidden
// folder of the game's Data folder: ".skarnveil-maps/packs/NAME.record" (NAME escaped,
// see StoreNameOf), the journal of an install or uninstall under way beside it
// ("NAME.journal"), and ".skarnveil-maps/backups/SHA256". Every file here is written under
// a temporary name and renamed when complete.
//
// Everything below the Data folder is reached from its open folder, one name at a time,
// never through a link or "..": only the Data folder itself, and its data and worlds
// folders, may be links (players move big folders to another disk).
#pragma once

#include "install/PackRecord.h"
#include "platform/FolderFiles.h"
#include "platform/SafeFile.h"

#include <optional>
#include <string>
#include <vector>

inline const char* const kStoreFolder = ".skarnveil-maps";

class TPackStore {
  public:
    // dataFolder: the host path of the game's Data folder, which must exist.
    explicit TPackStore(std::string dataFolder);

    const std::string& DataFolder() const { return dataFolder_; }
    const TFolderHandle& DataHandle() const { return data_; }
    // The host path of a file given below the Data folder (for messages).
    std::string HostPathOf(const std::string& relative) const;

    // Whether the store's folder is there.
    bool Exists() const;
    // The store's folder, or its "packs" or "backups" folder (sub empty for the store's);
    // empty when missing and not create. Raises ELinkInPath for a link.
    std::optional<TFolderHandle> StoreFolder(const std::string& sub, bool create) const;
    // The data or worlds folder by its name on disk (a link there is followed).
    std::optional<TFolderHandle> MapFolder(const std::string& name) const;

    // Every record, damaged ones included, newest install first.
    std::vector<TPackRecord> Records() const;
    // The record of a pack by its file name, given in any case, with or without ".zip",
    // or as the path of the pack's file.
    std::optional<TPackRecord> Find(const std::string& pack) const;
    uint64_t NextSequence() const;
    // Durable; gives the record its file name when it has none.
    void Save(TPackRecord& record);
    void Remove(const TPackRecord& record);
    // The names of the journals left in the store.
    std::vector<std::string> JournalNames() const;
    // The journal's text; raises when it cannot be read.
    std::string ReadJournal(const std::string& name) const;
    void RemoveJournal(const std::string& name);

    // What is at a record path now.
    TFileFacts FactsAt(const std::string& relative) const;
    // The SHA-256 of the regular file at relative; empty when there is none.
    std::string ShaAt(const std::string& relative) const;
    // Copies the regular file at relative, whose digest is sha256, into the backups.
    void KeepBackup(const std::string& relative, const std::string& sha256);
    bool HasBackup(const std::string& sha256) const;
    // Replaces the file at relative by the backup of that digest, with its mode and time
    // when known. Raises when the backup is gone.
    void PutBack(const std::string& sha256, const std::string& relative, const TFileLook& look);
    // Removes the file at relative (never a folder); false when there was none.
    bool RemoveAt(const std::string& relative);
    // Removes the hidden partial files left for the maps at relatives (each folder is
    // read once).
    void RemovePartialsOf(const std::vector<std::string>& relatives);
    // Removes the backups no record or journal names; none while a record is damaged.
    void DropUnusedBackups();
    // Removes the store's folders when they are empty.
    void RemoveIfEmpty();

  private:
    std::string dataFolder_;
    TFolderHandle data_;
};

// Splits a record path into its folder's name and the file's.
std::pair<std::string, std::string> SplitRecordPath(const std::string& relative);
