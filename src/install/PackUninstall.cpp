#include "install/PackUninstall.h"

#include "install/PackJournal.h"
#include "platform/CaseInsensitivePath.h"

#include <algorithm>

namespace {

// The oldest pack installed after record that wrote path: the one whose file is over
// record's. Damaged records are never rewritten, so they take nothing over.
TPackRecord* NextPackUp(std::vector<TPackRecord>& records, const TPackRecord& record,
                        const std::string& path) {
    TPackRecord* next = nullptr;
    for (auto& other : records) {
        if (other.sequence <= record.sequence || other.fileName == record.fileName ||
            other.Damaged() || (other.version == 1 && !other.complete))
            continue;
        if (other.FileAt(path) && (!next || other.sequence < next->sequence)) next = &other;
    }
    return next;
}

bool InFolder(const TRecordedFile& file, const std::string& folder) {
    const size_t slash = file.path.find('/');
    return slash != std::string::npos && SameNameIgnoringCase(file.path.substr(0, slash), folder);
}

void AddOnce(std::vector<TPackRecord*>& list, TPackRecord* record) {
    if (std::find(list.begin(), list.end(), record) == list.end()) list.push_back(record);
}

} // namespace

TUninstallOutcome UninstallPack(TPackStore& store, const TPackRecord& record) {
    TUninstallOutcome outcome;
    TJournal head;
    head.operation = TJournal::Uninstall;
    head.pack = record.pack;
    head.sequence = record.sequence;
    head.recordName = record.fileName;
    TJournalWriter journal(store, head, {});

    outcome.unread = record.damage;
    std::vector<TPackRecord> records = store.Records();
    std::vector<TPackRecord*> changed;
    for (const TRecordedFile& file : record.files) {
        if (TPackRecord* above = NextPackUp(records, record, file.path)) {
            // The pack above takes over what this one replaced, unless it found there a
            // change of the player's instead of this pack's map: that change is what it
            // replaced and puts back, as this pack would have kept it. A map the player
            // deleted is still this pack's to put back, as its own uninstall would.
            TRecordedFile* theirs = above->FileAt(file.path);
            const bool changedBetween = !file.written.empty() && !theirs->replaced.empty() &&
                                        theirs->replaced != file.written;
            if (!changedBetween) {
                theirs->replaced = file.replaced;
                theirs->replacedLook = file.replacedLook;
                AddOnce(changed, above);
            }
            outcome.handedOn.push_back(file.path);
            outcome.handedTo.push_back(above->pack);
            continue;
        }
        const std::string current = store.ShaAt(file.path);
        if (file.written.empty()) {
            // An earlier version's install cut short: what it replaced is put back; a path
            // it only planned may hold the player's file.
            if (file.replaced.empty()) {
                outcome.unknown.push_back(file.path);
                continue;
            }
        } else if (current != file.written &&
                   store.FactsAt(file.path).kind != TNameKind::Missing) {
            outcome.kept.push_back(file.path);
            continue;
        }
        if (file.replaced.empty()) {
            if (!current.empty()) store.RemoveAt(file.path);
            (current.empty() && !file.written.empty() ? outcome.gone : outcome.removed).push_back(file.path);
            continue;
        }
        if (current == file.replaced && !file.replacedLook.known) {
            outcome.restored.push_back(file.path);
            continue;
        }
        try {
            store.PutBack(file.replaced, file.path, file.replacedLook);
            outcome.restored.push_back(file.path);
        } catch (const std::exception&) {
            outcome.notRestored.push_back(file.path);
            // The pack's map goes all the same.
            if (!file.written.empty()) store.RemoveAt(file.path);
        }
    }
    // The folders the install made go when empty; else the newest pack with a file in one
    // takes it over.
    for (auto folder = record.folders.rbegin(); folder != record.folders.rend(); ++folder) {
        if (RemoveEmptyFolderIn(store.DataHandle(), *folder)) continue;
        TPackRecord* heir = nullptr;
        for (auto& other : records) {
            if (other.fileName == record.fileName || other.Damaged()) continue;
            if (std::any_of(other.files.begin(), other.files.end(),
                            [&](const TRecordedFile& f) { return InFolder(f, *folder); }) &&
                (!heir || other.sequence > heir->sequence))
                heir = &other;
        }
        if (heir && std::find(heir->folders.begin(), heir->folders.end(), *folder) == heir->folders.end()) {
            heir->folders.push_back(*folder);
            AddOnce(changed, heir);
        }
    }
    // The packs above take over the backups before this record, which held them, goes.
    for (TPackRecord* above : changed) {
        above->version = kRecordVersion;
        store.Save(*above);
    }
    // A damaged record stays as it is: what it could not tell may name any backup. Only
    // 'uninstall --forget' removes it.
    if (!record.Damaged()) store.Remove(record);
    journal.Remove();
    store.DropUnusedBackups();
    // The last pack gone, the game is left without the store its first install made.
    store.RemoveIfEmpty();
    return outcome;
}

namespace {
constexpr const char* kUpdateSuffix = "~update.record";
} // namespace

std::string UpdateRecordNameOf(const std::string& pack) {
    return StoreNameOf(pack) + kUpdateSuffix;
}

bool IsUpdateRecordName(const std::string& fileName) {
    const std::string suffix = kUpdateSuffix;
    return fileName.size() > suffix.size() &&
           fileName.compare(fileName.size() - suffix.size(), suffix.size(), suffix) == 0;
}

TUninstallOutcome FinishUpdate(TPackStore& store, const TPackRecord& update) {
    TUninstallOutcome undone;
    for (const TPackRecord& record : store.Records())
        if (SameNameIgnoringCase(record.pack, update.pack) && record.fileName != update.fileName &&
            !record.Damaged())
            undone = UninstallPack(store, record);
    // Read again: undoing the old version may have handed it maps.
    for (const TPackRecord& record : store.Records()) {
        if (record.fileName != update.fileName) continue;
        TPackRecord renamed = record;
        renamed.fileName.clear(); // its own name
        store.Save(renamed);
        store.Remove(record);
    }
    return undone;
}
