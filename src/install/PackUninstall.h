// Undoing one pack's install (the rule is in PackRecord.h).
#pragma once

#include "install/PackStore.h"

#include <string>
#include <vector>

struct TUninstallOutcome {
    std::vector<std::string> removed;  // files the pack wrote over nothing
    std::vector<std::string> restored; // files whose replaced content is back
    std::vector<std::string> kept;     // files changed since the install, left as they are
    std::vector<std::string> handedOn; // files a later pack wrote: left to it
};

// Undoes record's install and removes its record and the backups nothing needs anymore.
TUninstallOutcome UninstallPack(TPackStore& store, const TPackRecord& record);
