// Undoing one pack's install (the rule is in PackRecord.h), journaled: an uninstall cut
// short is finished by the next command.
#pragma once

#include "install/PackStore.h"

#include <string>
#include <vector>

struct TUninstallOutcome {
    std::vector<std::string> removed;     // files the pack wrote over nothing
    std::vector<std::string> restored;    // files whose replaced content is back
    std::vector<std::string> kept;        // files changed since the install, left as they are
    std::vector<std::string> handedOn;    // files a later pack wrote: left to it
    std::vector<std::string> handedTo;    // that pack, one per handedOn
    std::vector<std::string> gone;        // files the pack wrote that were deleted since
    std::vector<std::string> notRestored; // replaced files whose backup is gone (the pack's removed)
    std::vector<std::string> unknown;     // listed without a digest (an earlier version's install cut short)
    std::vector<std::string> unread;      // what a damaged record could not tell

    // Something was left that the player should know of.
    bool Partial() const {
        return !kept.empty() || !notRestored.empty() || !unknown.empty() || !unread.empty();
    }
};

// Undoes record's install and removes its record and the backups nothing needs anymore.
TUninstallOutcome UninstallPack(TPackStore& store, const TPackRecord& record);

// An update is recorded under this name beside the old version's record until that one
// is undone.
std::string UpdateRecordNameOf(const std::string& pack);
bool IsUpdateRecordName(const std::string& fileName);
// Ends an update whose new record (update, named UpdateRecordNameOf) is whole: the old
// version's record, when still there, is undone (its maps the new version wrote over are
// handed on to it), and the new record takes the pack's own name.
TUninstallOutcome FinishUpdate(TPackStore& store, const TPackRecord& update);
