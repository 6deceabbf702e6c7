#include "install/PackInstall.h"

#include "install/DataFolder.h"
#include "install/InstallTexts.h"
#include "install/HashingStream.h"
#include "install/MapPlan.h"
#include "install/PackCheck.h"
#include "install/PackJournal.h"
#include "install/PackStore.h"
#include "install/PackUninstall.h"
#include "install/Sha256.h"
#include "base/Exceptions.h"
#include "base/StringResource.h"
#include "base/Utilities.h"
#include "components/UnZipper.h"
#include "platform/CaseInsensitivePath.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "platform/FolderFiles.h"
#include "platform/SafeFile.h"
#include "zip/ZipDecodeAhead.h"
#include "zip/ZipExtract.h"
#include "base/OrderedWorkPool.h"
#include "zip/ZipItem.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

using namespace InstallTexts;

namespace {

// The player stopped the installation.
class EInstallCancelled : public std::runtime_error {
  public:
    EInstallCancelled() : std::runtime_error("cancelled") {}
};

// Every try of the pack's password failed.
class EWrongPassword : public std::runtime_error {
  public:
    explicit EWrongPassword(const std::string& pack) : std::runtime_error("wrong password for " + pack) {}
};

// An entry could not be written; its line is logged already.
class EEntryFailed : public std::runtime_error {
  public:
    explicit EEntryFailed(const std::string& why) : std::runtime_error(why) {}
};

// One installation: the pack's unzipper with its events bound to the observer.
class TPackInstallation {
  public:
    TPackInstallation(const TInstallOptions& options, TInstallObserver& observer);
    TInstallOutcome Run(const std::string& pack, const std::string& dataFolder);

  private:
    std::vector<TPlannedMap> PlanMaps();
    void RefuseUnaskablePassword(const std::vector<TPlannedMap>& plan) const;
    void ChooseTargets(std::vector<TPlannedMap>& plan, const std::string& dataFolder, bool say);
    void SayFolders();
    static TPackRecord Repaired(const TPackRecord& earlier, const TPackRecord& repair);
    void FinishUpdate(TPackStore& store, const TPackRecord& update);
    void ShowBytes(uint64_t done);
    bool KeepRepairsOnly(const TPackStore& store, const TPackRecord& earlier,
                         std::vector<TPlannedMap>& plan, std::vector<std::string>& keptLines);
    // How the install stands to the version of the pack installed before (earlier).
    struct TUpdate {
        std::optional<TPackRecord> earlier;
        // Taken while the maps are written; waited for only by the record.
        std::shared_future<std::string> packSha256;
        bool onTop = false;  // installed over the earlier version, which is undone after
        bool repair = false; // the same pack again: only its missing or changed maps
        std::vector<std::string> keptLines;
    };
    void RunTransaction(TPackStore& store, const std::vector<TPlannedMap>& plan,
                        const std::string& dataFolder, bool dataFolderMade, const TUpdate& update);
    void InstallPlanned(std::vector<TPlannedMap>& plan, const std::string& archive,
                        const std::string& dataFolder, bool dataFolderMade);
    struct TDecodedMap;
    TDecodedMap DecodeMap(const TPlannedMap& map, const TFolderHandle& folder,
                          std::unique_ptr<TStream>* in,
                          const std::function<void(uint8_t, bool&)>& progress);
    void PlaceMap(TPackStore& store, TJournalWriter& journal, const TPlannedMap& map,
                  const TFolderHandle& folder, TDecodedMap decoded,
                  std::map<std::string, TRecordedFile>& files);
    void WriteMaps(TPackStore& store, TJournalWriter& journal, const std::vector<TPlannedMap>& plan,
                   std::map<std::string, TRecordedFile>& files);
    void CheckCancel() const {
        if (observer_.CancelRequested()) throw EInstallCancelled();
    }
    void AnswerPassword(std::string& password);
    void AskFirstPassword();

    TInstallObserver& observer_;
    TAbUnZipper unzip_;
    TInstallOutcome outcome_;
    TMapFolders mapFolders_;
    // The open pack, for the decoding threads.
    TAbZipArchive* zip_ = nullptr;
    // A journal was started: a failure since was undone.
    bool journaled_ = false;
    // The map folders, said once the first map is written.
    struct TFolderLine {
        TMapFolder folder;
        std::string path;
        bool created;
    };
    std::vector<TFolderLine> folderLines_;
    // Passwords: the engine's count of tries per entry, the wrong ones of the entry
    // under way, and how the asking ended.
    int passwordRetries_ = 3;
    int wrongPasswords_ = 0;
    bool passwordAsked_ = false;
    bool passwordRefused_ = false;
    bool passwordGivenUp_ = false;
    // The gauge of the pass under way: bytes of the maps written against the pass's total.
    uint64_t passTotal_ = 0;
    uint64_t passDone_ = 0;
    uint64_t entrySize_ = 0;
};

TPackInstallation::TPackInstallation(const TInstallOptions& options, TInstallObserver& observer)
    : observer_(observer), unzip_(nullptr) {
    unzip_.SetName("Unzip");
    unzip_.SetPasswordRetries(options.passwordRetries);
    passwordRetries_ = options.passwordRetries;
    // A cancel stops the engine at its next progress event, in the middle of an entry too.
    // The gauge counts bytes written, not the engine's entries.
    unzip_.OnArchiveProgress = [this](void*, uint8_t, bool& abort) {
        abort = abort || observer_.CancelRequested();
    };
    unzip_.OnArchiveItemProgress = [this](void*, TAbArchiveItem*, uint8_t progress, bool& abort) {
        ShowBytes(passDone_ + entrySize_ * progress / 100);
        abort = abort || observer_.CancelRequested();
    };
    unzip_.OnNeedPassword = [this](void*, std::string& password) { AnswerPassword(password); };
}

TInstallOutcome TPackInstallation::Run(const std::string& pack, const std::string& dataFolder) {
    try {
        const std::string given = FileSystem().AbsoluteHostPath(pack);
        outcome_.pack = std::filesystem::path(given).filename().string();
        // A backslash in the pack's host name is part of the name, not a separator.
        const TEngineNameable nameable(given);
        const std::string& archive = nameable.HostPath();
        // The catalogue is read before anything is created: a pack that is no zip or
        // holds no map leaves the game folder as it was.
        if (!FileSystem().FileExists(TFileSystem::FromHostPath(archive)))
            throw EInOutError("No such file", ENOENT);
        unzip_.SetFileName(TFileSystem::FromHostPath(archive));
        std::vector<TPlannedMap> plan = PlanMaps();
        if (plan.empty()) {
            outcome_.failureReason = NothingInstalledLine(NoMapsLine(outcome_.pack));
            observer_.SetProgress(0);
            observer_.ShowFailure(outcome_.failureReason);
            outcome_.result = irNoMaps;
            return outcome_;
        }
        RefuseUnaskablePassword(plan);
        CheckCancel();
        if (dataFolder.empty()) throw EInOutError("No game folder given", ENOENT);
        std::string folder = DataFolderMeant(dataFolder);
        folder.pop_back(); // its final "/"
        // The Data folder is the one folder made outside the journal, which lives in it.
        const bool dataFolderMade = !IsHostFolder(folder);
        if (dataFolderMade) MakeHostFolders(folder);
        try {
            InstallPlanned(plan, archive, folder, dataFolderMade);
            if (outcome_.result == irUpToDate) return outcome_;
        } catch (...) {
            if (dataFolderMade) RemoveEmptyHostFolder(folder);
            throw;
        }
    } catch (const EInstallCancelled&) {
        outcome_.cancelled = true;
        outcome_.failureReason = kCancelled;
        observer_.LogLine(kCancelled);
        observer_.SetProgress(0);
        outcome_.result = irFailed;
        return outcome_;
    } catch (const EWrongPassword& e) {
        // A refusal, not an exception: said in one line.
        outcome_.failureReason = NothingInstalledLine(e.what());
        observer_.SetProgress(0);
        observer_.ShowFailure(outcome_.failureReason);
        outcome_.result = irFailed;
        return outcome_;
    } catch (const std::exception& e) {
        std::string reason = e.what();
        if (reason.empty()) reason = "unknown failure";
        if (!outcome_.pack.empty()) reason = outcome_.pack + ": " + reason;
        outcome_.failureReason = NothingInstalledLine(reason);
        observer_.LogLine(kException);
        observer_.SetProgress(0);
        observer_.ShowFailure(outcome_.failureReason);
        outcome_.result = irFailed;
        return outcome_;
    }
    outcome_.result = outcome_.failedEntries ? irInstalledWithFailures : irInstalled;
    return outcome_;
}

std::vector<TPlannedMap> TPackInstallation::PlanMaps() {
    TAbArchive* archive = unzip_.OpenArchive();
    if (!archive) throw EAbNoArchive();
    std::vector<std::string> skipped;
    std::vector<TPlannedMap> plan = ::PlanMaps(*archive, skipped);
    for (const std::string& line : skipped) observer_.LogLine(line);
    outcome_.failedEntries += static_cast<int>(skipped.size());
    return plan;
}

// Said only the first time: the targets are chosen again once an old version is undone.
void TPackInstallation::ChooseTargets(std::vector<TPlannedMap>& plan, const std::string& dataFolder,
                                      bool say) {
    std::vector<std::string> sameTarget;
    mapFolders_ = ::ChooseTargets(plan, dataFolder, sameTarget);
    if (say)
        for (const std::string& line : sameTarget) observer_.LogLine(line);
}

void TPackInstallation::RefuseUnaskablePassword(const std::vector<TPlannedMap>& plan) const {
    if (observer_.CanAskPassword()) return;
    for (const auto& map : plan)
        if (map.encrypted)
            throw EInOutError("the pack is encrypted and its password cannot be asked for "
                              "(no terminal; give it with --password-file FILE)",
                              EACCES);
}

// The maps of the installed version earlier that the player changed since and the plan
// writes again; records: every record of the store.
std::vector<std::string> ChangedMapsWrittenAgain(const TPackStore& store, const TPackRecord& earlier,
                                                 const std::vector<TPackRecord>& records,
                                                 const std::vector<TPlannedMap>& plan) {
    std::set<std::string> planned;
    for (const TPlannedMap& map : plan) planned.insert(FoldedName(map.relative));
    std::vector<std::string> paths;
    for (const std::string& path : VerifyPack(store, earlier, records).changed)
        if (planned.count(FoldedName(path))) paths.push_back(path);
    return paths;
}

// The same pack again: only its maps missing or changed since stay in the plan, each
// changed one kept as the content it replaces (a line in keptLines). False when every map
// is intact: nothing is to be done.
bool TPackInstallation::KeepRepairsOnly(const TPackStore& store, const TPackRecord& earlier,
                                        std::vector<TPlannedMap>& plan,
                                        std::vector<std::string>& keptLines) {
    const TPackCheck check = VerifyPack(store, earlier, store.Records());
    std::set<std::string> repairing;
    std::vector<std::string> repairs;
    for (const auto& path : check.missing) {
        repairs.push_back(path + " (missing)");
        repairing.insert(FoldedName(path));
    }
    for (const auto& path : check.changed) {
        repairs.push_back(path + " (changed)");
        repairing.insert(FoldedName(path));
        keptLines.push_back(ChangeKeptLine(path, outcome_.pack));
    }
    if (repairs.empty()) {
        outcome_.result = irUpToDate;
        observer_.LogLine(AlreadyInstalledLine(outcome_.pack) + ": every map is intact");
        observer_.LogLine(NothingInstalledLine(outcome_.pack + " is already installed"));
        observer_.SetProgress(100);
        return false;
    }
    std::string line = AlreadyInstalledLine(outcome_.pack) + ": repairing";
    for (size_t i = 0; i < repairs.size(); ++i) line += (i ? ", " : " ") + repairs[i];
    observer_.LogLine(line);
    plan.erase(std::remove_if(plan.begin(), plan.end(),
                              [&](const TPlannedMap& map) {
                                  return !repairing.count(FoldedName(map.relative));
                              }),
               plan.end());
    return true;
}

void TPackInstallation::InstallPlanned(std::vector<TPlannedMap>& plan, const std::string& archive,
                                       const std::string& dataFolder, bool dataFolderMade) {
    TPackStore store(dataFolder);
    // One writer of the Data folder at a time.
    std::optional<TFolderLock> lock;
    try {
        lock.emplace(
            store.DataHandle(), true, [&] { observer_.WaitingForStore(dataFolder); },
            [&] { return observer_.CancelRequested(); });
    } catch (const ECancelledWait&) {
        throw EInstallCancelled();
    }
    // A store whose folders are links is refused before anything is done.
    store.StoreFolder("packs", false);
    store.StoreFolder("backups", false);
    for (const std::string& line : RecoverInterrupted(store)) observer_.LogLine(line);
    CheckCancel();
    // The pack's digest tells an update from the same pack again: it is taken meanwhile.
    std::shared_future<std::string> packSha256 =
        std::async(std::launch::async, [archive] { return Sha256OfFile(archive); }).share();
    std::optional<TPackRecord> earlier = store.Find(outcome_.pack);
    if (earlier && earlier->Damaged()) earlier.reset();
    // What the install changes beyond adding maps is said before anything is written.
    ChooseTargets(plan, dataFolder, true);
    std::vector<std::string> keptLines;
    const bool repair = earlier && earlier->packSha256 == packSha256.get();
    if (repair) {
        if (!KeepRepairsOnly(store, *earlier, plan, keptLines)) return;
    } else {
        const std::vector<std::string> lines = ChangeLines(store, plan, earlier, outcome_.pack);
        if (!lines.empty() && !observer_.ConfirmChanges(outcome_.pack, lines)) throw EInstallCancelled();
    }
    CheckCancel();
    // An update is installed over the old version and the old one undone only once the
    // new one is whole: a failure leaves the old version installed. A map the player
    // changed is what the new version replaces, and so kept. Only an old version whose
    // own install was cut short goes first.
    bool onTop = false;
    if (earlier && !repair) {
        const std::vector<TPackRecord> records = store.Records();
        const TPackCheck check = LookAtPack(store, *earlier, records);
        onTop = check.state != TPackState::Interrupted;
        if (check.state == TPackState::Changed)
            for (const std::string& path : ChangedMapsWrittenAgain(store, *earlier, records, plan))
                keptLines.push_back(ChangeKeptLine(path, outcome_.pack));
    }
    if (earlier && !onTop && !repair) {
        TUninstallOutcome outcome = UninstallPack(store, *earlier);
        for (const auto& path : outcome.kept)
            keptLines.push_back(ChangeKeptLine(path, outcome_.pack));
        // Looked at again once nothing else changes the folder.
        ChooseTargets(plan, dataFolder, false);
    }
    RunTransaction(store, plan, dataFolder, dataFolderMade,
                   {earlier, packSha256, onTop, repair, keptLines});
}

// The install itself, journaled step by step: the map folders made, every map written,
// the record saved; any failure undoes the journal, and with it every change.
void TPackInstallation::RunTransaction(TPackStore& store, const std::vector<TPlannedMap>& plan,
                                       const std::string& dataFolder, bool dataFolderMade,
                                       const TUpdate& update) {
    TJournal head;
    head.operation = TJournal::Install;
    head.pack = outcome_.pack;
    head.time = RecordTimeNow();
    head.sequence = store.NextSequence();
    std::vector<TJournalStep> first;
    if (!store.Exists()) first.push_back({TJournalStep::StoreMade, "", "", {}});
    std::set<std::string> planned;
    for (const auto& map : plan)
        if (planned.insert(map.relative).second) first.push_back({TJournalStep::Map, map.relative, "", {}});
    TJournalWriter journal(store, head, first);
    journaled_ = true;
    outcome_.recordedIn = dataFolder;

    std::map<std::string, TRecordedFile> files;
    TPackRecord record;
    try {
        for (TMapFolder folder : {TMapFolder::Data, TMapFolder::Worlds}) {
            const bool missing = mapFolders_.Missing(folder);
            const std::string& name = mapFolders_.NameOf(folder);
            if (missing) {
                journal.Add({TJournalStep::Folder, name, "", {}});
                MakeFolderIn(store.DataHandle(), name);
                record.folders.push_back(name);
            } else if (!store.MapFolder(name)) {
                throw ELinkInPath(name);
            }
            folderLines_.push_back({folder, dataFolder + "/" + name, missing || dataFolderMade});
        }
        for (const auto& line : update.keptLines) observer_.LogLine(line);
        WriteMaps(store, journal, plan, files);
        CheckCancel();
        journal.Commit();
        record.pack = head.pack;
        record.packSha256 = update.packSha256.get();
        record.time = head.time;
        record.sequence = head.sequence;
        std::set<std::string> recorded;
        for (const auto& map : plan)
            if (files.count(map.relative) && recorded.insert(map.relative).second)
                record.files.push_back(files[map.relative]);
        // Beside the old version's record until that one is undone.
        if (update.onTop) record.fileName = UpdateRecordNameOf(record.pack);
        if (update.repair) record = Repaired(*update.earlier, record);
        store.Save(record);
    } catch (...) {
        outcome_.undidWrites = !files.empty();
        UndoJournal(store, journal.Journal(), journal.Name());
        outcome_.recordedIn.clear();
        throw;
    }
    journal.Remove();
    if (update.onTop) FinishUpdate(store, record);
    store.DropUnusedBackups();
    outcome_.mapsInstalled = static_cast<int>(files.size());
    if (outcome_.mapsInstalled > 0) observer_.LogLine(kInstalled);
    observer_.MapsInstalled(outcome_.mapsInstalled, dataFolder);
}

// A map decoded into its hidden file, with its digest, or why it could not be.
struct TPackInstallation::TDecodedMap {
    std::unique_ptr<TPendingFile> file;
    std::string sha256;
    std::exception_ptr failure;
    std::string failureText; // the engine's text for the failure, when it kept one
};

TPackInstallation::TDecodedMap TPackInstallation::DecodeMap(
    const TPlannedMap& map, const TFolderHandle& folder, std::unique_ptr<TStream>* in,
    const std::function<void(uint8_t, bool&)>& progress) {
    TDecodedMap decoded;
    TAbZipArchive* zip = zip_;
    auto* item = static_cast<TAbZipItem*>(zip->Items.ItemAt(map.index));
    try {
        // Readable maps, whatever the pack says: 0644 less the umask, never a link or a
        // device; the file has no name until it is whole.
        decoded.file = std::make_unique<TPendingFile>(folder, map.fileName, TPendingFile::Unnamed, 0644);
        THashingStream hashing(*decoded.file);
        if (in) {
            ExtractEntryFromStream(zip, item, *in, &hashing, progress);
        } else {
            zip->ActiveItem = item;
            zip->UnpackItemToStream(map.index, hashing);
            zip->ActiveItem = nullptr;
            decoded.failureText.clear();
        }
        const std::time_t when = DosDateTimeToTime(
            static_cast<uint32_t>(item->GetDosDate()) << 16 | item->GetDosTime());
        decoded.sha256 = hashing.Hex();
        if (when != static_cast<std::time_t>(-1)) decoded.file->SetModificationTime(when);
        decoded.file->Close();
    } catch (const std::exception&) {
        if (!in) {
            zip->ActiveItem = nullptr;
            decoded.failureText = unzip_.ItemFailureMessage();
        }
        decoded.file.reset();
        decoded.failure = std::current_exception();
    }
    return decoded;
}

void TPackInstallation::PlaceMap(TPackStore& store, TJournalWriter& journal, const TPlannedMap& map,
                                 const TFolderHandle& folder, TDecodedMap decoded,
                                 std::map<std::string, TRecordedFile>& files) {
    if (decoded.failure) {
        try {
            std::rethrow_exception(decoded.failure);
        } catch (const std::exception& e) {
            if (observer_.CancelRequested() || passwordGivenUp_ ||
                dynamic_cast<const EAbUserAbort*>(&e))
                throw EInstallCancelled();
            if (passwordRefused_ || dynamic_cast<const EAbZipInvalidPassword*>(&e))
                throw EWrongPassword(outcome_.pack);
            const std::string message = decoded.failureText.empty() ? e.what() : decoded.failureText;
            observer_.LogLine(EntryFailureLine(map.entryName, message));
            throw EEntryFailed(map.entryName + ": " + message);
        }
    }
    CheckCancel();
    auto known = files.find(map.relative);
    if (known == files.end()) {
        // The first write to this path in this install: what is there is kept first.
        TRecordedFile recorded{map.relative, decoded.sha256, "", {}};
        const TFileFacts facts = FactsOf(folder, map.fileName);
        if (facts.kind == TNameKind::File) {
            recorded.replaced = store.ShaAt(map.relative);
            recorded.replacedLook = {true, facts.mode, facts.seconds, facts.nanoseconds};
            journal.Add({TJournalStep::Replace, map.relative, recorded.replaced,
                         recorded.replacedLook});
            store.KeepBackup(map.relative, recorded.replaced);
        } else if (facts.kind != TNameKind::Missing) {
            const std::string why = "a folder, link or device is in the way";
            observer_.LogLine(EntryFailureLine(map.entryName, why));
            throw EEntryFailed(map.entryName + ": " + why);
        }
        known = files.emplace(map.relative, recorded).first;
    }
    known->second.written = decoded.sha256;
    journal.Add({TJournalStep::Write, map.relative, decoded.sha256, {}});
    SayFolders();
    try {
        decoded.file->Commit();
    } catch (const std::exception& e) {
        // A folder gone or a name the file system refuses: named like a failed entry.
        observer_.LogLine(EntryFailureLine(map.entryName, e.what()));
        throw EEntryFailed(map.entryName + ": " + e.what());
    }
    // Its size and time let a listing tell it changed without reading it.
    const TFileFacts written = FactsOf(folder, map.fileName);
    if (written.kind == TNameKind::File) {
        known->second.writtenSize = written.size;
        known->second.writtenSeconds = written.seconds;
        known->second.writtenNanoseconds = written.nanoseconds;
    }
}

// The pack's record once the maps a repair wrote are in it: a changed map's content is
// kept as the one it replaces, a missing map's replaced content stays.
TPackRecord TPackInstallation::Repaired(const TPackRecord& earlier, const TPackRecord& repair) {
    TPackRecord merged = earlier;
    merged.version = kRecordVersion;
    for (const TRecordedFile& file : repair.files) {
        TRecordedFile* known = merged.FileAt(file.path);
        if (!known) {
            merged.files.push_back(file);
            continue;
        }
        const std::string replaced = known->replaced;
        const TFileLook look = known->replacedLook;
        *known = file;
        if (file.replaced.empty()) {
            known->replaced = replaced;
            known->replacedLook = look;
        }
    }
    for (const std::string& folder : repair.folders)
        if (std::find(merged.folders.begin(), merged.folders.end(), folder) == merged.folders.end())
            merged.folders.push_back(folder);
    return merged;
}

void TPackInstallation::FinishUpdate(TPackStore& store, const TPackRecord& update) {
    try {
        const TUninstallOutcome undone = ::FinishUpdate(store, update);
        for (const auto& path : undone.kept)
            observer_.LogLine(path + " changed since " + outcome_.pack + " was installed: kept");
    } catch (const std::exception& e) {
        observer_.LogLine(outcome_.pack + ": the earlier version could not be undone: " + e.what());
    }
}

void TPackInstallation::SayFolders() {
    for (const auto& line : folderLines_) observer_.FolderReady(line.folder, line.path, line.created);
    folderLines_.clear();
}

void TPackInstallation::ShowBytes(uint64_t done) {
    if (passTotal_ == 0) return;
    observer_.SetProgress(static_cast<int>(std::min<uint64_t>(done, passTotal_) * 100 / passTotal_));
}

void TPackInstallation::WriteMaps(TPackStore& store, TJournalWriter& journal,
                                  const std::vector<TPlannedMap>& plan,
                                  std::map<std::string, TRecordedFile>& files) {
    auto* zip = static_cast<TAbZipArchive*>(unzip_.OpenArchive());
    zip_ = zip;
    // The maps in the order they are written: every *.txt, then every *.dat.
    std::vector<const TPlannedMap*> order;
    for (TMapFolder folder : {TMapFolder::Data, TMapFolder::Worlds})
        for (const auto& map : plan)
            if (map.folder == folder) order.push_back(&map);
    std::map<std::string, TFolderHandle> folders;
    for (const TPlannedMap* map : order)
        if (!folders.count(map->folderName)) {
            std::optional<TFolderHandle> folder = store.MapFolder(map->folderName);
            if (!folder) throw ELinkInPath(map->folderName);
            folders.emplace(map->folderName, *folder);
        }
    // Decoded and digested on every core, each worker with its own read handle; written
    // in order here. Encrypted maps (their password is asked here) and spanned sets are
    // decoded here, one after another.
    bool parallel = !zip->IsSpanned && zip->OpenedFromFile() && order.size() > 1 &&
                    TAbZipDecodeAhead::WorkerCount() > 1;
    for (const TPlannedMap* map : order) parallel = parallel && !map->encrypted;
    std::atomic<bool> stop = false;
    std::unique_ptr<TOrderedWorkPool<TDecodedMap>> pool;
    std::vector<std::unique_ptr<TStream>> streams;
    if (parallel) {
        PrepareOverlapTable(zip);
        const unsigned workers = TAbZipDecodeAhead::WorkerCount();
        for (unsigned w = 0; w < workers; ++w)
            streams.push_back(FileSystem().OpenFile(zip->FileName(), fmOpenRead | fmShareDenyNone));
        std::vector<int32_t> positions(order.size());
        for (size_t k = 0; k < order.size(); ++k) positions[k] = static_cast<int32_t>(k);
        pool = std::make_unique<TOrderedWorkPool<TDecodedMap>>(
            positions,
            [&](int32_t position, unsigned worker) {
                const TPlannedMap& map = *order[static_cast<size_t>(position)];
                return DecodeMap(map, folders.at(map.folderName), &streams[worker],
                                 [&](uint8_t, bool& abort) { abort = abort || stop; });
            },
            workers, 4 * workers);
    }
    // A cancel reaches the workers in the middle of their entries. The watch is woken
    // at the end rather than left to finish its nap: a small pack installs in less time
    // than a few naps.
    bool finished = false;
    std::mutex watchMutex;
    std::condition_variable watchWake;
    std::thread watch;
    if (pool)
        watch = std::thread([&] {
            std::unique_lock<std::mutex> lock(watchMutex);
            while (!finished && !stop) {
                if (observer_.CancelRequested()) stop = true;
                watchWake.wait_for(lock, std::chrono::milliseconds(20));
            }
        });
    struct TStopPool {
        std::atomic<bool>& stop;
        bool& finished;
        std::mutex& watchMutex;
        std::condition_variable& watchWake;
        std::thread& watch;
        std::unique_ptr<TOrderedWorkPool<TDecodedMap>>& pool;
        ~TStopPool() {
            stop = true;
            {
                std::lock_guard<std::mutex> lock(watchMutex);
                finished = true;
            }
            watchWake.notify_all();
            if (watch.joinable()) watch.join();
            pool.reset();
        }
    } stopPool{stop, finished, watchMutex, watchWake, watch, pool};
    size_t k = 0;
    for (TMapFolder pass : {TMapFolder::Data, TMapFolder::Worlds}) {
        passTotal_ = 0;
        passDone_ = 0;
        size_t end = k;
        for (; end < order.size() && order[end]->folder == pass; ++end) passTotal_ += order[end]->size;
        // A pass without maps leaves the gauge as the last one left it.
        if (end > k) observer_.SetProgress(0);
        int written = 0;
        for (; k < order.size() && order[k]->folder == pass; ++k) {
            const TPlannedMap& map = *order[k];
            CheckCancel();
            observer_.EntryStarting(map.entryName);
            if (map.encrypted && !passwordAsked_) AskFirstPassword();
            wrongPasswords_ = 0;
            entrySize_ = map.size;
            TDecodedMap decoded;
            if (pool) {
                std::optional<TDecodedMap> taken = pool->Take(static_cast<int32_t>(k));
                if (taken) decoded = std::move(*taken);
                else decoded.failure = std::make_exception_ptr(EInOutError("not decoded", EIO));
            } else {
                decoded = DecodeMap(map, folders.at(map.folderName), nullptr, {});
            }
            PlaceMap(store, journal, map, folders.at(map.folderName), std::move(decoded), files);
            ++written;
            passDone_ += map.size;
            entrySize_ = 0;
            ShowBytes(passDone_);
        }
        if (written > 0) {
            observer_.SetProgress(100);
            observer_.LogLine(pass == TMapFolder::Data ? kTextsExtracted : kMapsExtracted);
        }
    }
}

void TPackInstallation::AskFirstPassword() {
    passwordAsked_ = true;
    std::string answer;
    if (!observer_.AskPassword(outcome_.pack, "", answer)) throw EInstallCancelled();
    unzip_.SetPassword(answer);
}

// The engine tried the password and it failed: asked again while the entry has tries left.
void TPackInstallation::AnswerPassword(std::string& password) {
    const int left = passwordRetries_ - ++wrongPasswords_;
    if (left <= 0 || !observer_.CanRetryPassword()) {
        passwordRefused_ = true;
        throw EAbZipInvalidPassword();
    }
    std::string answer;
    if (!observer_.AskPassword(outcome_.pack, WrongPasswordLine(outcome_.pack, left), answer)) {
        passwordGivenUp_ = true;
        throw EAbUserAbort();
    }
    password = answer;
}

} // namespace

TInstallOutcome InstallPack(const std::string& pack, const std::string& dataFolder,
                            const TInstallOptions& options, TInstallObserver& observer) {
    return TPackInstallation(options, observer).Run(pack, dataFolder);
}
