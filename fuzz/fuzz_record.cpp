// Reads a pack record and a journal from any bytes: no input may crash, hang or read out
// of bounds, and whatever a record names must pass the store's checks (a path in data/ or
// worlds/ without "..", hashes of 64 hex digits), so that nothing read can reach outside
// the game. What reads back whole also writes back to the same record.
#include "install/PackRecord.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

void Check(bool holds) {
    if (!holds) std::abort();
}

bool Named(const std::string& hash) {
    return hash.empty() || IsSha256(hash);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const TPackRecord record = ParseRecord(text);
    for (const auto& file : record.files) {
        Check(IsRecordPath(file.path));
        Check(Named(file.written) && Named(file.replaced));
    }
    if (!record.Damaged() && record.version == kRecordVersion) {
        const TPackRecord again = ParseRecord(FormatRecord(record));
        Check(!again.Damaged());
        Check(again.pack == record.pack && again.files.size() == record.files.size() &&
              again.folders == record.folders);
    }
    const TJournal journal = ParseJournal(text);
    for (const auto& step : journal.steps) {
        if (step.kind == TJournalStep::Map || step.kind == TJournalStep::Write ||
            step.kind == TJournalStep::Replace)
            Check(IsRecordPath(step.path));
        if (step.kind == TJournalStep::Write || step.kind == TJournalStep::Replace)
            Check(IsSha256(step.sha256));
    }
    (void)StoreNameOf(record.pack);
    return 0;
}
