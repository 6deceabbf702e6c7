/*
 * Writes the log of an install step by step and later turns such a log back into actions on the
 * game folder. TJournalWriter puts each step on file while an operation runs. UndoJournal replays
 * the steps of an install against what is on disk now, comparing digests to tell the pack's files
 * from others. RecoverInterrupted sorts out what a stopped run left: journals first, then update
 * records, then incomplete version-1 records. The store is shared by all of them, and a journal
 * goes away after the file work it describes.
 */
#include "install/PackJournal.h"

#include "install/PackUninstall.h"
#include "platform/CaseInsensitivePath.h"

#include <algorithm>
#include <map>
#include <set>

namespace {

constexpr const char* kJournalSuffix = ".journal";

std::string KeptLine(const std::string& path) {
    return "kept " + path + ": not known to be the pack's";
}

} // namespace

std::string JournalNameOf(const std::string& pack) {
    return StoreNameOf(pack) + kJournalSuffix;
}

// The name is built from journal_, not from the parameter, which has been moved from by then. This
// relies on journal_ being declared before name_ in the class.
TJournalWriter::TJournalWriter(TPackStore& store, TJournal journal,
                               const std::vector<TJournalStep>& first)
    : store_(store), journal_(std::move(journal)), name_(JournalNameOf(journal_.pack)) {
    std::optional<TFolderHandle> packs = store_.StoreFolder("packs", true);
    // A leftover journal of the same pack goes first, since the new file is opened for appending
    // and old steps would otherwise run into the new head.
    RemoveFileIn(*packs, name_);
    file_ = std::make_unique<TAppendFile>(*packs, name_);
    std::string text = FormatJournalHead(journal_);
    for (const auto& step : first) {
        text += FormatJournalStep(step);
        journal_.steps.push_back(step);
    }
    // Head and first steps go out in one append and are synced. The folder is synced after them,
    // because a new file's name can be lost in a power cut even when its contents were flushed.
    file_->Append(text);
    file_->Sync();
    SyncFolder(*packs);
}

void TJournalWriter::Add(const TJournalStep& step) {
    // File first, memory second: if the append throws, Journal() does not list a step that the
    // file lacks.
    file_->Append(FormatJournalStep(step));
    journal_.steps.push_back(step);
}

void TJournalWriter::Commit() {
    Add({TJournalStep::Commit, "", "", {}});
    file_->Sync();
}

void TJournalWriter::Remove() {
    // Closes the file before it is removed by name. Add and Commit must not be called after this,
    // as file_ is null.
    file_.reset();
    store_.RemoveJournal(name_);
}

TUndone UndoJournal(TPackStore& store, const TJournal& journal, const std::string& journalName) {
    TUndone undone;
    // Paths in the order the install met them; per path what it wrote and replaced.
    std::vector<std::string> paths;
    // A set, because one path can be written more than once in an install; a file matching any of
    // these digests counts as the pack's.
    std::map<std::string, std::set<std::string>> written;
    std::map<std::string, const TJournalStep*> replaced;
    std::vector<std::string> folders;
    bool storeMade = false;
    for (const auto& step : journal.steps) {
        switch (step.kind) {
        case TJournalStep::Map:
        case TJournalStep::Write:
        case TJournalStep::Replace:
            if (std::find(paths.begin(), paths.end(), step.path) == paths.end())
                paths.push_back(step.path);
            if (step.kind == TJournalStep::Write) written[step.path].insert(step.sha256);
            // The first replacement of a path holds the game's own file; later ones replace what
            // this install wrote. With replace A, write B, replace B, write C, the digests written
            // are {B, C} and the one to put back is A.
            if (step.kind == TJournalStep::Replace && !replaced.count(step.path))
                replaced[step.path] = &step;
            break;
        case TJournalStep::Folder: folders.push_back(step.path); break;
        case TJournalStep::StoreMade: storeMade = true; break;
        case TJournalStep::Commit: break;
        }
    }
    store.RemovePartialsOf(paths);
    // Backwards through the paths, so the last one the install met is undone first.
    for (auto path = paths.rbegin(); path != paths.rend(); ++path) {
        auto writes = written.find(*path);
        if (writes == written.end()) continue; // never replaced: what was there still is
        const std::string current = store.ShaAt(*path);
        const TFileFacts facts = store.FactsAt(*path);
        const TJournalStep* before = replaced.count(*path) ? replaced[*path] : nullptr;
        if (facts.kind == TNameKind::Missing) continue;
        // The file still holds what the install wrote: a new file is removed, a replaced one is
        // put back from its backup. A failed put-back is noted and the loop goes on with the other
        // paths.
        if (writes->second.count(current)) {
            if (!before) {
                store.RemoveAt(*path);
                continue;
            }
            try {
                store.PutBack(before->sha256, *path, before->look);
            } catch (const std::exception&) {
                undone.notRestored.push_back(*path);
            }
        } else if (!before || current != before->sha256) {
            // Reached when the contents are neither the pack's nor the original's. If they equal
            // the original, the write had not landed or an earlier undo restored it, and there is
            // nothing to do or report.
            undone.kept.push_back(*path);
        }
    }
    for (auto folder = folders.rbegin(); folder != folders.rend(); ++folder)
        RemoveEmptyFolderIn(store.DataHandle(), *folder);
    // The journal outlives the file work, so an undo that is itself cut short can run again. It
    // must go before the backups are dropped, since it still names them, and the store's folders
    // can be empty only after both.
    store.RemoveJournal(journalName);
    store.DropUnusedBackups();
    if (storeMade) store.RemoveIfEmpty();
    return undone;
}

// Tests the same three cases RecoverInterrupted handles, without reading a journal's contents.
// Damaged records are passed over in both, so they do not ask for a recovery that would skip them.
bool NeedsRecovery(const TPackStore& store) {
    if (!store.JournalNames().empty()) return true;
    for (const auto& record : store.Records()) {
        if (record.version == 1 && !record.complete && !record.Damaged()) return true;
        if (IsUpdateRecordName(record.fileName) && !record.Damaged()) return true;
    }
    return false;
}

std::vector<std::string> RecoverInterrupted(TPackStore& store) {
    std::vector<std::string> lines;
    for (const std::string& name : store.JournalNames()) {
        const TJournal journal = ParseJournal(store.ReadJournal(name));
        const std::string pack = journal.pack.empty() ? name : journal.pack;
        if (journal.operation == TJournal::Uninstall) {
            std::optional<TPackRecord> record;
            for (auto& candidate : store.Records())
                if (candidate.fileName == journal.recordName) record = candidate;
            // With the record still there the uninstall runs again from it; with no match, the
            // journal is all that is left to remove.
            if (record) UninstallPack(store, *record);
            else store.RemoveJournal(name);
            lines.push_back("The uninstall of " + pack + " was interrupted: finished now");
            continue;
        }
        // Committed and recorded: only the journal's removal was cut short.
        bool committed = false;
        for (const auto& step : journal.steps) committed = committed || step.kind == TJournalStep::Commit;
        // The commit step alone is not enough: an intact record with the same pack and sequence
        // must exist too. A journal with sequence 7 beside a record with sequence 6 means the new
        // record is missing, so the install is undone.
        if (committed) {
            for (const auto& record : store.Records())
                if (record.pack == journal.pack && record.sequence == journal.sequence &&
                    !record.Damaged()) {
                    store.RemoveJournal(name);
                    store.DropUnusedBackups();
                    // Cleared to mark the journal as settled, which makes the test after the loop
                    // skip the undo. If no record matched, it stays true and control falls through
                    // to UndoJournal.
                    committed = false;
                    lines.push_back("The install of " + pack +
                                    " was interrupted as it ended: it is complete");
                    break;
                }
            if (!committed) continue;
        }
        const TUndone undone = UndoJournal(store, journal, name);
        lines.push_back("The install of " + pack +
                        " was interrupted: undone, the game is as it was before it");
        for (const auto& path : undone.kept) lines.push_back(KeptLine(path));
        for (const auto& path : undone.notRestored)
            lines.push_back("cannot put back " + path + ": its backup is gone");
    }
    // An update cut short once its new version was whole: the old one is undone now.
    for (const auto& record : store.Records()) {
        if (!IsUpdateRecordName(record.fileName) || record.Damaged()) continue;
        const TUninstallOutcome outcome = FinishUpdate(store, record);
        lines.push_back("The update of " + record.pack + " was interrupted: finished now");
        for (const auto& path : outcome.kept) lines.push_back(KeptLine(path));
    }
    // Version-1 installs cut short: what they replaced is put back from the backups.
    for (const auto& record : store.Records()) {
        if (record.version != 1 || record.complete || record.Damaged()) continue;
        const TUninstallOutcome outcome = UninstallPack(store, record);
        lines.push_back("The install of " + record.pack +
                        " was interrupted (an earlier version's record): undone");
        for (const auto& path : outcome.unknown) lines.push_back(KeptLine(path));
        for (const auto& path : outcome.notRestored)
            lines.push_back("cannot put back " + path + ": its backup is gone");
    }
    return lines;
}
