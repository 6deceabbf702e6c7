// Installing a map pack into the game's Data folder, without a toolkit: every "*.txt"
// entry into data, every "*.dat" entry into worlds. Names are matched as the game sees
// them under Wine (any case), every replaced file is backed up and each install is
// recorded so that it can be undone (PackRecord.h). The window and the command line both
// install through InstallPack, each with its own observer.
//
// An install is one transaction: journaled step by step, it either installs every map of
// the pack or, on a failure or a cancel, undoes itself and leaves the game as it was.
#pragma once

#include "install/InstallObserver.h"
#include "install/PackUninstall.h"

#include <cstdint>
#include <string>

enum TInstallResult {
    irInstalled,             // every matching entry extracted
    irInstalledWithFailures, // finished, but some entries were skipped (not maps to install)
    irNotInstalled,          // the player chose no pack (the window's file chooser)
    irNoMaps,                // the pack holds no map file: nothing was done
    irFailed,                // failed or cancelled: nothing installed
    irUpToDate,              // the same pack is installed, every map intact: nothing done
};

struct TInstallOptions {
    // How often the password is tried, as the engine counts them (its default).
    uint8_t passwordRetries = 3;
};

struct TInstallOutcome {
    TInstallResult result = irFailed;
    int mapsInstalled = 0;
    int failedEntries = 0; // entries skipped
    // Stopped by the player (or a signal); rolled back like a failure.
    bool cancelled = false;
    // The rollback undid writes (new files removed, replaced ones put back).
    bool undidWrites = false;
    // Why the installation failed or installed nothing, naming the pack; empty when it did.
    std::string failureReason;
    // The pack's file name.
    std::string pack;
    // The Data folder the pack was recorded in; empty when it got no record.
    std::string recordedIn;
};

// Installs pack (a host path) into the Data folder that dataFolder means (a host path,
// see DataFolder.h; its case resolved as Wine does). The pack is read before anything is made: a pack
// that is no zip or holds no map leaves the game folder as it was.
TInstallOutcome InstallPack(const std::string& pack, const std::string& dataFolder,
                            const TInstallOptions& options, TInstallObserver& observer);

