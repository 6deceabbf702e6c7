#include "zip/ZipDecodeAhead.h"

#include "base/Utilities.h"
#include "platform/CodePage.h"
#include "platform/FileSystem.h"
#include "platform/Program.h"
#include "platform/SafeFile.h"
#include "zip/ZipArchive.h"

#include <algorithm>
#include <functional>
#include <string>

namespace {

// Each worker holds about 0.9 MB while it decodes a large entry (its read buffer, the
// history area, the file's write buffer): six keep an extraction under 12 MB.
constexpr unsigned kMostWorkers = 6;
// What a worker's read handle reads at a time when its batches lie far apart: a batch of
// small entries takes about this much, and reads of large entries hardly notice.
constexpr int32_t kWorkerReadAhead = 64 * 1024;
// Small entries go to a worker in batches of neighbours, so that the handing over of
// results, which wakes threads, is paid per batch: up to this many entries, or until
// their output reaches kBatchBytes.
constexpr size_t kBatchEntries = 32;
constexpr uint64_t kBatchBytes = 1 << 20;
// Batches decoded ahead of the turn being done, per worker: enough to keep the workers
// busy while the turns name the files, few enough to bound the output made ahead (a
// result holds a closed file, no buffer).
constexpr size_t kBatchesAheadPerWorker = 3;

// A read handle of its own on the file the archive reads, or null when the file cannot be
// opened again as the same file.
std::unique_ptr<TStream> ReopenArchive(TAbZipArchive& archive) {
    auto* own = dynamic_cast<TFileStream*>(archive.Stream.get());
    if (!own) return nullptr;
    try {
        std::unique_ptr<TStream> stream = FileSystem().OpenFile(archive.FileName(),
                                                                fmOpenRead | fmShareDenyNone);
        auto* file = dynamic_cast<TFileStream*>(stream.get());
        if (!file || !IdentityOfDescriptor(file->Handle()) ||
            IdentityOfDescriptor(file->Handle()) != IdentityOfDescriptor(own->Handle()))
            return nullptr;
        return stream;
    } catch (const std::exception&) { return nullptr; }
}

// Where each batch of the listed entries begins.
std::vector<size_t> BatchStarts(const TAbZipArchive& archive, const std::vector<int32_t>& indices) {
    std::vector<size_t> starts;
    uint64_t bytes = kBatchBytes;
    for (size_t position = 0; position < indices.size(); ++position) {
        if (bytes >= kBatchBytes || position - starts.back() >= kBatchEntries) {
            starts.push_back(position);
            bytes = 0;
        }
        bytes += archive.ZipItem(indices[position])->GetUnpackedSize();
    }
    return starts;
}

// What each worker's handle reads at a time. Workers take batches in turn, so one
// worker's next batch starts about workers batches further on: when that is within a
// whole buffer, a fill serves it too; else a whole buffer would mostly hold other
// workers' bytes, touched and copied for nothing.
int32_t WorkerReadAhead(const TAbZipArchive& archive, const std::vector<int32_t>& indices,
                        size_t batchCount, unsigned workers) {
    uint64_t bytes = 0;
    for (int32_t index : indices) {
        const TAbZipItem* item = archive.ZipItem(index);
        bytes += kLocalHeaderSize + item->NameLength() + item->GetPackedSize();
    }
    const uint64_t stride = bytes / std::max<size_t>(batchCount, 1) * workers;
    return stride <= TFileStream::kFileStreamBuffer ? TFileStream::kFileStreamBuffer
                                                     : kWorkerReadAhead;
}

// A path below the base as the file systems that fold case may see it, hashed: two names
// with one key may be one file. Equal keys of different paths only leave more to the turns.
uint64_t PathKey(const std::string& path, size_t length) {
    uint64_t hash = 0xCBF29CE484222325ULL; // FNV-1a
    for (size_t i = 0; i < length; ++i) {
        char c = path[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        hash = (hash ^ static_cast<uint8_t>(c)) * 0x100000001B3ULL;
    }
    return hash;
}

bool HasPendingChanges(const TAbZipArchive& archive) {
    if (archive.Modified) return true;
    for (int32_t i = 0; i < archive.Count(); ++i)
        if (archive.ZipItem(i)->PendingChange != icNone) return true;
    return false;
}

} // namespace

unsigned TAbZipDecodeAhead::WorkerCount() {
    const std::string setting = EnvironmentValue("SKARNVEIL_THREADS");
    if (!setting.empty()) {
        try {
            return static_cast<unsigned>(std::clamp(std::stoi(setting), 0, 64));
        } catch (const std::exception&) { return 1; }
    }
    return std::clamp(AvailableProcessors(), 1u, kMostWorkers);
}

TAbZipDecodeAhead::TAbZipDecodeAhead(TAbZipArchive& archive, TWork work, const TWanted& wanted,
                                     TPlacement placement)
    : archive_(archive) {
    try {
        Start(work, wanted, placement);
    } catch (const std::exception&) {
        // Then every entry is done in its turn.
        pool_.reset();
    }
    if (pool_) archive_.DecodeAhead = this;
}

TAbZipDecodeAhead::~TAbZipDecodeAhead() {
    if (archive_.DecodeAhead == this) archive_.DecodeAhead = nullptr;
    // The workers stop before the streams they read go.
    pool_.reset();
}

void TAbZipDecodeAhead::Start(TWork work, const TWanted& wanted, TPlacement placement) {
    const unsigned workers = WorkerCount();
    if (workers <= 1 || archive_.IsSpanned || archive_.State == stUnusable ||
        archive_.DecodeAhead != nullptr || HasPendingChanges(archive_))
        return;
    // A link is made in its turn's own way, after every other entry.
    const bool links = work == Extract && (archive_.ExtractOptions & eoRestoreLinks) != 0;
    std::vector<int32_t> indices;
    for (int32_t i = 0; i < archive_.Count(); ++i) {
        const TAbZipItem* item = archive_.ZipItem(i);
        if (item->GetEncrypted() || (links && IsLinkEntry(*item)) || !wanted(*item)) continue;
        indices.push_back(i);
        byAddress_.push_back(i);
    }
    // One entry gains nothing from a thread.
    if (indices.size() < 2) return;
    std::sort(byAddress_.begin(), byAddress_.end(), [this](int32_t a, int32_t b) {
        return std::less<const TAbZipItem*>()(archive_.ZipItem(a), archive_.ZipItem(b));
    });

    for (unsigned w = 0; w < workers; ++w) {
        streams_.push_back(ReopenArchive(archive_));
        if (!streams_.back()) return;
    }
    restorePath_ = (archive_.ExtractOptions & eoRestorePath) != 0;
    const std::string base = FileSystem().HostPath(archive_.BaseDirectory());
    for (unsigned w = 0; w < workers; ++w) folders_.emplace_back(base);
    if (work == Extract && placement == OnWorkers) PlanPlacement(indices);
    PrepareOverlapTable(&archive_);
    std::vector<size_t> batches = BatchStarts(archive_, indices);
    const int32_t readAhead = WorkerReadAhead(archive_, indices, batches.size(), workers);
    for (const std::unique_ptr<TStream>& stream : streams_)
        static_cast<TFileStream&>(*stream).LimitReadAhead(readAhead);
    pool_ = std::make_unique<TOrderedWorkPool<TResult>>(
        std::move(indices),
        [this, work](int32_t index, unsigned worker) { return Decode(work, index, worker); },
        workers, kBatchesAheadPerWorker * workers, batches);
}

TAbZipDecodeAhead::TResult TAbZipDecodeAhead::Decode(TWork work, int32_t index, unsigned worker) {
    TAbZipItem* item = archive_.ZipItem(index);
    if (work == Test) return TestEntryAhead(&archive_, item, streams_[worker]);
    const bool name = namesOnWorkers_ &&
                      !std::binary_search(namedInTurn_.begin(), namedInTurn_.end(), index);
    const bool folders = foldersOnWorkers_ &&
                         !std::binary_search(foldersInTurn_.begin(), foldersInTurn_.end(), index);
    return ExtractEntryAhead(&archive_, item, streams_[worker], folders_[worker], restorePath_,
                             folders, name);
}

void TAbZipDecodeAhead::PlanPlacement(const std::vector<int32_t>& indices) {
    // Every entry counts, listed or not: one done in its turn (encrypted, left out of the
    // list by the caller) takes its name in the archive's order all the same. Files are
    // keyed by their path, folders by every path above an entry and by folder entries.
    std::vector<uint64_t> folders;
    auto addFolders = [&](const std::string& path) {
        for (size_t at = path.find('\\'); at != std::string::npos; at = path.find('\\', at + 1))
            folders.push_back(PathKey(path, at));
    };
    // A folder entry with a mode of its own gives it to its folder only when its turn finds
    // the folder missing. Where no entry before it lies below that folder, only the entry
    // itself would have made the folder one entry after another: workers may make it, and
    // the turn counts it missing when it was missing at the start. Otherwise (or when two
    // entries name the folder) no worker makes it.
    struct TOwnMode {
        uint64_t key;
        int32_t index;
        bool madeBefore;
    };
    std::vector<TOwnMode> ownMode;
    std::vector<std::string> ownModePaths;
    if (restorePath_) {
        for (int32_t i = 0; i < archive_.Count(); ++i) {
            const TAbZipItem* item = archive_.ZipItem(i);
            std::string name = item->StoredName();
            SlashesToBackslashes(name);
            if (name.empty() || name.back() != '\\') continue;
            const uint32_t unixMode = item->GetExternalAttributes() >> 16;
            if ((item->MadeByVersion() >> 8) != kUnixHost || unixMode == 0 ||
                LessUmask(unixMode & 0777) == LessUmask(0777))
                continue;
            while (!name.empty() && name.back() == '\\') name.pop_back();
            try {
                const std::string relative = EntryRelativePath(name, true);
                ownMode.push_back({PathKey(relative, relative.size()), i, false});
            } catch (const std::exception&) {}
        }
        std::sort(ownMode.begin(), ownMode.end(),
                  [](const TOwnMode& a, const TOwnMode& b) { return a.key < b.key; });
        for (size_t i = 1; i < ownMode.size(); ++i)
            if (ownMode[i].key == ownMode[i - 1].key) ownMode[i].madeBefore = ownMode[i - 1].madeBefore = true;
    }
    auto ownModeOf = [&](uint64_t key) -> TOwnMode* {
        auto at = std::lower_bound(ownMode.begin(), ownMode.end(), key,
                                   [](const TOwnMode& f, uint64_t k) { return f.key < k; });
        return at != ownMode.end() && at->key == key ? &*at : nullptr;
    };
    // Listed entries below a folder of its own mode, with that folder's place in ownMode.
    std::vector<std::pair<int32_t, size_t>> belowOwnMode;
    auto noteOwnModeAbove = [&](const std::string& path, int32_t index, bool listed) {
        for (size_t at = path.find('\\'); at != std::string::npos; at = path.find('\\', at + 1)) {
            TOwnMode* folder = ownModeOf(PathKey(path, at));
            if (!folder || folder->index == index) continue;
            if (index < folder->index) folder->madeBefore = true;
            if (listed) belowOwnMode.emplace_back(index, static_cast<size_t>(folder - ownMode.data()));
        }
    };
    size_t next = 0;
    std::vector<std::pair<uint64_t, int32_t>> keyed;
    for (int32_t i = 0; i < archive_.Count(); ++i) {
        const bool listed = next < indices.size() && indices[next] == i;
        if (listed) ++next;
        std::string name = archive_.ZipItem(i)->StoredName();
        SlashesToBackslashes(name);
        const bool folderEntry = !name.empty() && name.back() == '\\';
        std::string relative;
        try {
            relative = EntryRelativePath(folderEntry ? name + "x" : name, restorePath_);
        } catch (const std::exception&) { continue; } // its turn refuses it
        if (restorePath_) addFolders(relative);
        if (!ownMode.empty()) noteOwnModeAbove(relative, i, listed && !folderEntry);
        if (folderEntry) continue;
        // Unlisted entries get an index of -1: their turn names them anyway.
        keyed.emplace_back(PathKey(relative, relative.size()), listed ? i : -1);
    }
    std::sort(keyed.begin(), keyed.end());
    std::sort(folders.begin(), folders.end());
    bool fileIsFolder = false;
    for (size_t i = 0; i < keyed.size(); ++i) {
        const uint64_t key = keyed[i].first;
        const bool shared = (i > 0 && keyed[i - 1].first == key) ||
                            (i + 1 < keyed.size() && keyed[i + 1].first == key);
        const bool folder = std::binary_search(folders.begin(), folders.end(), key);
        fileIsFolder = fileIsFolder || folder;
        if ((shared || folder) && keyed[i].second >= 0) namedInTurn_.push_back(keyed[i].second);
    }
    std::sort(namedInTurn_.begin(), namedInTurn_.end());
    for (const auto& [index, folder] : belowOwnMode)
        if (ownMode[folder].madeBefore) foldersInTurn_.push_back(index);
    std::sort(foldersInTurn_.begin(), foldersInTurn_.end());
    foldersInTurn_.erase(std::unique(foldersInTurn_.begin(), foldersInTurn_.end()),
                         foldersInTurn_.end());
    // The folders the workers may make whose entries' turns count them missing: those
    // missing now.
    if (!ownMode.empty()) {
        const TFolderHandle base = TFolderHandle::OpenTrusted(FileSystem().HostPath(archive_.BaseDirectory()));
        for (const TOwnMode& folder : ownMode) {
            if (folder.madeBefore) continue;
            std::string name = archive_.ZipItem(folder.index)->StoredName();
            SlashesToBackslashes(name);
            while (!name.empty() && name.back() == '\\') name.pop_back();
            std::vector<std::string> parts;
            SplitPathParts(EntryRelativePath(name, true), parts);
            bool missing = false;
            try {
                missing = !base.OpenBelow(parts, false);
            } catch (const std::exception&) {} // a link on the way: its turn refuses it
            if (missing) missingAtStart_.push_back(archive_.ZipItem(folder.index));
        }
        std::sort(missingAtStart_.begin(), missingAtStart_.end(), std::less<const TAbZipItem*>());
    }
    namesOnWorkers_ = true;
    // A file in a folder's place fails or not by which of the two comes first: the turns
    // keep that order.
    foldersOnWorkers_ = restorePath_ && (archive_.ExtractOptions & eoCreateDirs) != 0 &&
                        !fileIsFolder;
}

bool TAbZipDecodeAhead::FolderMissingAtStart(const TAbZipItem* folderEntry) const {
    return std::binary_search(missingAtStart_.begin(), missingAtStart_.end(), folderEntry,
                              std::less<const TAbZipItem*>());
}

std::unique_ptr<TAbDecodedEntry> TAbZipDecodeAhead::Take(const TAbZipItem* item) {
    if (!pool_) return nullptr;
    auto found = std::lower_bound(byAddress_.begin(), byAddress_.end(), item,
                                  [this](int32_t index, const TAbZipItem* sought) {
                                      return std::less<const TAbZipItem*>()(archive_.ZipItem(index),
                                                                            sought);
                                  });
    if (found == byAddress_.end() || archive_.ZipItem(*found) != item) return nullptr;
    std::optional<TResult> result = pool_->Take(*found);
    return result ? std::move(*result) : nullptr;
}
