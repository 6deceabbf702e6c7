// The options that name the game for the commands that work on its Data folder
// (install, installed, uninstall): --game-dir DIR, else the registry of --wine-prefix,
// $WINEPREFIX or the one prefix the game is found in.
#pragma once

#include "cli/OptionParser.h"

#include <string>

TCommandSyntax& AddGameFolderOptions(TCommandSyntax& syntax);

// The prefix to read the game's folder from: the one given, else $WINEPREFIX, else the
// only one the game was found in. Empty (after saying why on standard error) when the
// search found none or several.
std::string ChosenPrefix(const std::string& given);

// The Data folder --game-dir DIR means (see DataFolder.h), ending in "/"; empty after
// saying why on standard error.
std::string GameDirDataFolder(const std::string& gameDir);

// The Data folder the options name, ending in "/"; empty after saying why on standard
// error.
std::string ChosenDataFolder(const TParsedArguments& args);

// Says on standard error that prefix holds no game.
void ReportNoGameIn(const std::string& prefix);
