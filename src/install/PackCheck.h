// How an installed pack's maps are now: looked at (each map's presence, size and time,
// as recorded when written; nothing read) or verified (each map against its SHA-256).
// A map a later pack wrote over is that pack's to answer for, and is passed over here.
#pragma once

#include "install/PackStore.h"

#include <string>
#include <vector>

enum class TPackState { Complete, Changed, Missing, Damaged, Interrupted };

// "complete", "changed", "missing", "damaged", "interrupted".
const char* PackStateName(TPackState state);

struct TPackCheck {
    TPackState state = TPackState::Complete;
    int maps = 0;                      // the maps checked
    std::vector<std::string> changed;  // record paths
    std::vector<std::string> missing;
    std::vector<std::string> overwritten; // written over by a later pack
    std::vector<std::string> overwrittenBy; // that pack, one per overwritten
};

// records: every record of the store (to find the packs installed after record).
TPackCheck LookAtPack(const TPackStore& store, const TPackRecord& record,
                      const std::vector<TPackRecord>& records);
TPackCheck VerifyPack(const TPackStore& store, const TPackRecord& record,
                      const std::vector<TPackRecord>& records);

// What record's maps replaced: per map, the pack that wrote it before (its name), or
// empty for the game's own file. Maps that replaced nothing are not listed.
struct TReplacedFile {
    std::string path;
    std::string owner;
};
std::vector<TReplacedFile> ReplacedBy(const TPackRecord& record,
                                      const std::vector<TPackRecord>& records);
