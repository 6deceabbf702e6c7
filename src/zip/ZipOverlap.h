// Entries whose data overlaps: a hostile catalogue can point many entries at one stream
// and multiply its output. Entries are taken in catalogue order; an entry keeps its span
// unless it overlaps the span of an entry kept before it, in which case it is refused.
// Kept spans never overlap, so the output stays bounded by the archive's own bytes.
//
// A span runs from the local header to the end of the data, taken as at least the fixed
// header (30 bytes) plus the packed size: a lower bound, so that valid archives never
// trip it. Only entries on the same disk of a spanned set are compared.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

class TAbZipItem;

class TAbZipOverlapTable {
  public:
    // Whether the table was built from a catalogue of this size holding item as it is now.
    bool Describes(const TAbZipItem* item, size_t catalogueSize) const;
    // The catalogue is count items, itemAt(0) to itemAt(count - 1), in catalogue order.
    void Build(size_t count, const std::function<const TAbZipItem*(size_t)>& itemAt);
    // The stored name of the kept entry whose span item overlaps; empty when item is kept.
    std::string OverlappedEntryOf(const TAbZipItem* item) const;

  private:
    // An entry with the end of its span as it was when the table was built; the start
    // and disk are read from the item, which fixes the entry's place in the order.
    struct TEntry {
        const TAbZipItem* item;
        uint64_t end;
    };
    // Positions in entries_ of the kept spans: a bit per entry, and a bit per word of
    // those bits, so the kept span just before a place is found in a few word scans.
    class TKeptSet {
      public:
        explicit TKeptSet(size_t count);
        void Insert(size_t position);
        // The largest kept position below limit; limit itself when there is none.
        size_t Before(size_t limit) const;

      private:
        std::vector<uint64_t> bits_;
        std::vector<uint64_t> words_;
    };

    // Index in entries_ of the first entry that sorts at or after (disk, start, item).
    size_t LowerBound(uint16_t disk, uint64_t start, const TAbZipItem* item) const;
    const TEntry* Find(const TAbZipItem* item) const;

    // Sorted by disk, start and item: a pointer and an end per entry.
    std::vector<TEntry> entries_;
    // Refused entries with the kept entry each overlaps, sorted by the refused one:
    // empty for any archive a common tool wrote.
    std::vector<std::pair<const TAbZipItem*, const TAbZipItem*>> refused_;
};
