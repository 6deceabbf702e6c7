/*
 * Works on the pack store through open folder handles. A record path is split and checked by
 * SplitRecordPath, its folder is opened by MapFolder, and the file is then hashed, backed up, put
 * back or removed by its name inside that folder. Nothing is cached: Records() reads the disk on
 * each call, and Find, NextSequence and DropUnusedBackups build on it. Callers must run KeepBackup
 * before they overwrite a file, and must save a record that takes over a backup before they remove
 * the old one, because DropUnusedBackups deletes what no record or journal names.
 */
#include "install/PackStore.h"

#include "install/Sha256.h"
#include "base/Utilities.h"
#include "platform/CaseInsensitivePath.h"

#include <algorithm>
#include <array>
#include <map>
#include <set>

namespace {

constexpr const char* kRecordSuffix = ".record";
constexpr const char* kJournalSuffix = ".journal";
// Records and journals are small; a bigger file is no record of this program.
constexpr size_t kMostRecordBytes = 16u << 20;

// The size test comes first because the subtraction would wrap round for a text shorter than end.
bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The pack a record file name stands for, when the record cannot tell.
std::string PackOfStoreName(const std::string& name) {
    // Records() passes only names that end in the suffix and are longer than it, so the length
    // cannot wrap and the stem is not empty.
    std::string stem = name.substr(0, name.size() - std::string(kRecordSuffix).size());
    std::string out;
    for (size_t i = 0; i < stem.size(); ++i) {
        // Only a % followed by two hex digits is decoded, so std::stoi cannot raise here: "a%20b"
        // gives "a b", while "50%" stays as it is.
        if (stem[i] == '%' && i + 2 < stem.size() && std::isxdigit(static_cast<unsigned char>(stem[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(stem[i + 2]))) {
            out += static_cast<char>(std::stoi(stem.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += stem[i];
        }
    }
    return out;
}

void CopyInto(TStream& source, TStream& target) {
    std::array<char, 64 * 1024> buffer{};
    for (;;) {
        // A short read is fine, since just the bytes got are written; zero or less ends the copy.
        const int32_t got = source.Read(buffer.data(), static_cast<int32_t>(buffer.size()));
        if (got <= 0) break;
        target.WriteBuffer(buffer.data(), got);
    }
}

} // namespace

// Turns "data/A.txt" into {"data", "A.txt"}. Raises EInOutError for a path that fails
// IsRecordPath, so the methods that take a relative path check it here before they touch a folder.
std::pair<std::string, std::string> SplitRecordPath(const std::string& relative) {
    const size_t slash = relative.find('/');
    if (slash == std::string::npos || !IsRecordPath(relative))
        throw EInOutError("not a path of a map: " + relative, EINVAL);
    return {relative.substr(0, slash), relative.substr(slash + 1)};
}

// The lambda trims dataFolder_ in place before the folder is opened, which relies on dataFolder_
// being declared before data_ in the class. "/games/Data//" becomes "/games/Data"; a lone "/" is
// kept.
TPackStore::TPackStore(std::string dataFolder)
    : dataFolder_(std::move(dataFolder)), data_(TFolderHandle::OpenTrusted([this] {
          while (dataFolder_.size() > 1 && dataFolder_.back() == '/') dataFolder_.pop_back();
          return dataFolder_;
      }())) {}

std::string TPackStore::HostPathOf(const std::string& relative) const {
    return dataFolder_ + "/" + relative;
}

bool TPackStore::Exists() const {
    return StoreFolder("", false).has_value();
}

std::optional<TFolderHandle> TPackStore::StoreFolder(const std::string& sub, bool create) const {
    std::vector<std::string> parts{kStoreFolder};
    if (!sub.empty()) parts.push_back(sub);
    return data_.OpenBelow(parts, create);
}

std::optional<TFolderHandle> TPackStore::MapFolder(const std::string& name) const {
    // The name is joined to a host path below, so it must be a single component: ".." or a slash
    // would lead out of the Data folder.
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos)
        throw ELinkInPath(name);
    const TNameKind kind = data_.KindOf(name);
    if (kind == TNameKind::Missing) return std::nullopt;
    if (kind != TNameKind::Folder && kind != TNameKind::Link) throw ELinkInPath(name);
    try {
        // Opened by its host path instead of through data_, because a link at this one level is to
        // be followed.
        return TFolderHandle::OpenTrusted(dataFolder_ + "/" + name);
    } catch (const EInOutError&) {
        // A link that cannot be opened counts as a missing folder; a real folder that cannot be
        // opened raises again.
        if (data_.KindOf(name) == TNameKind::Link) return std::nullopt; // dangling
        throw;
    }
}

std::vector<TPackRecord> TPackStore::Records() const {
    std::vector<TPackRecord> records;
    const std::optional<TFolderHandle> packs = StoreFolder("packs", false);
    if (!packs) return records;
    for (const std::string& name : NamesIn(*packs)) {
        // A name that is nothing but the suffix stands for no pack. Update records end in the same
        // suffix and are listed too.
        if (!EndsWith(name, kRecordSuffix) || name.size() == std::string(kRecordSuffix).size())
            continue;
        TPackRecord record;
        try {
            record = ParseRecord(ReadFileIn(*packs, name, kMostRecordBytes));
        } catch (const std::exception& e) {
            // A file that cannot be read still yields a record, marked damaged, so that it shows
            // up in lists and keeps DropUnusedBackups from deleting backups it may name.
            record = TPackRecord{};
            record.damage.push_back(e.what());
        }
        record.fileName = name;
        if (record.pack.empty()) record.pack = PackOfStoreName(name);
        records.push_back(std::move(record));
    }
    // Sequences 3, 7, 5 come out as 7, 5, 3. A record that could not be read has sequence 0 and
    // sorts to the end; equal sequences keep the order in which the folder was read.
    std::stable_sort(records.begin(), records.end(), [](const TPackRecord& a, const TPackRecord& b) {
        return a.sequence > b.sequence;
    });
    return records;
}

// Tries the exact name, then the name with ".zip", and only then both again ignoring case. With
// "Maps.zip" and "maps.zip" installed, "maps" therefore finds "maps.zip". Where several records
// match in one pass, the newest install wins, as Records() lists it first.
std::optional<TPackRecord> TPackStore::Find(const std::string& pack) const {
    std::vector<TPackRecord> records = Records();
    // The path of the pack's file names it by its file name.
    const size_t slash = pack.find_last_of('/');
    const std::string given = slash == std::string::npos ? pack : pack.substr(slash + 1);
    if (given.empty()) return std::nullopt;
    for (const std::string& name : {given, given + ".zip"})
        for (auto& record : records)
            if (record.pack == name) return record;
    // Then in any case, as the game's folder sees names.
    for (const std::string& name : {given, given + ".zip"})
        for (auto& record : records)
            if (SameNameIgnoringCase(record.pack, name)) return record;
    return std::nullopt;
}

// An empty store gives 1, and records 3 and 7 give 8. The new number has to be above every
// recorded one, because uninstalling finds the next pack of a path by comparing sequences.
uint64_t TPackStore::NextSequence() const {
    uint64_t highest = 0;
    for (const auto& record : Records()) highest = std::max(highest, record.sequence);
    return highest + 1;
}

void TPackStore::Save(TPackRecord& record) {
    // A record read from the store keeps its file name and so overwrites its own file.
    // FinishUpdate clears the name first to make the record move to the pack's own name.
    if (record.fileName.empty()) record.fileName = StoreNameOf(record.pack) + kRecordSuffix;
    std::optional<TFolderHandle> packs = StoreFolder("packs", true);
    const std::string text = FormatRecord(record);
    TPendingFile file(*packs, record.fileName, TPendingFile::Hidden, 0644);
    file.WriteBuffer(text.data(), static_cast<int32_t>(text.size()));
    file.Commit(true);
    // The rename is an entry in the folder, so the folder is synced as well as the file; otherwise
    // a power cut could lose the new name.
    SyncFolder(*packs);
}

void TPackStore::Remove(const TPackRecord& record) {
    // A record without a file name was never saved, so there is nothing to remove.
    if (record.fileName.empty()) return;
    if (std::optional<TFolderHandle> packs = StoreFolder("packs", false))
        RemoveFileIn(*packs, record.fileName);
}

std::vector<std::string> TPackStore::JournalNames() const {
    std::vector<std::string> names;
    const std::optional<TFolderHandle> packs = StoreFolder("packs", false);
    if (!packs) return names;
    // StoreNameOf escapes a leading dot, so a name that starts with one is no pack's journal.
    for (const std::string& name : NamesIn(*packs))
        if (EndsWith(name, kJournalSuffix) && name[0] != '.') names.push_back(name);
    return names;
}

std::string TPackStore::ReadJournal(const std::string& name) const {
    const std::optional<TFolderHandle> packs = StoreFolder("packs", false);
    if (!packs) throw EInOutError("the store has no packs folder", ENOENT);
    return ReadFileIn(*packs, name, kMostRecordBytes);
}

void TPackStore::RemoveJournal(const std::string& name) {
    if (std::optional<TFolderHandle> packs = StoreFolder("packs", false)) {
        RemoveFileIn(*packs, name);
        // Synced so that a finished journal does not come back after a power cut and get acted on
        // again.
        SyncFolder(*packs);
    }
}

TFileFacts TPackStore::FactsAt(const std::string& relative) const {
    const auto [folderName, name] = SplitRecordPath(relative);
    const std::optional<TFolderHandle> folder = MapFolder(folderName);
    return folder ? FactsOf(*folder, name) : TFileFacts{};
}

// A missing file, a folder and a link all give an empty digest, so an empty result does not mean
// that the path is free. UninstallPack asks FactsAt as well to tell these apart.
std::string TPackStore::ShaAt(const std::string& relative) const {
    const auto [folderName, name] = SplitRecordPath(relative);
    const std::optional<TFolderHandle> folder = MapFolder(folderName);
    if (!folder || FactsOf(*folder, name).kind != TNameKind::File) return "";
    std::unique_ptr<TStream> in = OpenFileIn(*folder, name);
    return Sha256OfStream(*in);
}

void TPackStore::KeepBackup(const std::string& relative, const std::string& sha256) {
    std::optional<TFolderHandle> backups = StoreFolder("backups", true);
    // Equal content shares one backup, whichever packs replaced it. An existing backup is hashed
    // again before it is relied on, and one that no longer matches its name is written anew below.
    if (FactsOf(*backups, sha256).kind == TNameKind::File) {
        std::unique_ptr<TStream> kept = OpenFileIn(*backups, sha256);
        if (Sha256OfStream(*kept) == sha256) return;
    }
    const auto [folderName, name] = SplitRecordPath(relative);
    const std::optional<TFolderHandle> folder = MapFolder(folderName);
    if (!folder) throw EInOutError("Cannot open the folder of " + relative, ENOENT);
    std::unique_ptr<TStream> in = OpenFileIn(*folder, name);
    // The backup does not carry the original's mode or time; those live in the record's TFileLook,
    // and PutBack applies them.
    TPendingFile file(*backups, sha256, TPendingFile::Hidden, 0600);
    CopyInto(*in, file);
    // The backup reaches the disk before the file it keeps is replaced.
    file.Commit(true);
}

// Tells only that a file of that name is there; its content is not hashed.
bool TPackStore::HasBackup(const std::string& sha256) const {
    const std::optional<TFolderHandle> backups = StoreFolder("backups", false);
    return backups && FactsOf(*backups, sha256).kind == TNameKind::File;
}

void TPackStore::PutBack(const std::string& sha256, const std::string& relative,
                         const TFileLook& look) {
    const std::optional<TFolderHandle> backups = StoreFolder("backups", false);
    // Checked before the target is touched, so a missing backup leaves the present file in place.
    // UninstallPack catches the error and reports the path as not restored.
    if (!backups || FactsOf(*backups, sha256).kind != TNameKind::File)
        throw EInOutError("cannot put back " + relative + ": its backup is gone", ENOENT);
    std::unique_ptr<TStream> in = OpenFileIn(*backups, sha256);
    const auto [folderName, name] = SplitRecordPath(relative);
    const std::optional<TFolderHandle> folder = MapFolder(folderName);
    if (!folder) throw EInOutError("cannot put back " + relative + ": its folder is gone", ENOENT);
    TPendingFile file(*folder, name, TPendingFile::Hidden, look.known ? look.mode : 0644);
    CopyInto(*in, file);
    if (look.known) file.SetMode(look.mode);
    file.Commit();
    // Set by the file's final name, so this has to follow Commit. With an unknown look the file
    // keeps mode 0644 and the time of this write.
    if (look.known) SetFactsOf(*folder, name, look.mode, look.seconds, look.nanoseconds);
}

bool TPackStore::RemoveAt(const std::string& relative) {
    const auto [folderName, name] = SplitRecordPath(relative);
    const std::optional<TFolderHandle> folder = MapFolder(folderName);
    if (!folder || FactsOf(*folder, name).kind == TNameKind::Folder) return false;
    return RemoveFileIn(*folder, name);
}

void TPackStore::RemovePartialsOf(const std::vector<std::string>& relatives) {
    // The names TPendingFile gives: "." + the name (cut at 200 bytes) + ".partial-XXXXXX".
    std::map<std::string, std::set<std::string>> starts; // per folder
    for (const auto& relative : relatives) {
        const auto [folderName, name] = SplitRecordPath(relative);
        // "data/A.txt" adds ".A.txt.partial-" to the set of "data".
        starts[folderName].insert("." + name.substr(0, 200) + ".partial-");
    }
    for (const auto& [folderName, wanted] : starts) {
        const std::optional<TFolderHandle> folder = MapFolder(folderName);
        if (!folder) continue;
        for (const std::string& entry : NamesIn(*folder)) {
            // The last ".partial-" is taken, as a map's own name may contain one. For
            // ".A.txt.partial-Ab12Cd" cut is 6 and the size 21, which is 6 + 9 for the marker + 6
            // for the random end; its first 15 characters must be a wanted start.
            const size_t cut = entry.rfind(".partial-");
            if (entry.empty() || entry[0] != '.' || cut == std::string::npos ||
                entry.size() != cut + 9 + 6 || !wanted.count(entry.substr(0, cut + 9)))
                continue;
            if (FactsOf(*folder, entry).kind == TNameKind::File) RemoveFileIn(*folder, entry);
        }
    }
}

// Collects every digest still named and deletes the rest in a last pass. An early return or a
// journal that raises while being read therefore leaves all backups in place.
void TPackStore::DropUnusedBackups() {
    const std::optional<TFolderHandle> backups = StoreFolder("backups", false);
    if (!backups) return;
    std::set<std::string> used;
    for (const auto& record : Records()) {
        // A record that cannot be read whole may name any backup.
        if (record.Damaged()) return;
        for (const auto& file : record.files)
            if (!file.replaced.empty()) used.insert(file.replaced);
    }
    for (const std::string& name : JournalNames()) {
        const TJournal journal = ParseJournal(ReadJournal(name));
        if (!journal.damage.empty()) return;
        // While an install is under way, its journal may be the only thing that names a backup.
        for (const auto& step : journal.steps)
            if (step.kind == TJournalStep::Replace) used.insert(step.sha256);
    }
    for (const std::string& name : NamesIn(*backups))
        if (name[0] != '.' && !used.count(name) && FactsOf(*backups, name).kind == TNameKind::File)
            RemoveFileIn(*backups, name);
}

void TPackStore::RemoveIfEmpty() {
    std::optional<TFolderHandle> store = StoreFolder("", false);
    if (!store) return;
    // The inner folders go first, because the store's folder can only be removed once both are
    // gone. A folder that still holds something stays, and so does the store around it.
    RemoveEmptyFolderIn(*store, "packs");
    RemoveEmptyFolderIn(*store, "backups");
    RemoveEmptyFolderIn(data_, kStoreFolder);
}
