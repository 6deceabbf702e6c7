// Where the game's installer leaves its folder in HKEY_LOCAL_MACHINE.
#pragma once

#include <string>
#include <vector>

namespace GameKey {
inline const char* const kGame = "Software\\Quillmere\\Skarnveil";
inline const char* const kVersion = "Software\\Quillmere\\Skarnveil\\1.0";
inline const char* const kAppPath = "AppPath";
// The only registry subtrees the installer reads (a 32-bit game's key may be in the twin).
inline const std::vector<std::string> kKept = {"Software\\Quillmere",
                                               "Software\\Wow6432Node\\Quillmere"};
} // namespace GameKey
