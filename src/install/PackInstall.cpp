#include "install/PackInstall.h"

#include "install/DataFolder.h"
#include "install/InstallTexts.h"
#include "install/PackStore.h"
#include "install/Sha256.h"
#include "base/Exceptions.h"
#include "base/StringResource.h"
#include "base/Utilities.h"
#include "components/UnZipper.h"
#include "platform/CaseInsensitivePath.h"
#include "platform/FileSystem.h"
#include "zip/ZipExtract.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>
#include <vector>

using namespace InstallTexts;

namespace {

// A text for an entry failure whose exception did not pass through the extractor.
std::string FailureText(TAbErrorClass errorClass, int32_t errorCode) {
    switch (errorClass) {
    case ecArchiveEngine: {
        std::string text = EngineMessages().LoadText(errorCode);
        return text.empty() ? "engine error " + std::to_string(errorCode) : text;
    }
    case ecIoResult: return std::strerror(errorCode);
    case ecStreamFiler: return "Stream read error";
    case ecCreateFile: return "Cannot create file";
    case ecOpenFile: return "Cannot open file";
    default: return "Unknown error";
    }
}

// One installation: the pack's unzipper with its events bound to the observer.
class TPackInstallation {
  public:
    TPackInstallation(const TInstallOptions& options, TInstallObserver& observer);
    TInstallOutcome Run(const std::string& pack, const std::string& dataFolder);

  private:
    struct TPlannedMap;
    std::vector<TPlannedMap> PlanMaps() const;
    void RefuseUnaskablePassword(const std::vector<TPlannedMap>& plan) const;
    // Makes (or finds, whatever its case) the map folder; returns its name on disk.
    std::string PrepareFolder(const std::string& dataFolder, TMapFolder folder);
    void ChooseTargets(std::vector<TPlannedMap>& plan, const std::string& dataFolder);
    void InstallPlanned(std::vector<TPlannedMap>& plan, const std::string& archive,
                        const std::string& dataFolder);
    void AnswerPassword(std::string& password);
    void UnzipItemFailure(TAbArchiveItem* item, TAbErrorClass errorClass, int32_t errorCode);

    TInstallObserver& observer_;
    TAbUnZipper unzip_;
    TInstallOutcome outcome_;
};

// One map entry of the pack and the file it goes to.
struct TPackInstallation::TPlannedMap {
    int32_t index;
    TMapFolder folder;
    std::string entryName;
    bool encrypted;
    std::string fileName; // on disk, in its folder; empty when the name is refused
    std::string folderName; // of data or worlds, as on disk
    std::string relative;   // below the Data folder
};

TPackInstallation::TPackInstallation(const TInstallOptions& options, TInstallObserver& observer)
    : observer_(observer), unzip_(nullptr) {
    unzip_.SetName("Unzip");
    unzip_.SetPasswordRetries(options.passwordRetries);
    // A cancel stops the engine at its next progress event.
    unzip_.OnArchiveProgress = [this](void*, uint8_t progress, bool& abort) {
        observer_.SetProgress(progress);
        abort = abort || observer_.CancelRequested();
    };
    unzip_.OnArchiveItemProgress = [this](void*, TAbArchiveItem*, uint8_t, bool& abort) {
        abort = abort || observer_.CancelRequested();
    };
    unzip_.OnConfirmProcessItem = [this](void*, TAbArchiveItem* item, TAbProcessType,
                                         bool& confirm) {
        observer_.EntryStarting(item ? item->StoredName() : std::string());
        if (observer_.CancelRequested()) confirm = false;
    };
    unzip_.OnProcessItemFailure = [this](void*, TAbArchiveItem* item, TAbProcessType,
                                         TAbErrorClass errorClass, int32_t errorCode) {
        UnzipItemFailure(item, errorClass, errorCode);
    };
    unzip_.OnNeedPassword = [this](void*, std::string& password) { AnswerPassword(password); };
}

TInstallOutcome TPackInstallation::Run(const std::string& pack, const std::string& dataFolder) {
    try {
        const std::string archive = FileSystem().AbsoluteHostPath(pack);
        outcome_.pack = std::filesystem::path(archive).filename().string();
        // The catalogue is read before anything is created: a pack that is no zip or
        // holds no map leaves the game folder as it was.
        if (!FileSystem().FileExists(TFileSystem::FromHostPath(archive)))
            throw EInOutError("No such file", ENOENT);
        unzip_.SetFileName(TFileSystem::FromHostPath(archive));
        std::vector<TPlannedMap> plan = PlanMaps();
        if (plan.empty()) {
            outcome_.failureReason = NoMapsLine(outcome_.pack);
            observer_.LogLine(outcome_.failureReason);
            observer_.SetProgress(0);
            outcome_.result = irNoMaps;
            return outcome_;
        }
        RefuseUnaskablePassword(plan);
        if (dataFolder.empty()) throw EInOutError("No game folder given", ENOENT);
        std::string folder = DataFolderMeant(dataFolder);
        folder.pop_back(); // its final "/"
        ChooseTargets(plan, folder);
        InstallPlanned(plan, archive, folder);
    } catch (const std::exception& e) {
        std::string reason = e.what();
        if (reason.empty()) reason = "unknown failure";
        if (!outcome_.pack.empty()) reason = outcome_.pack + ": " + reason;
        outcome_.failureReason = reason;
        observer_.LogLine(kException);
        observer_.ShowFailure(reason);
        observer_.SetProgress(0);
        outcome_.result = irFailed;
        return outcome_;
    }
    outcome_.result = outcome_.failedEntries ? irInstalledWithFailures : irInstalled;
    return outcome_;
}

std::vector<TPackInstallation::TPlannedMap> TPackInstallation::PlanMaps() const {
    std::vector<TPlannedMap> plan;
    TAbArchive* archive = unzip_.OpenArchive();
    if (!archive) throw EAbNoArchive();
    for (TMapFolder folder : {TMapFolder::Data, TMapFolder::Worlds}) {
        const char* mask = folder == TMapFolder::Data ? "*.txt" : "*.dat";
        for (int32_t i = 0; i < archive->Count(); ++i) {
            TAbArchiveItem* item = archive->Items.ItemAt(i);
            const std::string name = item->StoredName();
            // Stored folders are dropped.
            if (name.empty() || name.back() == '/' || name.back() == '\\') continue;
            if (!item->NameMatches(mask)) continue;
            plan.push_back({i, folder, name, item->GetEncrypted(), "", "", ""});
        }
    }
    return plan;
}

void TPackInstallation::RefuseUnaskablePassword(const std::vector<TPlannedMap>& plan) const {
    if (observer_.CanAskPassword()) return;
    for (const auto& map : plan)
        if (map.encrypted)
            throw EInOutError("the pack is encrypted and its password cannot be asked for "
                              "(no terminal; give it with --password-file FILE)",
                              EACCES);
}

std::string TPackInstallation::PrepareFolder(const std::string& dataFolder, TMapFolder folder) {
    const std::string wanted = folder == TMapFolder::Data ? "data" : "worlds";
    std::string name = ExistingEntryFor(dataFolder, wanted);
    if (name.empty()) name = wanted;
    const std::string host = dataFolder + "/" + name;
    const std::string path = TFileSystem::FromHostPath(host);
    const bool existed = IsExistingDirectory(path);
    ForceDirectories(path);
    observer_.FolderReady(folder, host, !existed);
    return name;
}

void TPackInstallation::ChooseTargets(std::vector<TPlannedMap>& plan, const std::string& dataFolder) {
    const std::string dataName = PrepareFolder(dataFolder, TMapFolder::Data);
    const std::string worldsName = PrepareFolder(dataFolder, TMapFolder::Worlds);
    const std::string dataFolderName = std::filesystem::path(dataFolder).filename().string();
    for (size_t i = 0; i < plan.size(); ++i) {
        TPlannedMap& map = plan[i];
        map.folderName = map.folder == TMapFolder::Data ? dataName : worldsName;
        const std::string& folderName = map.folderName;
        try {
            map.fileName = EntryRelativePath(map.entryName, false);
        } catch (const std::exception&) {
            continue; // the extraction names the refusal
        }
        std::string existing = ExistingEntryFor(dataFolder + "/" + folderName, map.fileName);
        if (!existing.empty()) map.fileName = existing;
        map.relative = folderName + "/" + map.fileName;
        for (size_t k = 0; k < i; ++k) {
            if (!plan[k].relative.empty() && SameNameIgnoringCase(plan[k].relative, map.relative)) {
                // A file made by the earlier entry is the one the later one overwrites.
                map.fileName = plan[k].fileName;
                map.relative = plan[k].relative;
                observer_.LogLine(SameTargetLine(plan[k].entryName, map.entryName,
                                             dataFolderName + "/" + map.relative));
                break;
            }
        }
    }
}

void TPackInstallation::InstallPlanned(std::vector<TPlannedMap>& plan, const std::string& archive,
                                  const std::string& dataFolder) {
    TPackStore store(dataFolder);
    if (std::optional<TPackRecord> earlier = store.Find(outcome_.pack)) {
        TUninstallOutcome outcome = UninstallPack(store, *earlier);
        for (const auto& path : outcome.kept)
            observer_.LogLine(path + " changed since " + outcome_.pack + " was installed: kept as the "
                                 "content it replaces");
    }
    // Backups first, then the record of what may be written: an install cut short leaves
    // enough to undo it.
    TPackRecord record;
    record.pack = outcome_.pack;
    record.packSha256 = Sha256OfFile(archive);
    record.time = RecordTimeNow();
    record.sequence = store.NextSequence();
    for (const auto& map : plan) {
        if (map.relative.empty() || record.FileAt(map.relative)) continue;
        const std::string host = store.HostPathOf(map.relative);
        const int64_t attributes = FileSystem().GetAttributes(TFileSystem::FromHostPath(host));
        const bool isFile = attributes >= 0 && !(attributes & faDirectory);
        record.files.push_back({map.relative, "", isFile ? store.KeepBackup(map.relative) : ""});
    }
    store.Save(record);
    outcome_.recordedIn = dataFolder;

    std::set<std::string> written;
    auto finish = [&] {
        std::vector<TRecordedFile> files;
        for (auto& file : record.files) {
            if (!written.count(file.path)) continue;
            file.written = Sha256OfFile(store.HostPathOf(file.path));
            files.push_back(file);
        }
        record.files = std::move(files);
        record.complete = true;
        if (record.files.empty()) store.Remove(record.pack);
        else store.Save(record);
        store.DropUnusedBackups();
        outcome_.mapsInstalled = static_cast<int>(written.size());
    };
    try {
        TAbArchive* zip = unzip_.OpenArchive();
        size_t done = 0;
        for (TMapFolder folder : {TMapFolder::Data, TMapFolder::Worlds}) {
            for (const auto& map : plan) {
                if (map.folder != folder) continue;
                unzip_.SetBaseDirectory(
                    TFileSystem::FromHostPath(dataFolder + "/" + map.folderName));
                const int failedBefore = outcome_.failedEntries;
                zip->UnpackAt(map.index, map.fileName);
                if (outcome_.failedEntries == failedBefore && !map.relative.empty())
                    written.insert(map.relative);
                observer_.SetProgress(static_cast<int>(++done * 100 / plan.size()));
            }
            observer_.LogLine(folder == TMapFolder::Data ? kTextsExtracted : kMapsExtracted);
        }
    } catch (...) {
        finish();
        throw;
    }
    finish();
    observer_.LogLine(kInstalled);
    observer_.MapsInstalled(outcome_.mapsInstalled, dataFolder);
}

void TPackInstallation::AnswerPassword(std::string& password) {
    std::string answer;
    if (!observer_.AskPassword(outcome_.pack, answer)) throw EAbZipInvalidPassword();
    password = answer;
}

void TPackInstallation::UnzipItemFailure(TAbArchiveItem* item, TAbErrorClass errorClass,
                                    int32_t errorCode) {
    ++outcome_.failedEntries;
    std::string message = unzip_.ItemFailureMessage();
    if (message.empty()) message = FailureText(errorClass, errorCode);
    observer_.LogLine(EntryFailureLine(item ? item->StoredName() : std::string(), message));
}

} // namespace

TInstallOutcome InstallPack(const std::string& pack, const std::string& dataFolder,
                            const TInstallOptions& options, TInstallObserver& observer) {
    return TPackInstallation(options, observer).Run(pack, dataFolder);
}

TUninstallOutcome UndoInstall(const TInstallOutcome& outcome) {
    if (outcome.recordedIn.empty()) return {};
    TPackStore store(outcome.recordedIn);
    const std::optional<TPackRecord> record = store.Find(outcome.pack);
    return record ? UninstallPack(store, *record) : TUninstallOutcome{};
}
