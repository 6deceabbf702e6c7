#include "install/PackStore.h"

#include "install/Sha256.h"
#include "base/TextFile.h"
#include "base/Utilities.h"
#include "platform/CaseInsensitivePath.h"
#include "platform/FileSystem.h"
#include "platform/SafeFile.h"

#include <algorithm>
#include <array>
#include <set>

namespace {

constexpr const char* kRecordSuffix = ".record";

bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Writes source's bytes into a new file below base, renamed over relative when complete.
void WriteBelow(const std::string& baseFolder, const std::string& relative, TStream* source,
                const std::string* text) {
    std::vector<std::string> parts = SplitAt(relative, '/');
    const std::string name = parts.back();
    parts.pop_back();
    TFolderHandle base = TFolderHandle::OpenTrusted(baseFolder);
    std::optional<TFolderHandle> folder = TFolderHandle::Descend(std::move(base), parts, true);
    if (!folder) throw EInOutError("Cannot open the folder of " + relative, ENOENT);
    TPendingFile file(*folder, name);
    if (text) {
        file.WriteBuffer(text->data(), static_cast<int32_t>(text->size()));
    } else {
        std::array<char, 64 * 1024> buffer{};
        for (;;) {
            int32_t got = source->Read(buffer.data(), static_cast<int32_t>(buffer.size()));
            if (got <= 0) break;
            file.WriteBuffer(buffer.data(), got);
        }
    }
    file.Commit(true);
}

std::unique_ptr<TStream> OpenForReading(const std::string& hostPath) {
    return FileSystem().OpenFile(TFileSystem::FromHostPath(hostPath),
                                 fmOpenRead | fmShareDenyNone);
}

} // namespace

TPackStore::TPackStore(std::string dataFolder) : dataFolder_(std::move(dataFolder)) {
    while (dataFolder_.size() > 1 && dataFolder_.back() == '/') dataFolder_.pop_back();
}

std::string TPackStore::HostPathOf(const std::string& relative) const {
    return dataFolder_ + "/" + relative;
}

std::string TPackStore::StoreFolder(const std::string& sub) const {
    return std::string(kStoreFolder) + "/" + sub;
}

std::vector<TPackRecord> TPackStore::Records() const {
    std::vector<TPackRecord> records;
    const std::string folder = HostPathOf(StoreFolder("packs"));
    for (const std::string& name : SortedFolderNames(folder)) {
        if (!EndsWith(name, kRecordSuffix) || name[0] == '.') continue;
        std::string text;
        if (!ReadTextFile(folder + "/" + name, text)) continue;
        try {
            records.push_back(ParseRecord(text));
        } catch (const std::exception&) {
            // Not ours, or damaged: the other packs stay listable and undoable.
        }
    }
    std::sort(records.begin(), records.end(),
              [](const TPackRecord& a, const TPackRecord& b) { return a.sequence > b.sequence; });
    return records;
}

std::optional<TPackRecord> TPackStore::Find(const std::string& pack) const {
    for (TPackRecord& record : Records())
        if (record.pack == pack || record.pack == pack + ".zip") return record;
    return std::nullopt;
}

uint64_t TPackStore::NextSequence() const {
    uint64_t highest = 0;
    for (const auto& record : Records()) highest = std::max(highest, record.sequence);
    return highest + 1;
}

void TPackStore::Save(const TPackRecord& record) {
    const std::string text = FormatRecord(record);
    WriteBelow(dataFolder_, StoreFolder("packs/" + record.pack + kRecordSuffix), nullptr, &text);
}

void TPackStore::Remove(const std::string& pack) {
    FileSystem().DeleteFile(
        TFileSystem::FromHostPath(HostPathOf(StoreFolder("packs/" + pack + kRecordSuffix))));
}

std::string TPackStore::KeepBackup(const std::string& relative) {
    const std::string source = HostPathOf(relative);
    const std::string sha = Sha256OfFile(source);
    const std::string backup = StoreFolder("backups/" + sha);
    if (FileSystem().FileExists(TFileSystem::FromHostPath(HostPathOf(backup))) &&
        Sha256OfFile(HostPathOf(backup)) == sha)
        return sha;
    auto stream = OpenForReading(source);
    WriteBelow(dataFolder_, backup, stream.get(), nullptr);
    return sha;
}

void TPackStore::PutBack(const std::string& sha256, const std::string& relative) {
    auto stream = OpenForReading(HostPathOf(StoreFolder("backups/" + sha256)));
    WriteBelow(dataFolder_, relative, stream.get(), nullptr);
}

void TPackStore::DropUnusedBackups() {
    std::set<std::string> used;
    for (const auto& record : Records())
        for (const auto& file : record.files)
            if (!file.replaced.empty()) used.insert(file.replaced);
    const std::string folder = HostPathOf(StoreFolder("backups"));
    for (const std::string& name : SortedFolderNames(folder))
        if (name[0] != '.' && !used.count(name))
            FileSystem().DeleteFile(TFileSystem::FromHostPath(folder + "/" + name));
}
