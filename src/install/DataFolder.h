// The one meaning of a folder the player gives for the game (the command line's
// --game-dir, the window's path field), in this order:
//   - a folder named Data (any case) is the game's Data folder;
//   - a folder with a Data child (any case) is the game folder, and that child is used;
//   - a folder holding worlds/ or .skarnveil-maps/ (any case) is itself the Data folder;
//   - else it is the game folder, and its Data folder is made by the install.
// Any-case matching makes data/ and Data/ one name, so data/ alone decides nothing. The
// folder must exist: a typo is refused, never created. A Data folder that does not exist
// yet is taken when its parent, the game folder, exists.
#pragma once

#include <string>

// The host path of the Data folder hostFolder means, ending in "/". Raises EInOutError
// "the game folder DIR does not exist" (DIR escaped for display) when it does not.
std::string DataFolderMeant(const std::string& hostFolder);
