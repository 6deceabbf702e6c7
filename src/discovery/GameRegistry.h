// The game's folder as the registry of a Wine prefix holds it: HKEY_LOCAL_MACHINE's
// "Software\Quillmere\Skarnveil\1.0", value "AppPath", a Windows path whose drive is
// mapped through the prefix's dosdevices.
#pragma once

#include <string>

enum class TGameKeyState { Absent, NoValue, Found };

// Whether the prefix's registry has the game's key and its AppPath value (into appPath).
TGameKeyState ReadGameAppPath(const std::string& prefix, std::string& appPath);

// appPath on the host through the prefix's drives, ending in "/". Only an absolute drive
// path ("C:\...") whose folder exists is taken: anything else (a relative value, a UNC
// path, a number, a drive the prefix does not map or whose link dangles, a missing
// folder) raises EPathError, "Skarnveil is registered in PREFIX but its folder DIR does
// not exist", so that no write ever lands where the registry alone decided.
std::string HostFolderOf(const std::string& prefix, std::string appPath);

// The host path of the game's Data folder, ending in "/"; empty when the registry names
// no game folder. A value whose drive cannot be mapped raises EPathError.
std::string RegistryGameDataFolder(const std::string& prefix);
