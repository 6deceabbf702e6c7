// The installer's logic without a toolkit: the start-up lookup of the game folder and
// the installation of a map pack (every "*.txt" entry into data, every "*.dat" entry
// into worlds), reported through a TInstallView. Names are matched as the game sees them
// under Wine (any case), every replaced file is backed up and each install is recorded
// so that it can be undone (PackRecord.h).
#pragma once

#include "app/InstallView.h"
#include "app/PackUninstall.h"
#include "components/UnZipper.h"

#include <memory>
#include <string>
#include <vector>

// The texts the installer shows.
namespace InstallTexts {
inline const char* const kKeyFound = "Skarnveil key found in registry";
inline const char* const kReady = "Ready for installation";
inline const char* const kKeyNotFound = "Skarnveil key not found in registry";
inline const char* const kNotInstalled = "Skarnveil maps not installed";
inline const char* const kDataCreated = "New \\data folder created";
inline const char* const kWorldsCreated = "New \\worlds folder created";
inline const char* const kTextsExtracted = "New *.txt files extracted";
inline const char* const kMapsExtracted = "New *.dat files extracted";
inline const char* const kInstalled = "New maps are installed, enjoy";
inline const char* const kException = "Skarnveil maps install exception";
inline const char* const kDefaultArchive = "All_In_One.zip";
inline const char* const kNotFoundAnywhere = "Skarnveil not found in any Wine prefix";
inline const char* const kFoundSeveral = "Skarnveil found in several Wine prefixes";
} // namespace InstallTexts

// The line of a pack without any map file (pack: its file name).
std::string NoMapsLine(const std::string& pack);
// The last line of an install: how many map files went into the Data folder.
std::string MapsInstalledLine(int count, const std::string& dataFolder);
// Two entries of a pack that land on one file (target below the Data folder's parent).
std::string SameTargetLine(const std::string& first, const std::string& second,
                           const std::string& target);

// The host path of the game's Data folder as the registry of the file system's Wine
// prefix gives it, ending in "/"; empty when the game's key or value is missing. A value
// whose drive cannot be mapped raises EPathError.
std::string RegistryGameDataFolder();

// The thirteen lines of the guide beside the log.
const std::vector<std::string>& GuideLines();

// The log line for an entry that could not be extracted.
std::string EntryFailureLine(const std::string& entryName, const std::string& message);

// Creates folder and every missing parent (engine path dialect). A trailing backslash is
// ignored; an existing folder or a path shorter than three characters is success. An
// empty path, a bare name without a parent, or a folder that cannot be made raises
// EInOutError.
void ForceDirectories(const std::string& folder);

enum TInstallResult {
    irInstalled,             // every matching entry extracted
    irInstalledWithFailures, // finished, but some entries could not be extracted
    irNotInstalled,          // the user cancelled the file chooser
    irNoMaps,                // the pack holds no map file: nothing was done
    irFailed,                // the installation as a whole failed
};

class TInstallFlow {
  public:
    // Creates the unzipper as the form does: its FileName "All_In_One.zip" opens that
    // file at once when it exists in the working directory.
    explicit TInstallFlow(TInstallView& view);
    ~TInstallFlow();

    // Reads the game folder from HKEY_LOCAL_MACHINE of the file system's Wine prefix and
    // shows it followed by "Data/". A value whose drive cannot be mapped raises EPathError
    // after the gauge was reset.
    void StartupLookup();
    // The installation flow of the install button.
    TInstallResult InstallMaps();

    TAbUnZipper& Unzip() { return *unzip_; }
    // The failure that ended the last installation (empty when none).
    const std::string& FailureReason() const { return failureReason_; }
    int FailedEntries() const { return failedEntries_; }
    // Undoes what the last installation wrote, when it got as far as writing (a cancelled
    // one): the game is left as it was before it.
    TUninstallOutcome UndoLastInstall();
    // The map files the last installation wrote.
    int MapsInstalled() const { return mapsInstalled_; }

  private:
    struct TPlannedMap;
    std::vector<TPlannedMap> PlanMaps() const;
    void RefuseUnaskablePassword(const std::vector<TPlannedMap>& plan) const;
    // Makes (or finds, whatever its case) the map folder; returns its host path.
    std::string PrepareFolder(const std::string& dataFolder, TMapFolder folder);
    void ChooseTargets(std::vector<TPlannedMap>& plan, const std::string& dataFolder);
    void InstallPlanned(std::vector<TPlannedMap>& plan, const std::string& archive,
                        const std::string& dataFolder);
    void AnswerPassword(std::string& password);
    void UnzipArchiveProgress(void* sender, uint8_t progress, bool& abort);
    void UnzipItemFailure(TAbArchiveItem* item, TAbErrorClass errorClass, int32_t errorCode);

    TInstallView& view_;
    std::unique_ptr<TAbUnZipper> unzip_;
    std::string failureReason_;
    int failedEntries_ = 0;
    int mapsInstalled_ = 0;
    std::string packName_;
    // The Data folder the last installation recorded its pack in; empty before it did.
    std::string recordedIn_;
};
