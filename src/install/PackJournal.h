// The journal of an install or an uninstall under way (PackRecord.h), and what the next
// command does with one left behind by a kill or a power cut: an install is undone, an
// uninstall finished. A file whose digest the journal does not hold is never removed.
#pragma once

#include "install/PackStore.h"

#include <memory>
#include <string>
#include <vector>

class TJournalWriter {
  public:
    // Starts the journal: its head and first steps reach the disk before anything else.
    TJournalWriter(TPackStore& store, TJournal journal, const std::vector<TJournalStep>& first);
    // Appends the step before it is done (not synced: the host keeps it across a kill).
    void Add(const TJournalStep& step);
    // Appends the commit step and syncs.
    void Commit();
    // Removes the journal file.
    void Remove();

    const TJournal& Journal() const { return journal_; }
    const std::string& Name() const { return name_; }

  private:
    TPackStore& store_;
    TJournal journal_;
    std::string name_;
    std::unique_ptr<TAppendFile> file_;
};

// The journal's file name for a pack.
std::string JournalNameOf(const std::string& pack);

// What undoing an install did: files kept because they are not known to be the pack's.
struct TUndone {
    std::vector<std::string> kept;
    std::vector<std::string> notRestored; // replaced files whose backup is gone
};

// Undoes what the journal of an install says was done, then removes the journal, the
// backups only it named and the store's folders when this install made them.
TUndone UndoJournal(TPackStore& store, const TJournal& journal, const std::string& journalName);

// Finishes or undoes every journal left in the store, and the version-1 records of
// installs cut short; returns the lines to say (each names the pack and "interrupted").
std::vector<std::string> RecoverInterrupted(TPackStore& store);
// Whether RecoverInterrupted has anything to do.
bool NeedsRecovery(const TPackStore& store);
