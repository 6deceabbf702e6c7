#include "zip/ZipOverlap.h"

#include "zip/ZipItem.h"

#include <algorithm>
#include <map>
#include <utility>

namespace {
constexpr uint64_t kLocalHeaderFixedSize = kLocalHeaderSize;
} // namespace

TAbZipOverlapTable::TSpan TAbZipOverlapTable::SpanOf(const TAbZipItem& item) {
    TSpan span;
    span.disk = item.StartDisk();
    span.start = item.LocalHeaderOffset();
    span.end = span.start + kLocalHeaderFixedSize + item.GetPackedSize();
    return span;
}

const TAbZipOverlapTable::TVerdict* TAbZipOverlapTable::Find(const TAbZipItem* item) const {
    auto found = std::lower_bound(verdicts_.begin(), verdicts_.end(), item,
                                  [](const TVerdict& v, const TAbZipItem* i) { return v.item < i; });
    return found != verdicts_.end() && found->item == item ? &*found : nullptr;
}

bool TAbZipOverlapTable::Describes(const TAbZipItem* item, size_t catalogueSize) const {
    const TVerdict* found = Find(item);
    return verdicts_.size() == catalogueSize && found && found->span == SpanOf(*item);
}

std::string TAbZipOverlapTable::OverlappedEntryOf(const TAbZipItem* item) const {
    const TVerdict* found = Find(item);
    return found && found->overlapped ? found->overlapped->StoredName() : std::string();
}

void TAbZipOverlapTable::Build(const std::vector<const TAbZipItem*>& catalogue) {
    verdicts_.clear();
    verdicts_.reserve(catalogue.size());
    // Kept spans by (disk, start), with their end; they never overlap one another, so the
    // only candidate for an overlap is the kept span that starts last before the new one
    // ends.
    std::map<std::pair<uint16_t, uint64_t>, std::pair<uint64_t, const TAbZipItem*>> kept;
    for (const TAbZipItem* item : catalogue) {
        TVerdict verdict{item, SpanOf(*item), nullptr};
        const TSpan& span = verdict.span;
        auto after = kept.lower_bound({span.disk, span.end});
        if (after != kept.begin()) {
            auto candidate = std::prev(after);
            if (candidate->first.first == span.disk && candidate->second.first > span.start)
                verdict.overlapped = candidate->second.second;
        }
        if (!verdict.overlapped) kept[{span.disk, span.start}] = {span.end, item};
        verdicts_.push_back(verdict);
    }
    std::sort(verdicts_.begin(), verdicts_.end(),
              [](const TVerdict& a, const TVerdict& b) { return a.item < b.item; });
}
