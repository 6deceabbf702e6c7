// The start-up lookup of the game's Data folder in a Wine prefix's registry, reported as
// the installer's log says it ("Skarnveil key found in registry", "Ready for
// installation"). The window shows the folder in its path field; the command line
// installs into it.
#pragma once

#include "install/InstallObserver.h"

#include <string>

namespace LookupTexts {
inline const char* const kKeyFound = "Skarnveil key found in registry";
inline const char* const kReady = "Ready for installation";
inline const char* const kKeyNotFound = "Skarnveil key not found in registry";
} // namespace LookupTexts

// The Data folder the prefix's registry names, ending in "/", after its log lines; empty
// when the game's key or value is missing. The gauge is reset on every way out; a value
// whose drive cannot be mapped raises EPathError.
std::string LookUpGameDataFolder(const std::string& winePrefix, TInstallObserver& observer);
