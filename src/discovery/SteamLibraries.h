// The game libraries of a Steam installation: its own folder, and those its
// steamapps/libraryfolders.vdf lists (older files: "N" "/path"; newer ones: "N" { "path"
// "/path" ... }).
#pragma once

#include <string>
#include <vector>

// The libraries listed in the text of a libraryfolders.vdf, in file order (absolute
// paths only).
std::vector<std::string> LibraryFoldersIn(const std::string& vdfText);
// steamRoot (a host path) first, then the libraries its libraryfolders.vdf lists.
std::vector<std::string> SteamLibraries(const std::string& steamRoot);
