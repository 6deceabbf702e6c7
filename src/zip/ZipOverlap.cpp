#include "zip/ZipOverlap.h"

#include "zip/ZipItem.h"

namespace {
constexpr uint64_t kLocalHeaderFixedSize = 30;
} // namespace

TAbZipOverlapTable::TSpan TAbZipOverlapTable::SpanOf(const TAbZipItem& item) {
    TSpan span;
    span.disk = item.StartDisk();
    span.start = item.LocalHeaderOffset();
    span.end = span.start + kLocalHeaderFixedSize + item.GetPackedSize();
    return span;
}

bool TAbZipOverlapTable::Describes(const TAbZipItem* item, size_t catalogueSize) const {
    auto found = verdicts_.find(item);
    return verdicts_.size() == catalogueSize && found != verdicts_.end() &&
           found->second.span == SpanOf(*item);
}

std::string TAbZipOverlapTable::OverlappedEntryOf(const TAbZipItem* item) const {
    auto found = verdicts_.find(item);
    return found == verdicts_.end() ? std::string() : found->second.overlapped;
}

void TAbZipOverlapTable::Build(const std::vector<const TAbZipItem*>& catalogue) {
    verdicts_.clear();
    // Kept spans by (disk, start); they never overlap one another, so the only candidate
    // for an overlap is the kept span that starts last before the new one ends.
    std::map<std::pair<uint16_t, uint64_t>, const TAbZipItem*> kept;
    std::map<const TAbZipItem*, uint64_t> keptEnd;
    for (const TAbZipItem* item : catalogue) {
        TVerdict verdict{SpanOf(*item), {}};
        const TSpan& span = verdict.span;
        auto after = kept.lower_bound({span.disk, span.end});
        if (after != kept.begin()) {
            auto candidate = std::prev(after);
            if (candidate->first.first == span.disk && keptEnd[candidate->second] > span.start)
                verdict.overlapped = candidate->second->StoredName();
        }
        if (verdict.overlapped.empty()) {
            kept[{span.disk, span.start}] = item;
            keptEnd[item] = span.end;
        }
        verdicts_[item] = std::move(verdict);
    }
}
