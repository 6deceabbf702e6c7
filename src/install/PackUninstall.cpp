#include "install/PackUninstall.h"

#include "install/Sha256.h"
#include "platform/FileSystem.h"

namespace {

// The oldest pack installed after record that wrote path: the one whose file is over
// record's.
TPackRecord* NextPackUp(std::vector<TPackRecord>& records, const TPackRecord& record,
                        const std::string& path) {
    TPackRecord* next = nullptr;
    for (auto& other : records) {
        if (other.sequence <= record.sequence || other.pack == record.pack) continue;
        if (other.FileAt(path) && (!next || other.sequence < next->sequence)) next = &other;
    }
    return next;
}

std::string CurrentSha(const std::string& hostPath) {
    if (!FileSystem().FileExists(TFileSystem::FromHostPath(hostPath))) return "";
    return Sha256OfFile(hostPath);
}

} // namespace

TUninstallOutcome UninstallPack(TPackStore& store, const TPackRecord& record) {
    TUninstallOutcome outcome;
    std::vector<TPackRecord> records = store.Records();
    std::vector<TPackRecord*> changed;
    for (const TRecordedFile& file : record.files) {
        if (TPackRecord* above = NextPackUp(records, record, file.path)) {
            above->FileAt(file.path)->replaced = file.replaced;
            changed.push_back(above);
            outcome.handedOn.push_back(file.path);
            continue;
        }
        const std::string host = store.HostPathOf(file.path);
        const std::string current = CurrentSha(host);
        // An install cut short may or may not have written the file: what was there
        // before is put back either way.
        const bool ours = file.written.empty() || current == file.written;
        if (!ours) {
            outcome.kept.push_back(file.path);
            continue;
        }
        if (file.replaced.empty()) {
            if (!current.empty()) FileSystem().DeleteFile(TFileSystem::FromHostPath(host));
            outcome.removed.push_back(file.path);
        } else {
            if (current != file.replaced) store.PutBack(file.replaced, file.path);
            outcome.restored.push_back(file.path);
        }
    }
    // The packs above take over the backups before this record, which held them, goes.
    for (TPackRecord* above : changed) store.Save(*above);
    store.Remove(record.pack);
    store.DropUnusedBackups();
    return outcome;
}
