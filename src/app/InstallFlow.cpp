/*
 * Finds the game's Data folder through the Wine registry and installs a zip map pack into its data
 * and worlds subfolders. An installation plans the matching entries, checks that a needed password
 * can be asked for, picks target names, undoes an earlier install of the same pack, takes backups,
 * saves a record and only then extracts. The game folder is not touched until the plan and the
 * password check have passed. Entry failures and password requests arrive through the unzipper's
 * events, so the handlers share the failure counter and the pack name with the main path. A later
 * undo works from the saved record.
 */
#include "app/InstallFlow.h"

#include "app/GameKey.h"
#include "app/PackStore.h"
#include "app/PackUninstall.h"
#include "app/Registry.h"
#include "app/Sha256.h"
#include "base/Exceptions.h"
#include "base/StringResource.h"
#include "base/Utilities.h"
#include "platform/CaseInsensitivePath.h"
#include "platform/FileSystem.h"
#include "zip/ZipExtract.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>

using namespace InstallTexts;

namespace {

// Accepts both separators because it is asked about Windows paths and host paths alike. The empty
// check comes first since back() must not be called on an empty string.
bool EndsWithSeparator(const std::string& path) {
    return !path.empty() && (path.back() == '/' || path.back() == '\\');
}

// The host folder shown for an "AppPath" value (a Windows path, drive letters mapped
// through the Wine prefix).
std::string GameDataFolder(std::string appPath) {
    // The value should end in a backslash; without one, "Data" would be glued to the
    // game folder's name.
    if (!EndsWithSeparator(appPath)) appPath += '\\';
    // For "C:\Games\Skarnveil" the path mapped here is "C:\Games\Skarnveil\Data\". The check after
    // normalising guarantees a closing separator whether or not the mapping kept one.
    std::string host = FileSystem().HostPath(appPath + "Data\\");
    host = std::filesystem::path(host).lexically_normal().string();
    if (!EndsWithSeparator(host)) host += '/';
    return host;
}

// A text for an entry failure whose exception did not pass through the extractor.
std::string FailureText(TAbErrorClass errorClass, int32_t errorCode) {
    switch (errorClass) {
    case ecArchiveEngine: {
        // A code without a text still gives a readable line: 7 becomes "engine error 7".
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

// Puts the gauge back to 0 on every way out of a scope, including an exception from the drive
// mapping.
class TGaugeReset {
  public:
    explicit TGaugeReset(TInstallView& view) : view_(view) {}
    ~TGaugeReset() { view_.SetProgress(0); }

  private:
    TInstallView& view_;
};

// Pairs the busy cursor with its restoration, so that early returns and exceptions in the middle
// of an install cannot leave it showing.
class TCursorRestore {
  public:
    explicit TCursorRestore(TInstallView& view) : view_(view) { view_.ShowBusyCursor(); }
    ~TCursorRestore() { view_.RestoreCursor(); }

  private:
    TInstallView& view_;
};

} // namespace

const std::vector<std::string>& GuideLines() {
    static const std::vector<std::string> lines = {
        "How to install new maps for Skarnveil",
        std::string(54, '-'),
        "Write your Skarnveil path in the above field, if this program did not",
        "found it. Something like this :",
        "  ",
        "   \"Program...\\Skarnveil...\\data\\\". ",
        "",
        "Then push the button \"Install\" and browse for the downloaded",
        "file \"All_In_One.zip\". When it is found the program will install",
        "and extract all maps in correct folders.",
        "",
        "Have fun",
        "Brannock",
    };
    return lines;
}

std::string NoMapsLine(const std::string& pack) {
    return "No maps in " + pack + ": nothing installed";
}

// Only a count of 1 takes the singular: 0 gives "0 map files installed into ...".
std::string MapsInstalledLine(int count, const std::string& dataFolder) {
    return std::to_string(count) + (count == 1 ? " map file" : " map files") +
           " installed into " + dataFolder;
}

std::string SameTargetLine(const std::string& first, const std::string& second,
                           const std::string& target) {
    return "Warning: " + first + " and " + second + " both go to " + target +
           "; the later one is kept";
}

std::string EntryFailureLine(const std::string& entryName, const std::string& message) {
    return entryName + " not extracted: " + message;
}

void ForceDirectories(const std::string& folder) {
    if (folder.empty()) throw EInOutError("Unable to create directory", ENOENT);
    std::string dir = folder;
    if (dir.back() == '\\') dir.pop_back();
    if (dir.size() < 3 || IsExistingDirectory(dir)) return;
    // Parents are made first, by recursion. The calls climb until a folder exists or the path is
    // shorter than three characters, such as "C:", and the missing folders are created on the way
    // back down. A path that is its own parent has to stop here, or the climb would not end.
    std::string parent = DirectoryPart(dir);
    if (parent == dir) return;
    ForceDirectories(parent);
    int error = FileSystem().CreateDirectory(dir);
    // Another process may have made it meanwhile.
    if (error != 0 && !IsExistingDirectory(dir)) throw EInOutError(std::strerror(error), error);
}

TInstallFlow::TInstallFlow(TInstallView& view) : view_(view) {
    unzip_ = std::make_unique<TAbUnZipper>(nullptr);
    unzip_->SetName("Unzip");
    // The handlers capture this. That stays valid because the flow can be neither copied nor
    // moved, and it owns the unzipper that calls them.
    unzip_->OnArchiveProgress = [this](void* sender, uint8_t progress, bool& abort) {
        UnzipArchiveProgress(sender, progress, abort);
    };
    unzip_->OnProcessItemFailure = [this](void*, TAbArchiveItem* item, TAbProcessType,
                                          TAbErrorClass errorClass, int32_t errorCode) {
        UnzipItemFailure(item, errorClass, errorCode);
    };
    unzip_->OnNeedPassword = [this](void*, std::string& password) { AnswerPassword(password); };
    // The file name is set between BeginLoading and Loaded. The catch sits inside that pair so
    // that Loaded is still called when opening the default pack fails.
    unzip_->BeginLoading();
    try {
        unzip_->SetFileName(kDefaultArchive);
    } catch (const std::exception&) {
        // An unreadable pack in the working folder must not keep the installer from
        // starting; the install button opens the file the user chooses.
    }
    unzip_->Loaded();
}

TInstallFlow::~TInstallFlow() = default;

namespace {

enum class TKeyState { Absent, NoValue, Found };

// Fills folder only when the result is Found. An AppPath value that is missing and one that is
// empty both count as NoValue, because the read falls back to an empty string.
TKeyState ReadGameDataFolder(std::string& folder) {
    std::string prefix = FileSystem().WinePrefix();
    // The prefix has to be set on the file system before GameDataFolder runs, as drive letters are
    // mapped through it. A prefix that was already chosen is kept.
    if (prefix.empty()) {
        prefix = DefaultWinePrefix();
        FileSystem().SetWinePrefix(prefix);
    }
    TRegistryReader registry(prefix, GameKey::kKept);
    if (!registry.KeyExists(GameKey::kGame)) return TKeyState::Absent;
    registry.SetCurSubKey(GameKey::kVersion);
    std::string appPath = registry.ReadString(GameKey::kAppPath, "");
    if (appPath.empty()) return TKeyState::NoValue;
    folder = GameDataFolder(appPath);
    return TKeyState::Found;
}

} // namespace

std::string RegistryGameDataFolder() {
    std::string folder;
    return ReadGameDataFolder(folder) == TKeyState::Found ? folder : std::string();
}

void TInstallFlow::StartupLookup() {
    TGaugeReset gaugeReset(view_);
    std::string folder;
    switch (ReadGameDataFolder(folder)) {
    // A missing game key ends the lookup without a log line; only a key without a usable value is
    // reported.
    case TKeyState::Absent: return;
    case TKeyState::NoValue: view_.LogLine(kKeyNotFound); return;
    case TKeyState::Found:
        view_.SetPathText(folder);
        view_.LogLine(kKeyFound);
        view_.LogLine(kReady);
    }
}

// One map entry of the pack and the file it goes to.
struct TInstallFlow::TPlannedMap {
    // Position in the open archive. Extraction uses it again after planning, so the unzipper must
    // keep the same archive open in between.
    int32_t index;
    TMapFolder folder;
    std::string entryName;
    bool encrypted;
    std::string fileName; // on disk, in its folder; empty when the name is refused
    std::string folderName; // of data or worlds, as on disk
    // Stays empty for a refused name, which is how the later steps recognise one. Entries that
    // land on the same file carry the same spelling here, so an exact comparison finds them.
    std::string relative;   // below the Data folder
};

TInstallResult TInstallFlow::InstallMaps() {
    // Results of the previous run are cleared before the dialog opens. After a cancelled dialog
    // the getters then report nothing, and UndoLastInstall has no folder to work on.
    failureReason_.clear();
    failedEntries_ = 0;
    mapsInstalled_ = 0;
    recordedIn_.clear();
    view_.SetProgress(0);
    view_.SetDialogInitialFolder(view_.PathText());
    std::string chosen;
    if (!view_.RunFileDialog(chosen)) {
        view_.LogLine(kNotInstalled);
        return irNotInstalled;
    }
    // Created after the dialog, so the cursor turns busy only once a file has been chosen.
    TCursorRestore cursor(view_);
    packName_.clear();
    try {
        const std::string archive = FileSystem().AbsoluteHostPath(chosen);
        packName_ = std::filesystem::path(archive).filename().string();
        // The catalogue is read before anything is created: a pack that is no zip or
        // holds no map leaves the game folder as it was.
        if (!FileSystem().FileExists(TFileSystem::FromHostPath(archive)))
            throw EInOutError("No such file", ENOENT);
        unzip_->SetFileName(TFileSystem::FromHostPath(archive));
        std::vector<TPlannedMap> plan = PlanMaps();
        if (plan.empty()) {
            failureReason_ = NoMapsLine(packName_);
            view_.LogLine(failureReason_);
            view_.SetProgress(0);
            return irNoMaps;
        }
        // Checked while the game folder is still unchanged; PrepareFolder, called from
        // ChooseTargets, is the first step that may create something.
        RefuseUnaskablePassword(plan);
        std::string folder = view_.PathText();
        if (folder.empty()) throw EInOutError("No game folder given", ENOENT);
        // Trailing slashes are removed below because later steps append "/" themselves and take
        // the last path component as the folder's display name, which would be empty for
        // "/games/Data/". The size test keeps the root "/" intact.
        folder = ResolveCaseInsensitive(FileSystem().AbsoluteHostPath(folder));
        while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
        ChooseTargets(plan, folder);
        InstallPlanned(plan, archive, folder);
    } catch (const std::exception& e) {
        failureReason_ = e.what();
        if (failureReason_.empty()) failureReason_ = "unknown failure";
        // The pack name is still empty when making the chosen path absolute failed, and then no
        // prefix is added.
        if (!packName_.empty()) failureReason_ = packName_ + ": " + failureReason_;
        view_.LogLine(kException);
        view_.ShowFailure(failureReason_);
        view_.SetProgress(0);
        return irFailed;
    }
    return failedEntries_ ? irInstalledWithFailures : irInstalled;
}

std::vector<TInstallFlow::TPlannedMap> TInstallFlow::PlanMaps() const {
    std::vector<TPlannedMap> plan;
    TAbArchive* archive = unzip_->OpenArchive();
    if (!archive) throw EAbNoArchive();
    // Two passes over the archive put all data entries before all worlds entries, each group in
    // archive order. That order decides which of two colliding entries counts as the later one.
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

void TInstallFlow::RefuseUnaskablePassword(const std::vector<TPlannedMap>& plan) const {
    // Only planned entries matter: an encrypted entry that matches neither mask does not stop the
    // install.
    if (view_.CanAskPassword()) return;
    for (const auto& map : plan)
        if (map.encrypted)
            throw EInOutError("the pack is encrypted and its password cannot be asked for "
                              "(no terminal; give it with --password-file FILE)",
                              EACCES);
}

std::string TInstallFlow::PrepareFolder(const std::string& dataFolder, TMapFolder folder) {
    const std::string wanted = folder == TMapFolder::Data ? "data" : "worlds";
    std::string name = ExistingEntryFor(dataFolder, wanted);
    if (name.empty()) name = wanted;
    const std::string host = dataFolder + "/" + name;
    const std::string path = TFileSystem::FromHostPath(host);
    // Has to be asked before ForceDirectories, after which the folder exists in either case. The
    // result is the bare name as spelled on disk, so an existing "Worlds" is used instead of
    // adding "worlds" next to it.
    const bool existed = IsExistingDirectory(path);
    ForceDirectories(path);
    view_.FolderReady(folder, host, !existed);
    return name;
}

void TInstallFlow::ChooseTargets(std::vector<TPlannedMap>& plan, const std::string& dataFolder) {
    const std::string dataName = PrepareFolder(dataFolder, TMapFolder::Data);
    const std::string worldsName = PrepareFolder(dataFolder, TMapFolder::Worlds);
    const std::string dataFolderName = std::filesystem::path(dataFolder).filename().string();
    for (size_t i = 0; i < plan.size(); ++i) {
        TPlannedMap& map = plan[i];
        map.folderName = map.folder == TMapFolder::Data ? dataName : worldsName;
        const std::string& folderName = map.folderName;
        try {
            // A refused name leaves fileName and relative empty, but the entry stays in the plan
            // so that its failure is reported during extraction.
            map.fileName = EntryRelativePath(map.entryName, false);
        } catch (const std::exception&) {
            continue; // the extraction names the refusal
        }
        // Takes the spelling of a file already on disk, so that the entry replaces it and no
        // second file differing only in case appears.
        std::string existing = ExistingEntryFor(dataFolder + "/" + folderName, map.fileName);
        if (!existing.empty()) map.fileName = existing;
        map.relative = folderName + "/" + map.fileName;
        for (size_t k = 0; k < i; ++k) {
            // With "Map1.dat" and then "MAP1.DAT" in a pack, and neither on disk, the second takes
            // over "worlds/Map1.dat" from the first. Both then write one file, which gets one
            // backup and one place in the record.
            if (!plan[k].relative.empty() && SameNameIgnoringCase(plan[k].relative, map.relative)) {
                // A file made by the earlier entry is the one the later one overwrites.
                map.fileName = plan[k].fileName;
                map.relative = plan[k].relative;
                view_.LogLine(SameTargetLine(plan[k].entryName, map.entryName,
                                             dataFolderName + "/" + map.relative));
                break;
            }
        }
    }
}

void TInstallFlow::InstallPlanned(std::vector<TPlannedMap>& plan, const std::string& archive,
                                  const std::string& dataFolder) {
    TPackStore store(dataFolder);
    // An earlier install under the same pack name is undone before any backup is taken. Otherwise
    // the backups below would hold that install's own files as the content to return to.
    if (std::optional<TPackRecord> earlier = store.Find(packName_)) {
        TUninstallOutcome outcome = UninstallPack(store, *earlier);
        for (const auto& path : outcome.kept)
            view_.LogLine(path + " changed since " + packName_ + " was installed: kept as the "
                                 "content it replaces");
    }
    // Backups first, then the record of what may be written: an install cut short leaves
    // enough to undo it.
    TPackRecord record;
    record.pack = packName_;
    record.packSha256 = Sha256OfFile(archive);
    record.time = RecordTimeNow();
    record.sequence = store.NextSequence();
    for (const auto& map : plan) {
        // Skips refused names, and entries whose target an earlier one has already put in the
        // record, so each file is backed up once.
        if (map.relative.empty() || record.FileAt(map.relative)) continue;
        const std::string host = store.HostPathOf(map.relative);
        // A negative result means that nothing is there. Only an existing file gets a backup; an
        // empty backup name marks a target that had no file before.
        const int64_t attributes = FileSystem().GetAttributes(TFileSystem::FromHostPath(host));
        const bool isFile = attributes >= 0 && !(attributes & faDirectory);
        record.files.push_back({map.relative, "", isFile ? store.KeepBackup(map.relative) : ""});
    }
    // Must come before the first write. recordedIn_ is set only after the save succeeded, so
    // UndoLastInstall looks for a record only where one was stored.
    store.Save(record);
    recordedIn_ = dataFolder;

    // A set, so two entries that wrote the same file count as one installed map.
    std::set<std::string> written;
    // Reduces the record to the files really written and stores the hash of what is now on disk
    // for each. It also runs after an exception, so complete means that this list is final, not
    // that every entry was extracted.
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
        // Comes after the record was rewritten or removed, when targets that were never written no
        // longer appear in it.
        store.DropUnusedBackups();
        mapsInstalled_ = static_cast<int>(written.size());
    };
    try {
        TAbArchive* zip = unzip_->OpenArchive();
        size_t done = 0;
        for (TMapFolder folder : {TMapFolder::Data, TMapFolder::Worlds}) {
            for (const auto& map : plan) {
                if (map.folder != folder) continue;
                unzip_->SetBaseDirectory(
                    TFileSystem::FromHostPath(dataFolder + "/" + map.folderName));
                // A failed entry is reported through UnzipItemFailure, which raises the counter.
                // An unchanged counter after UnpackAt is therefore the sign that this entry was
                // written.
                const int failedBefore = failedEntries_;
                zip->UnpackAt(map.index, map.fileName);
                if (failedEntries_ == failedBefore && !map.relative.empty())
                    written.insert(map.relative);
                // With three maps the gauge goes 33, 66, 100. The plan is never empty here, since
                // InstallMaps returns earlier in that case.
                view_.SetProgress(static_cast<int>(++done * 100 / plan.size()));
            }
            view_.LogLine(folder == TMapFolder::Data ? kTextsExtracted : kMapsExtracted);
        }
    } catch (...) {
        // Settles the record for the files written so far, then passes the exception on so that
        // InstallMaps reports the failure and an undo remains possible.
        finish();
        throw;
    }
    finish();
    view_.LogLine(kInstalled);
    view_.MapsInstalled(mapsInstalled_, dataFolder);
}

void TInstallFlow::AnswerPassword(std::string& password) {
    std::string answer;
    // Giving up is signalled by an exception; the engine's password string is changed only when
    // the view supplied an answer.
    if (!view_.AskPassword(packName_, answer)) throw EAbZipInvalidPassword();
    password = answer;
}

void TInstallFlow::UnzipArchiveProgress(void*, uint8_t progress, bool&) {
    view_.SetProgress(progress);
}

void TInstallFlow::UnzipItemFailure(TAbArchiveItem* item, TAbErrorClass errorClass,
                                    int32_t errorCode) {
    // InstallPlanned compares this counter before and after each entry, so it has to rise for
    // every failure, whatever text is found below.
    ++failedEntries_;
    std::string message = unzip_->ItemFailureMessage();
    if (message.empty()) message = FailureText(errorClass, errorCode);
    view_.LogLine(EntryFailureLine(item ? item->StoredName() : std::string(), message));
}

TUninstallOutcome TInstallFlow::UndoLastInstall() {
    if (recordedIn_.empty()) return {};
    TPackStore store(recordedIn_);
    // Cleared before the work starts, so a second call does nothing. The record can also be gone,
    // when the install wrote no file, and the outcome is then empty.
    recordedIn_.clear();
    const std::optional<TPackRecord> record = store.Find(packName_);
    return record ? UninstallPack(store, *record) : TUninstallOutcome{};
}
