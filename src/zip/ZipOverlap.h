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
#include <string>
#include <vector>

class TAbZipItem;

class TAbZipOverlapTable {
  public:
    // Whether the table was built from a catalogue of this size holding item as it is now.
    bool Describes(const TAbZipItem* item, size_t catalogueSize) const;
    void Build(const std::vector<const TAbZipItem*>& catalogue);
    // The stored name of the kept entry whose span item overlaps; empty when item is kept.
    std::string OverlappedEntryOf(const TAbZipItem* item) const;

  private:
    struct TSpan {
        uint16_t disk = 0;
        uint64_t start = 0;
        uint64_t end = 0;
        bool operator==(const TSpan&) const = default;
    };
    struct TVerdict {
        const TAbZipItem* item;
        TSpan span;
        const TAbZipItem* overlapped; // null when kept
    };
    static TSpan SpanOf(const TAbZipItem& item);
    const TVerdict* Find(const TAbZipItem* item) const;

    // One per entry, sorted by item: a few words each, whatever the catalogue's size.
    std::vector<TVerdict> verdicts_;
};
