/*
 * Turns the options that name a game into the path of one Data folder. A folder given with
 * --game-dir wins, and then no prefix is looked for; otherwise a prefix is settled first and its
 * registry is read for the folder. A choice that fails is explained on standard error by the
 * helper that noticed it and comes back as an empty string, so a caller tests for empty and stops
 * without adding a message of its own.
 */
#include "cli/GameFolderOptions.h"

#include "cli/ErrorLine.h"
#include "discovery/GameLocator.h"
#include "discovery/GameRegistry.h"
#include "install/DataFolder.h"
#include "base/DisplayText.h"
#include "base/Utilities.h"
#include "platform/CaseInsensitivePath.h"
#include "platform/FileSystem.h"
#include "platform/Program.h"

#include <iostream>

// Changes the syntax in place and hands it back, so that a caller can go on chaining its own
// options and notes and still return its own object.
TCommandSyntax& AddGameFolderOptions(TCommandSyntax& syntax) {
    return syntax.Option({"--game-dir"}, "DIR", "the game's folder (default: read from the registry)")
        .Option({"--wine-prefix"}, "DIR",
                "the Wine prefix to read the registry of (default: $WINEPREFIX, else the "
                "one prefix the game is found in, see 'locate')");
}

std::string ChosenPrefix(const std::string& given) {
    // A prefix named by the option or the environment is taken as it stands; LocateGames runs only
    // when both are empty, so naming one also settles the case of several games.
    if (!given.empty()) return given;
    std::string fromEnvironment = EnvironmentValue("WINEPREFIX");
    if (!fromEnvironment.empty()) return fromEnvironment;
    const std::vector<TGameInstall> games = LocateGames();
    if (games.size() == 1) return games.front().prefix;
    if (games.empty()) {
        ErrorLine() << LocateTexts::kNotFoundAnywhere
                    << "; give the game's folder with --game-dir DIR or its Wine prefix with "
                       "--wine-prefix DIR\n";
        return "";
    }
    ErrorLine() << LocateTexts::kFoundSeveral << "; choose one with --wine-prefix DIR:\n";
    for (const auto& game : games) std::cerr << "  " << GameSummary(game) << "\n";
    return "";
}

std::string GameDirDataFolder(const std::string& gameDir) {
    try {
        return DataFolderMeant(gameDir);
    } catch (const std::exception& e) {
        ErrorLine() << e.what() << "\n"; // the folder is escaped
        return "";
    }
}

void ReportNoGameIn(const std::string& prefix) {
    ErrorLine() << "the Wine prefix " << DisplayText(prefix)
                << " holds no Skarnveil game (its registry names no game folder); give the "
                   "game's folder with --game-dir DIR\n";
}

std::string ChosenDataFolder(const TParsedArguments& args) {
    const std::string gameDir = args.Value("--game-dir");
    if (!gameDir.empty()) return GameDirDataFolder(gameDir);
    const std::string prefix = ChosenPrefix(args.Value("--wine-prefix"));
    if (prefix.empty()) return "";
    std::string folder;
    // A throw and an empty result differ: a throw brings its own reason, while empty means the
    // registry was read and names no game folder, which ReportNoGameIn says below.
    try {
        folder = RegistryGameDataFolder(prefix);
    } catch (const std::exception& e) {
        ErrorLine() << DisplayText(e.what()) << "\n";
        return "";
    }
    // The registry's spelling can differ in case from the folder on disk, so a found path is
    // matched to the existing names before use.
    if (folder.empty()) ReportNoGameIn(prefix);
    else folder = ResolveCaseInsensitive(folder);
    return folder;
}
