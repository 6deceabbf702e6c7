// Finds the game in every Wine prefix of the machine: $WINEPREFIX, Steam's Proton
// prefixes in each library, Lutris games and ~/Games, Bottles (each also as Flatpak),
// and ~/.wine. A prefix counts when its registry names the game's folder; each prefix is
// counted once, by its real path. The home and XDG folders come from the environment, so
// a fake home can stand in for the user's.
#pragma once

#include <string>
#include <vector>

namespace LocateTexts {
inline const char* const kNotFoundAnywhere = "Skarnveil not found in any Wine prefix";
inline const char* const kFoundSeveral = "Skarnveil found in several Wine prefixes";
} // namespace LocateTexts

struct TGameInstall {
    std::string kind;       // "steam", "lutris", "bottles" or "wine"
    std::string id;         // Steam app id, Lutris slug, bottle name, or "-"
    std::string prefix;     // the prefix's real host path
    std::string appPath;    // the folder as the registry holds it
    std::string gameFolder; // appPath on the host, ending in "/"; empty when unmapped
};

// The game in the prefix at the host path given, or false when its registry does not
// name the game's folder.
bool FindGameInPrefix(const std::string& prefix, TGameInstall& found);

// Every installation found, in the order searched.
std::vector<TGameInstall> LocateGames();

// "kind id prefix" for a list to choose from, outside text escaped for display.
std::string GameSummary(const TGameInstall& game);
