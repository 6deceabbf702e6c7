/*
 * Judges an installed pack by comparing its record with the files now on disk, and finds whose
 * content its maps replaced. Looking and verifying share one walk over the record, Check, and
 * differ only in the test they hand it for a changed file. Sequence numbers give the order of
 * installs: LaterWriter searches above the record's own number, ReplacedBy below it. Results hold
 * copies of paths and pack names, so they don't depend on the records passed in.
 */
#include "install/PackCheck.h"

#include "platform/CaseInsensitivePath.h"

#include <algorithm>

namespace {

// The result points into records, so it is good only while that vector is unchanged; null means no
// later pack wrote the path. With record at sequence 2 and writers at 5 and 3, the one at 5 is
// returned, whatever their order in the vector.
const TPackRecord* LaterWriter(const TPackRecord& record, const std::vector<TPackRecord>& records,
                               const std::string& path) {
    const TPackRecord* later = nullptr;
    for (const auto& other : records) {
        if (other.sequence <= record.sequence || other.fileName == record.fileName ||
            other.Damaged())
            continue;
        for (const auto& file : other.files)
            if (!file.written.empty() && SameNameIgnoringCase(file.path, path) &&
                (!later || other.sequence > later->sequence))
                later = &other;
    }
    return later;
}

bool IsMap(const TRecordedFile& file) {
    return !file.written.empty();
}

// changed is called only once the path is known to hold a plain file, so it may read that file.
template <typename TChanged>
TPackCheck Check(const TPackStore& store, const TPackRecord& record,
                 const std::vector<TPackRecord>& records, TChanged changed) {
    TPackCheck check;
    if (record.Damaged()) {
        check.state = TPackState::Damaged;
        return check;
    }
    // The complete flag counts only in version 1 records; for other versions it is ignored and the
    // maps are checked.
    if (record.version == 1 && !record.complete) {
        check.state = TPackState::Interrupted;
        return check;
    }
    for (const auto& file : record.files) {
        if (!IsMap(file)) continue;
        if (const TPackRecord* later = LaterWriter(record, records, file.path)) {
            check.overwritten.push_back(file.path);
            check.overwrittenBy.push_back(later->pack);
            continue;
        }
        // Counted after the overwritten maps are passed over, but before the file is looked at, so
        // missing maps are included.
        ++check.maps;
        const TFileFacts facts = store.FactsAt(file.path);
        if (facts.kind == TNameKind::Missing) check.missing.push_back(file.path);
        else if (facts.kind != TNameKind::File || changed(file, facts)) check.changed.push_back(file.path);
    }
    // One missing map outranks any number of changed ones; both lists stay filled, and a repair
    // reads both.
    if (!check.missing.empty()) check.state = TPackState::Missing;
    else if (!check.changed.empty()) check.state = TPackState::Changed;
    return check;
}

} // namespace

const char* PackStateName(TPackState state) {
    switch (state) {
    case TPackState::Complete: return "complete";
    case TPackState::Changed: return "changed";
    case TPackState::Missing: return "missing";
    case TPackState::Damaged: return "damaged";
    case TPackState::Interrupted: return "interrupted";
    }
    return "damaged";
}

TPackCheck LookAtPack(const TPackStore& store, const TPackRecord& record,
                      const std::vector<TPackRecord>& records) {
    // Records of earlier versions kept no size or time: their maps count as they are.
    return Check(store, record, records, [](const TRecordedFile& file, const TFileFacts& facts) {
        return file.writtenSize >= 0 &&
               (facts.size != file.writtenSize || facts.seconds != file.writtenSeconds ||
                facts.nanoseconds != file.writtenNanoseconds);
    });
}

TPackCheck VerifyPack(const TPackStore& store, const TPackRecord& record,
                      const std::vector<TPackRecord>& records) {
    // The digest in written also marks the entry as a map, so it is never empty here.
    return Check(store, record, records, [&](const TRecordedFile& file, const TFileFacts&) {
        return store.ShaAt(file.path) != file.written;
    });
}

std::vector<TReplacedFile> ReplacedBy(const TPackRecord& record,
                                      const std::vector<TPackRecord>& records) {
    std::vector<TReplacedFile> replaced;
    for (const auto& file : record.files) {
        if (file.replaced.empty()) continue;
        // The newest pack before this one that wrote the path; else the file was the game's.
        const TPackRecord* before = nullptr;
        for (const auto& other : records) {
            if (other.sequence >= record.sequence || other.fileName == record.fileName) continue;
            const bool wrote = std::any_of(other.files.begin(), other.files.end(), [&](const TRecordedFile& f) {
                return !f.written.empty() && SameNameIgnoringCase(f.path, file.path);
            });
            // For a record at sequence 7 with writers at 3 and 5, the one at 5 is kept.
            if (wrote && (!before || other.sequence > before->sequence)) before = &other;
        }
        replaced.push_back({file.path, before ? before->pack : ""});
    }
    return replaced;
}
