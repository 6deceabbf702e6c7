/*
 * Works out an install in three steps that share one plan vector. PlanMaps fills it from the
 * archive, ChooseTargets gives each entry its file on disk, and ChangeLines compares those files
 * with the store's records to word what gets replaced. The order is fixed: ChangeLines relies on
 * the relative and exists fields that ChooseTargets sets. Names are compared in folded form
 * throughout, so spellings that differ in case count as one file.
 */
#include "install/MapPlan.h"

#include "install/InstallTexts.h"
#include "install/PackStore.h"
#include "archive/Archive.h"
#include "base/Utilities.h"
#include "platform/CaseInsensitivePath.h"
#include "platform/CodePage.h"
#include "platform/FileSystem.h"
#include "zip/ZipExtract.h"
#include "zip/ZipItem.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <unordered_map>
#include <sys/stat.h>

using namespace InstallTexts;

namespace {

// Why an entry named like a map is not one to install; empty when it is.
std::string NotAMapReason(const TAbZipItem& item) {
    const uint32_t external = item.GetExternalAttributes();
    // For a Unix host the upper 16 bits of the attributes hold the file mode. 0xA1FF0000 gives
    // mode 0xA1FF, whose type bits 0xA000 mean a symbolic link. A mode with permission bits alone
    // has type 0 and passes as a plain file.
    if ((item.MadeByVersion() >> 8) == kUnixHost && (external >> 16) != 0) {
        const mode_t type = (external >> 16) & S_IFMT;
        if (type == S_IFLNK) return "a link, not a map";
        if (type == S_IFDIR) return "a folder, not a map";
        if (type != 0 && type != S_IFREG) return "a device or pipe, not a map";
    }
    // The directory flag in the low bits is tested for every host, also after a Unix mode has
    // passed.
    if (external & faDirectory) return "a folder, not a map";
    return "";
}

} // namespace

std::vector<TPlannedMap> PlanMaps(TAbArchive& archive, std::vector<std::string>& skipped) {
    std::vector<TPlannedMap> plan;
    // The archive is walked once per folder, which puts all *.txt entries ahead of the *.dat ones
    // while each group keeps the archive's order. Each pass reports only folders with its own
    // extension, so none is named twice.
    for (TMapFolder folder : {TMapFolder::Data, TMapFolder::Worlds}) {
        const char* mask = folder == TMapFolder::Data ? "*.txt" : "*.dat";
        for (int32_t i = 0; i < archive.Count(); ++i) {
            TAbArchiveItem* item = archive.Items.ItemAt(i);
            const std::string name = item->StoredName();
            if (name.empty()) continue;
            // Stored folders are dropped; one named like a map is named.
            if (name.back() == '/' || name.back() == '\\') {
                const std::string bare = name.substr(0, name.size() - 1);
                const std::string extension = folder == TMapFolder::Data ? ".txt" : ".dat";
                // More than four characters means something stands before the extension: "a.txt/"
                // is reported, ".txt/" is dropped without a line.
                if (bare.size() > 4 &&
                    SameNameIgnoringCase(bare.substr(bare.size() - 4), extension)) {
                    skipped.push_back(SkippedEntryLine(name, "a folder, not a map"));
                }
                continue;
            }
            if (!item->NameMatches(mask)) continue;
            // The cast is unchecked, so the archive has to hold zip items.
            std::string why = NotAMapReason(*static_cast<TAbZipItem*>(item));
            std::string fileName;
            if (why.empty()) {
                // A name that is refused throws; catching it here turns the message into a skipped
                // line, and the rest of the pack is still planned.
                try {
                    fileName = EntryRelativePath(name, false);
                } catch (const std::exception& e) {
                    why = e.what();
                }
            }
            if (!why.empty()) {
                skipped.push_back(SkippedEntryLine(name, why));
                continue;
            }
            // The values follow the order of TPlannedMap's fields, so a field added in the middle
            // of the struct shifts them. The two empty strings are folderName and relative, which
            // ChooseTargets fills in.
            plan.push_back({i, folder, name, item->GetEncrypted(), fileName, "", "",
                            item->GetUnpackedSize(), false, fileName});
        }
    }
    return plan;
}

TMapFolders ChooseTargets(std::vector<TPlannedMap>& plan, const std::string& dataFolder,
                          std::vector<std::string>& sameTarget) {
    TMapFolders folders;
    const std::string dataName = ExistingEntryFor(dataFolder, "data");
    const std::string worldsName = ExistingEntryFor(dataFolder, "worlds");
    folders.dataMissing = dataName.empty();
    folders.worldsMissing = worldsName.empty();
    if (!folders.dataMissing) folders.dataName = dataName;
    if (!folders.worldsMissing) folders.worldsName = worldsName;
    // Used only in the warning lines. dataFolder must come without a closing slash, as filename()
    // would then be empty.
    const std::string dataFolderName = std::filesystem::path(dataFolder).filename().string();
    // Each folder's names are read once: packs hold thousands of maps.
    struct TFolderNames {
        std::vector<std::string> sorted;
        std::unordered_map<std::string, std::string> byFold; // the first in sorted order
    };
    std::map<std::string, TFolderNames> listed;
    // Gives the spelling on disk for a name, or an empty string when there is none.
    auto existing = [&](const std::string& folderName, const std::string& name) -> std::string {
        auto found = listed.find(folderName);
        if (found == listed.end()) {
            TFolderNames names;
            names.sorted = SortedFolderNames(dataFolder + "/" + folderName);
            for (const auto& entry : names.sorted) names.byFold.emplace(FoldedName(entry), entry);
            found = listed.emplace(folderName, std::move(names)).first;
        }
        const TFolderNames& names = found->second;
        // An exact match wins over a folded one. With "Map.txt" and "map.txt" both on disk,
        // "map.txt" takes itself, while "MAP.txt" takes "Map.txt", the first in sorted order. The
        // search needs the names in std::string order.
        if (std::binary_search(names.sorted.begin(), names.sorted.end(), name)) return name;
        auto match = names.byFold.find(FoldedName(name));
        return match == names.byFold.end() ? std::string() : match->second;
    };
    std::unordered_map<std::string, size_t> firstAt; // folded target -> the earliest entry
    for (size_t i = 0; i < plan.size(); ++i) {
        TPlannedMap& map = plan[i];
        // Starting from the entry's own name keeps a second call on the same plan from building on
        // the first call's choice.
        map.fileName = map.entryFileName;
        map.folderName = folders.NameOf(map.folder);
        const std::string& folderName = map.folderName;
        std::string onDisk = existing(folderName, map.fileName);
        map.exists = !onDisk.empty();
        if (!onDisk.empty()) map.fileName = onDisk;
        map.relative = folderName + "/" + map.fileName;
        // emplace leaves an existing key alone, so a third entry for the same file is also
        // measured against the first one.
        auto [earlier, isNew] = firstAt.emplace(FoldedName(map.relative), i);
        if (!isNew) {
            // A file made by the earlier entry is the one the later one overwrites.
            const TPlannedMap& first = plan[earlier->second];
            // On an empty disk "A.dat" and then "a.dat" find nothing in the listing, yet fold to
            // one target. Taking the first one's name keeps a case-sensitive disk from getting two
            // files.
            map.fileName = first.fileName;
            map.relative = first.relative;
            // exists tells of the disk before the install, so a file that only the earlier entry
            // will make does not count.
            map.exists = first.exists;
            sameTarget.push_back(SameTargetLine(first.entryName, map.entryName,
                                                dataFolderName + "/" + map.relative));
        }
    }
    return folders;
}

std::vector<std::string> ChangeLines(const TPackStore& store, const std::vector<TPlannedMap>& plan,
                                     const std::optional<TPackRecord>& earlier,
                                     const std::string& pack) {
    std::vector<std::string> lines;
    std::set<std::string> seen;
    std::vector<std::string> adds, replaces, removes;
    std::vector<TPackRecord> records = store.Records();
    // "worlds/m1.dat" gives "m1.dat". Without a slash, npos + 1 wraps to 0 and the whole text is
    // kept.
    auto fileName = [](const std::string& relative) { return relative.substr(relative.find('/') + 1); };
    for (const auto& map : plan) {
        // Entries that share a target are reported once. The set is also needed after the loop, to
        // find the files the new plan no longer has.
        if (!seen.insert(FoldedName(map.relative)).second) continue;
        // True when the installed version wrote this file; a record entry with an empty written
        // field does not count.
        const bool before =
            earlier && std::any_of(earlier->files.begin(), earlier->files.end(), [&](const TRecordedFile& f) {
                return !f.written.empty() && SameNameIgnoringCase(f.path, map.relative);
            });
        if (earlier) (before ? replaces : adds).push_back(fileName(map.relative));
        // A folder or link in the way fails its entry later; only files are replaced.
        if (before || !map.exists || store.FactsAt(map.relative).kind != TNameKind::File) continue;
        // The newest other pack that wrote it owns it; else it is the game's (or the player's).
        const TPackRecord* owner = nullptr;
        for (auto& record : records) {
            // The pack's own earlier record is passed over, so a pack is not named as the owner of
            // a file it replaces itself.
            if (record.Damaged() || (earlier && record.fileName == earlier->fileName)) continue;
            // Of records with sequence 3 and 7 that both hold the file, 7 is the owner. The
            // pointer stays valid because records is not changed after it is filled.
            if (record.FileAt(map.relative) && (!owner || record.sequence > owner->sequence))
                owner = &record;
        }
        lines.push_back(ReplacesLine(map.relative, owner ? owner->pack : ""));
    }
    if (earlier) {
        // What the installed version wrote and the new plan lacks is listed as removed.
        for (const auto& file : earlier->files)
            if (!file.written.empty() && !seen.count(FoldedName(file.path)))
                removes.push_back(fileName(file.path));
        // Built last, because removes is known only once the whole plan has been seen, but put
        // first so the update is said before the single files.
        lines.insert(lines.begin(), UpdatingLine(pack, earlier->time, adds, replaces, removes));
    }
    return lines;
}
