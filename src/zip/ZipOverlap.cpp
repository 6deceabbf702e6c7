/*
 * Build sorts the entries by place, then walks them in catalogue order and marks the ones it keeps
 * in a bit set over the sorted positions. One lookup of the nearest kept span decides each entry,
 * which avoids comparing all pairs. Later queries are binary searches over the sorted entries or
 * the refused list. The table holds pointers and reads disk and start from the live items, so they
 * must outlive it, and moving an item calls for a new Build.
 */
#include "zip/ZipOverlap.h"

#include "zip/ZipItem.h"

#include <algorithm>
#include <bit>
#include <functional>

namespace {

// The end is exclusive: offset 100 with 50 packed bytes ends at 100 + 30 + 50 = 180, and another
// entry may start at 180.
uint64_t SpanEndOf(const TAbZipItem& item) {
    return uint64_t{item.LocalHeaderOffset()} + kLocalHeaderSize + item.GetPackedSize();
}

// Entries sort by disk, then start, then address, so that each has one place.
bool SortsBefore(const TAbZipItem* a, uint16_t disk, uint64_t start, const TAbZipItem* b) {
    if (a->StartDisk() != disk) return a->StartDisk() < disk;
    if (a->LocalHeaderOffset() != start) return a->LocalHeaderOffset() < start;
    // std::less orders unrelated pointers consistently, which a plain < does not promise.
    return std::less<const TAbZipItem*>()(a, b);
}

} // namespace

TAbZipOverlapTable::TKeptSet::TKeptSet(size_t count)
    : bits_((count + 63) / 64), words_((bits_.size() + 63) / 64) {}

// Both levels are set together, as Before trusts the upper one. Position 4230 sets bit 6 of
// bits_[66] and bit 2 of words_[1].
void TAbZipOverlapTable::TKeptSet::Insert(size_t position) {
    bits_[position / 64] |= uint64_t{1} << (position % 64);
    words_[position / 4096] |= uint64_t{1} << (position / 64 % 64);
}

size_t TAbZipOverlapTable::TKeptSet::Before(size_t limit) const {
    auto highestBelow = [](uint64_t word, size_t count) {
        // Keeps the low count bits; zero is handled apart because a shift by 64 is undefined.
        return count == 0 ? uint64_t{0} : word & (~uint64_t{0} >> (64 - count));
    };
    size_t word = limit / 64;
    // A limit equal to the number of entries can lie one word past the end.
    if (word < bits_.size()) {
        if (uint64_t below = highestBelow(bits_[word], limit % 64))
            return word * 64 + 63 - std::countl_zero(below);
    }
    // The nearest earlier word that holds a kept position.
    for (size_t next = word; next > 0;) {
        // Here next is the number of words still to search. With only 4230 kept and limit 9000,
        // next is 140: group 2 has nothing in its low 12 bits, next becomes 128, and group 1
        // yields word 66, hence 4230.
        const size_t group = (next - 1) / 64;
        if (uint64_t candidates = highestBelow(words_[group], (next - 1) % 64 + 1)) {
            size_t found = group * 64 + 63 - std::countl_zero(candidates);
            return found * 64 + 63 - std::countl_zero(bits_[found]);
        }
        next = group * 64;
    }
    return limit;
}

size_t TAbZipOverlapTable::LowerBound(uint16_t disk, uint64_t start,
                                      const TAbZipItem* item) const {
    auto at = std::partition_point(entries_.begin(), entries_.end(), [&](const TEntry& e) {
        return SortsBefore(e.item, disk, start, item);
    });
    return static_cast<size_t>(at - entries_.begin());
}

const TAbZipOverlapTable::TEntry* TAbZipOverlapTable::Find(const TAbZipItem* item) const {
    size_t at = LowerBound(item->StartDisk(), item->LocalHeaderOffset(), item);
    // The search may land on a neighbour, so the pointer itself must match.
    return at < entries_.size() && entries_[at].item == item ? &entries_[at] : nullptr;
}

bool TAbZipOverlapTable::Describes(const TAbZipItem* item, size_t catalogueSize) const {
    const TEntry* found = Find(item);
    // The size shows added or removed entries, the stored end a changed packed size.
    return entries_.size() == catalogueSize && found && found->end == SpanEndOf(*item);
}

std::string TAbZipOverlapTable::OverlappedEntryOf(const TAbZipItem* item) const {
    auto found = std::lower_bound(refused_.begin(), refused_.end(), item,
                                  [](const auto& r, const TAbZipItem* i) {
                                      return std::less<const TAbZipItem*>()(r.first, i);
                                  });
    return found != refused_.end() && found->first == item ? found->second->StoredName()
                                                           : std::string();
}

void TAbZipOverlapTable::Build(size_t count,
                               const std::function<const TAbZipItem*(size_t)>& itemAt) {
    entries_.clear();
    refused_.clear();
    entries_.reserve(count);
    for (size_t i = 0; i < count; ++i) entries_.push_back({itemAt(i), SpanEndOf(*itemAt(i))});
    std::sort(entries_.begin(), entries_.end(), [](const TEntry& a, const TEntry& b) {
        return SortsBefore(a.item, b.item->StartDisk(), b.item->LocalHeaderOffset(), b.item);
    });
    // Kept spans never overlap one another, so the only candidate for an overlap is the
    // kept span that starts last before the new one ends.
    TKeptSet kept(entries_.size());
    for (size_t i = 0; i < count; ++i) {
        const TAbZipItem* item = itemAt(i);
        // Refused for its Zip64 block, whose escapes give it no real span.
        if (item->Zip64Fault() != 0) continue;
        const uint16_t disk = item->StartDisk();
        const uint64_t start = item->LocalHeaderOffset();
        const uint64_t end = SpanEndOf(*item);
        // With a null item, which sorts first on common platforms, entries starting exactly at end
        // fall outside the limit, so touching spans do not count as overlapping.
        size_t limit = LowerBound(disk, end, nullptr);
        size_t candidate = kept.Before(limit);
        // The candidate may belong to an earlier disk. With 100 to 180 kept, a span starting at
        // 150 is refused because 180 > 150, while one starting at 180 is kept.
        if (candidate != limit && entries_[candidate].item->StartDisk() == disk &&
            entries_[candidate].end > start) {
            refused_.emplace_back(item, entries_[candidate].item);
            continue;
        }
        // Refused entries never get here, so they cannot cause later ones to be refused.
        kept.Insert(LowerBound(disk, start, item));
    }
    // OverlappedEntryOf searches by address and depends on this order.
    std::sort(refused_.begin(), refused_.end(), [](const auto& a, const auto& b) {
        return std::less<const TAbZipItem*>()(a.first, b.first);
    });
}
