/*
 * Matches item names against masks and keeps the list's name table: a chain of positions per hash
 * bucket, made at the first look-up, extended by Add and dropped by Delete and Clear.
 */
#include "archive/ArchiveItem.h"

#include "base/Utilities.h"
#include "platform/Exceptions.h"

namespace {

bool SameNameIgnoringAsciiCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && UpperCaseAscii(a) == UpperCaseAscii(b);
}

} // namespace

bool TAbArchiveItem::NameMatches(const std::string& mask) const {
    std::string drive, directory, name;
    SplitFileSpec(mask, drive, directory, name);
    std::string stored = StoredName();
    // Masks use backslashes, so a stored "maps/a.dat" can fit "maps\*.dat"; the mask's drive is
    // ignored.
    SlashesToBackslashes(stored);
    return NameFitsMask(stored, directory + name);
}

// PJW (ELF) hash of the upper-cased name. Upper-casing folds ASCII letters only: names are
// UTF-8 on this host.
int32_t TAbArchiveList::HashOf(const std::string& name) {
    uint32_t h = 0;
    for (unsigned char c : UpperCaseAscii(name)) {
        h = (h << 4) + c;
        // Folds the top four bits back in and clears them, so the next shift loses nothing. "ab"
        // and "AB" both give 65 * 16 + 66 = 1106, bucket 85.
        uint32_t g = h & 0xF0000000u;
        if (g != 0) h ^= g >> 24;
        h &= ~g;
    }
    return static_cast<int32_t>(h % kBucketCount);
}

int32_t TAbArchiveList::Add(TAbArchiveItem* item) {
    Entries.push_back(item);
    // Without a table there is nothing to extend; MakeNameTable will link every entry.
    if (!bucketHeads_.empty()) LinkName(Count() - 1);
    return Count() - 1;
}

TAbArchiveItem* TAbArchiveList::ItemAt(int32_t index) const {
    if (index < 0 || index >= Count())
        throw EListError("List index out of bounds (" + std::to_string(index) + ")");
    return Entries[static_cast<size_t>(index)];
}

void TAbArchiveList::LinkName(int32_t index) const {
    int32_t& head = bucketHeads_[static_cast<size_t>(
        HashOf(Entries[static_cast<size_t>(index)]->StoredName()))];
    // Lands at position index only if entries are linked in list order without gaps. For one name
    // at 3 and 7, the head is 7, then 3, then -1.
    nextInBucket_.push_back(head);
    head = index;
}

void TAbArchiveList::MakeNameTable() const {
    if (!bucketHeads_.empty()) return;
    bucketHeads_.assign(kBucketCount, -1);
    nextInBucket_.clear();
    nextInBucket_.reserve(Entries.size());
    for (int32_t i = 0; i < Count(); ++i) LinkName(i);
}

int32_t TAbArchiveList::IndexOfName(const std::string& name) const {
    std::lock_guard<std::mutex> lock(nameTableLock_);
    MakeNameTable();
    for (int32_t i = bucketHeads_[static_cast<size_t>(HashOf(name))]; i >= 0;
         i = nextInBucket_[static_cast<size_t>(i)])
        if (SameNameIgnoringAsciiCase(Entries[static_cast<size_t>(i)]->StoredName(), name))
            return i;
    return -1;
}

void TAbArchiveList::Delete(int32_t index) {
    // Checks the range before anything is erased.
    TAbArchiveItem* item = ItemAt(index);
    Entries.erase(Entries.begin() + index);
    // Later positions move down: the table is made again when next needed.
    bucketHeads_.clear();
    nextInBucket_.clear();
    item->Dispose();
}

void TAbArchiveList::Clear() {
    Entries.clear();
    bucketHeads_.clear();
    nextInBucket_.clear();
}
