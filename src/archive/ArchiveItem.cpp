#include "archive/ArchiveItem.h"

#include "base/Utilities.h"
#include "platform/Exceptions.h"

#include <algorithm>

namespace {

bool SameNameIgnoringAsciiCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && UpperCaseAscii(a) == UpperCaseAscii(b);
}

} // namespace

bool TAbArchiveItem::NameMatches(const std::string& mask) const {
    std::string drive, directory, name;
    SplitFileSpec(mask, drive, directory, name);
    std::string stored = StoredName();
    SlashesToBackslashes(stored);
    return NameFitsMask(stored, directory + name);
}

// PJW (ELF) hash of the upper-cased name. Upper-casing folds ASCII letters only: names are
// UTF-8 on this host.
int32_t TAbArchiveList::HashOf(const std::string& name) {
    uint32_t h = 0;
    for (unsigned char c : UpperCaseAscii(name)) {
        h = (h << 4) + c;
        uint32_t g = h & 0xF0000000u;
        if (g != 0) h ^= g >> 24;
        h &= ~g;
    }
    return static_cast<int32_t>(h % kBucketCount);
}

int32_t TAbArchiveList::Add(TAbArchiveItem* item) {
    int32_t b = HashOf(item->StoredName());
    item->HashNext = Buckets[b];
    Buckets[b] = item;
    Entries.push_back(item);
    return Count() - 1;
}

TAbArchiveItem* TAbArchiveList::ItemAt(int32_t index) const {
    if (index < 0 || index >= Count())
        throw EListError("List index out of bounds (" + std::to_string(index) + ")");
    return Entries[static_cast<size_t>(index)];
}

int32_t TAbArchiveList::IndexOfName(const std::string& name) const {
    for (TAbArchiveItem* item = Buckets[HashOf(name)]; item; item = item->HashNext)
        if (SameNameIgnoringAsciiCase(item->StoredName(), name)) {
            auto it = std::find(Entries.begin(), Entries.end(), item);
            return static_cast<int32_t>(it - Entries.begin());
        }
    return -1;
}

void TAbArchiveList::Delete(int32_t index) {
    TAbArchiveItem* item = ItemAt(index);
    TAbArchiveItem** link = &Buckets[HashOf(item->StoredName())];
    while (*link && *link != item) link = &(*link)->HashNext;
    if (*link) *link = item->HashNext;
    Entries.erase(Entries.begin() + index);
    item->Dispose();
}

void TAbArchiveList::Clear() {
    Entries.clear();
    Buckets.fill(nullptr);
}
