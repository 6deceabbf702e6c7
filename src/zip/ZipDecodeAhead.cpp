#include "zip/ZipDecodeAhead.h"

#include "platform/FileSystem.h"
#include "platform/Program.h"
#include "platform/SafeFile.h"
#include "zip/ZipArchive.h"

#include <algorithm>
#include <string>
#include <thread>

namespace {

constexpr unsigned kMostWorkers = 4;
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
    return std::clamp(std::thread::hardware_concurrency(), 1u, kMostWorkers);
}

TAbZipDecodeAhead::TAbZipDecodeAhead(TAbZipArchive& archive, TWork work, const TWanted& wanted)
    : archive_(archive) {
    try {
        Start(work, wanted);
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

void TAbZipDecodeAhead::Start(TWork work, const TWanted& wanted) {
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
        indexOf_.emplace_back(item, i);
    }
    // One entry gains nothing from a thread.
    if (indices.size() < 2) return;
    std::sort(indexOf_.begin(), indexOf_.end());

    for (unsigned w = 0; w < workers; ++w) {
        streams_.push_back(ReopenArchive(archive_));
        if (!streams_.back()) return;
    }
    restorePath_ = (archive_.ExtractOptions & eoRestorePath) != 0;
    const std::string base = FileSystem().HostPath(archive_.BaseDirectory());
    for (unsigned w = 0; w < workers; ++w) folders_.emplace_back(base);
    PrepareOverlapTable(&archive_);
    std::vector<size_t> batches = BatchStarts(archive_, indices);
    pool_ = std::make_unique<TOrderedWorkPool<TResult>>(
        std::move(indices),
        [this, work](int32_t index, unsigned worker) { return Decode(work, index, worker); },
        workers, kBatchesAheadPerWorker * workers, batches);
}

TAbZipDecodeAhead::TResult TAbZipDecodeAhead::Decode(TWork work, int32_t index, unsigned worker) {
    TAbZipItem* item = archive_.ZipItem(index);
    if (work == Test) return TestEntryAhead(&archive_, item, streams_[worker]);
    return ExtractEntryAhead(&archive_, item, streams_[worker], folders_[worker], restorePath_);
}

std::unique_ptr<TAbDecodedEntry> TAbZipDecodeAhead::Take(const TAbZipItem* item) {
    if (!pool_) return nullptr;
    auto found = std::lower_bound(indexOf_.begin(), indexOf_.end(),
                                  std::pair<const TAbZipItem*, int32_t>(item, INT32_MIN));
    if (found == indexOf_.end() || found->first != item) return nullptr;
    std::optional<TResult> result = pool_->Take(found->second);
    return result ? std::move(*result) : nullptr;
}
